// Searching the library, and what the recordings column does to a
// recording: archive with undo, move to the trash.
import { commands } from '../../lib/api/commands.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { folderDate, formatDuration, kindLabel, recordingChips } from '../../lib/viewmodel/index.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').SearchHit} SearchHit */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingType} RecordingType */

export const searchDelayMs = 150;
export const searchLimit = 100;
const undoMs = 6000;

/** @param {MainStore} store */
function cancelTimer(store) {
  if (store.searchTimer !== null) clearTimeout(store.searchTimer);
  store.searchTimer = null;
}

/** @param {MainStore} store @param {string} text */
export function setQuery(store, text) {
  store.query = text;
  cancelTimer(store);
  if (text.trim() === '') {
    store.generations.search += 1;
    store.results = null;
    store.searchStatus = 'idle';
    return;
  }
  store.searchStatus = 'searching';
  store.searchTimer = setTimeout(() => runSearch(store), searchDelayMs);
}

/** @param {MainStore} store */
export async function runSearch(store) {
  cancelTimer(store);
  if (store.query.trim() === '') return;
  const generation = ++store.generations.search;
  store.searchStatus = 'searching';
  try {
    const results = await commands.search({
      query: store.query,
      kinds: [...store.searchKinds],
      project: store.searchProject,
      archivedOnly: store.searchArchivedOnly,
      limit: searchLimit,
    });
    if (store.gone || generation !== store.generations.search) return;
    store.results = results;
    store.searchStatus = 'ready';
  } catch (thrown) {
    if (store.gone || generation !== store.generations.search) return;
    store.searchStatus = 'error';
    store.fail(thrown);
  }
}

/** @param {MainStore} store */
export function clearSearch(store) {
  setQuery(store, '');
  store.matchCount = 0;
  store.matchIndex = 0;
}

/** @param {MainStore} store @param {RecordingType} kind */
export function toggleSearchKind(store, kind) {
  store.searchKinds = store.searchKinds.includes(kind) ? store.searchKinds.filter((k) => k !== kind) : [...store.searchKinds, kind];
  runSearch(store);
}

/** @param {MainStore} store */
export function toggleSearchProject(store) {
  store.searchProject = store.searchProject === null ? store.activeProject : null;
  runSearch(store);
}

/** @param {MainStore} store */
export function toggleSearchArchived(store) {
  store.searchArchivedOnly = !store.searchArchivedOnly;
  runSearch(store);
}

/** @param {MainStore} store @param {SearchHit} hit */
export function isOpenResult(store, hit) {
  return store.activeProject === hit.project && store.selected === hit.folder;
}

/** @param {MainStore} store @param {SearchHit} hit */
export async function openResult(store, hit) {
  if (store.activeProject !== hit.project) {
    store.switchProject(hit.project);
    store.recordingsLoading = true;
    store.view = 'output';
    await store.loadRecordings();
    if (store.gone || store.activeProject !== hit.project) return;
  }
  if (hit.archived) store.showArchived = true;
  if (store.archivedProjects.includes(hit.project)) store.archivedOpen = true;
  store.selected = hit.folder;
  store.view = hit.field === 'transcript' ? 'transcript' : 'output';
  store.showShots = false;
  store.shots = null;
  store.matchIndex = 0;
  store.loadDocument();
}

/**
 * @param {MainStore} store
 * @param {string} folder
 * @param {boolean} archived
 * @param {boolean} undoable
 */
export async function setRecordingArchived(store, folder, archived, undoable) {
  const project = store.activeProject;
  if (project === null) return;
  const entry = store.recordings.find((e) => e.folder === folder);
  if (!entry || entry.archived === archived) return;
  const wasSelected = store.selected === folder;
  const index = store.liveRecordings.findIndex((e) => e.folder === folder);
  let list;
  try {
    list = await commands.setRecordingArchived(project, folder, archived);
  } catch (thrown) {
    store.fail(thrown);
    return;
  }
  if (store.gone || store.activeProject !== project) return;
  store.recordings = list;
  if (wasSelected && archived && !store.showArchived) {
    const live = store.liveRecordings;
    store.selectOrClear(live.length === 0 ? null : live[Math.min(index, live.length - 1)].folder);
  }
  if (store.searchActive) runSearch(store);
  const undo = async () => {
    await setRecordingArchived(store, folder, !archived, false);
    if (wasSelected && !store.gone && store.activeProject === project && store.recordings.some((e) => e.folder === folder)) {
      store.selectRecording(folder);
    }
  };
  toast.show(archived ? 'Archived the recording' : 'Unarchived the recording', undoMs, undoable ? { label: 'Undo', run: undo } : null);
}

/** @param {MainStore} store @param {string} folder */
export function isRunning(store, folder) {
  return store.status.recording && store.status.project === store.activeProject && store.status.dir === folder;
}

/** @param {MainStore} store @param {import('../../lib/api/bindings.gen.js').RecordingEntry} entry */
export function isBusy(store, entry) {
  return isRunning(store, entry.folder) || entry.stage === 'transcribing' || entry.stage === 'transforming';
}

/** @param {MainStore} store @param {string} folder */
export function askDeleteRecording(store, folder) {
  const project = store.activeProject;
  const entry = store.recordings.find((e) => e.folder === folder);
  if (project === null || !entry) return;
  const name = entry.title ? entry.title : 'Untitled recording';
  const detail = [kindLabel(entry.kind), folderDate(entry.folder), entry.durationMs ? formatDuration(entry.durationMs) : null]
    .filter((part) => part)
    .join(' · ');
  if (isRunning(store, folder)) {
    store.dialog = {
      title: 'Recording in progress',
      body: ['Stop it first, or use Discard to throw it away.'],
      subject: { name, detail },
      ok: 'OK',
      noCancel: true,
    };
    return;
  }
  const trash = store.trash;
  const chips = recordingChips(entry);
  store.dialog = {
    title: 'Delete recording?',
    body: [`The recording folder moves to the ${trash}. You can restore it from there.`],
    subject: { name, detail },
    list: { label: `Moves to the ${trash}`, items: chips.length > 0 ? chips : ['The empty recording folder'] },
    path: entry.path,
    ok: `Move to ${trash}`,
    danger: true,
    onOk: async () => {
      const index = store.recordings.findIndex((e) => e.folder === folder);
      const wasSelected = store.selected === folder;
      const list = await commands.trashRecording(project, folder);
      if (store.gone || store.activeProject !== project) return;
      store.recordings = list;
      if (wasSelected) store.selectOrClear(list.length === 0 ? null : list[Math.min(index, list.length - 1)].folder);
      toast.show(`Moved the recording to the ${trash}`);
    },
  };
}

/** @param {MainStore} store */
export function toggleSelectedArchived(store) {
  const entry = store.selectedEntry;
  if (!entry) return;
  if (entry.archived) setRecordingArchived(store, entry.folder, false, true);
  else if (!isBusy(store, entry)) setRecordingArchived(store, entry.folder, true, true);
}
