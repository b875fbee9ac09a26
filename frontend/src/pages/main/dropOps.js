// Files dragged onto the window, chosen in the picker or offered by the
// core: which project they go to, and the import that takes them.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { isImportablePath, pickImportFiles } from '../../lib/api/pickers.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { plural } from '../../lib/viewmodel/index.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').ImportCandidate} ImportCandidate */
/**
 * The shell's drag-and-drop report; positions are in physical pixels.
 * @typedef {{ type: 'enter' | 'over' | 'drop' | 'leave', paths?: string[], position?: { x: number, y: number } }} DropEvent
 */
/**
 * One file of the import sheet: the core's probe, and what the user edits.
 * @typedef {Omit<ImportCandidate, 'title'> & { title: string, include: boolean }} ImportRow
 */

/** @param {MainStore} store */
const blocked = (store) => store.dialog !== null || store.shareDialog !== null;

/**
 * The project under a window point: the nearest element there that names
 * one (a project row, its more button, a search hit), else the open project.
 * @param {MainStore} store
 * @param {{ x: number, y: number } | undefined} position
 * @param {Document} [doc]
 */
export function targetAt(store, position, doc = globalThis.document) {
  if (position && doc) {
    const ratio = globalThis.window?.devicePixelRatio || 1;
    const element = doc.elementFromPoint(position.x / ratio, position.y / ratio);
    const named = element?.closest('[data-project]');
    const project = named?.getAttribute('data-project');
    if (project) return project;
  }
  return store.activeProject;
}

/** @param {MainStore} store @param {DropEvent} event */
export function onDragDrop(store, event) {
  if (store.gone) return;
  const paths = (event.paths ?? []).filter((path) => typeof path === 'string');
  const importable = paths.filter(isImportablePath);
  switch (event.type) {
    case 'enter':
      if (!blocked(store) && importable.length > 0) {
        store.dragging = true;
        store.dropTarget = targetAt(store, event.position);
      }
      break;
    case 'over':
      if (store.dragging) store.dropTarget = targetAt(store, event.position);
      break;
    case 'drop': {
      // Computed again at the drop itself: the last motion may be stale.
      const target = targetAt(store, event.position);
      store.dragging = false;
      store.dropTarget = null;
      if (!blocked(store) && importable.length > 0) openImport(store, importable, store.importSheet ? null : target);
      break;
    }
    case 'leave':
      store.dragging = false;
      store.dropTarget = null;
      break;
  }
}

/** @param {MainStore} store @param {string | null} project */
export async function chooseImport(store, project) {
  try {
    const paths = await pickImportFiles();
    await openImport(store, paths, project);
  } catch (thrown) {
    store.fail(thrown);
  }
}

/** @param {MainStore} store @param {string[]} paths @param {string | null} project */
export async function openImport(store, paths, project) {
  if (paths.length === 0) return;
  let candidates;
  try {
    candidates = await answerOf(bindings.probeImport(paths));
  } catch (thrown) {
    store.fail(thrown);
    return;
  }
  if (store.gone) return;
  if (candidates.length === 0) {
    toast.show('No audio files to import');
    return;
  }
  openSheet(store, candidates, project);
}

/** @param {MainStore} store */
export async function takeImportOffers(store) {
  try {
    const candidates = await answerOf(bindings.takeImportOffers());
    if (!store.gone && candidates.length > 0) openSheet(store, candidates, null);
  } catch {
    // Offers come again with the next focus.
  }
}

/** @param {ImportCandidate} candidate @returns {ImportRow} */
const rowOf = (candidate) => ({ ...candidate, title: candidate.title ?? '', include: !candidate.problem });

let sheetCount = 0;

/**
 * Opens the sheet with these candidates, or appends the new paths to the
 * open one, whose fields stay as the user left them.
 * @param {MainStore} store @param {ImportCandidate[]} candidates @param {string | null} project
 */
function openSheet(store, candidates, project) {
  const sheet = store.importSheet;
  if (sheet) {
    const known = new Set(sheet.rows.map((row) => row.path));
    const fresh = candidates.filter((c) => !known.has(c.path));
    if (fresh.length > 0) sheet.rows.push(...fresh.map(rowOf));
    return;
  }
  store.importSheet = {
    id: ++sheetCount,
    project: project ?? store.activeProject ?? store.settings?.lastProject ?? 'Inbox',
    kind: store.kind,
    language: store.settings?.language ?? 'auto',
    rows: candidates.map(rowOf),
  };
}

/** @param {MainStore} store */
export function closeImport(store) {
  if (!store.importing) store.importSheet = null;
}

/**
 * Imports the included rows with the sheet's chosen values. The sheet
 * closes only once the core took the request; a failing command is thrown
 * back to the sheet, which stays open with the message.
 * @param {MainStore} store
 * @param {{ project: string, kind: import('../../lib/api/bindings.gen.js').RecordingType, language: string }} values
 */
export async function confirmImport(store, values) {
  const sheet = store.importSheet;
  if (!sheet || store.importing) return;
  const items = sheet.rows
    .filter((row) => row.include && !row.problem)
    .map((row) => ({ path: row.path, title: row.title.trim() ? row.title.trim() : null, recordedAt: row.recordedAt }));
  const project = values.project.trim();
  if (items.length === 0 || project === '') return;
  store.importing = true;
  try {
    const outcome = await answerOf(bindings.importRecordings({ project, kind: values.kind, language: values.language, items }));
    if (store.gone) return;
    store.importing = false;
    store.importSheet = null;
    if (outcome.folders.length > 0) store.pendingSelection = { project: outcome.project, folder: outcome.folders[0] };
    await store.refreshLists();
    if (store.activeProject === outcome.project) await store.loadRecordings();
    else if (store.projects.includes(outcome.project)) await store.selectProject(outcome.project);
    const created = plural(outcome.folders.length, 'recording');
    if (outcome.failed.length > 0) {
      store.dialog = {
        title: outcome.folders.length > 0 ? 'Some files were not imported' : 'Nothing was imported',
        body: [outcome.folders.length > 0 ? `${created} went into ${outcome.project}. These files could not be read:` : 'Tolvarin could not read these files:'],
        list: { label: 'Not imported', items: outcome.failed.map((f) => `${f.file}: ${f.message}`) },
        ok: 'OK',
        noCancel: true,
      };
    } else {
      toast.show(`Importing ${created} into ${outcome.project}`);
    }
  } finally {
    store.importing = false;
  }
}
