// What the document viewer does: switching documents, the screenshot list,
// copying, retrying a failed job and asking to transcribe or write again.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { writeClipboardHtml, writeClipboardText } from '../../lib/api/platform.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import {
  docKey,
  folderDate,
  formatDuration,
  jobKey,
  kindLabel,
  outputName,
  withScreenshotRoot,
} from '../../lib/viewmodel/index.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingType} RecordingType */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingEntry} RecordingEntry */

const copyMarkMs = 1500;
const pathToastMs = 2000;
export const clipboardError = { code: 'clipboard_failed', message: 'Could not write to the clipboard' };

/** @param {MainStore} store @param {'output' | 'transcript'} view */
export function toggleView(store, view) {
  if (store.showShots) {
    store.showShots = false;
    if (store.view === view) return;
  }
  if (store.view === view) return;
  store.view = view;
  store.loadDocument();
}

/** @param {MainStore} store */
export async function openShots(store) {
  store.showShots = true;
  store.clearCopyMark();
  const project = store.activeProject;
  const folder = store.selected;
  if (project === null || folder === null) return;
  const generation = ++store.generations.shots;
  const key = `${project}/${folder}`;
  // A reload of the same recording keeps the tiles it shows.
  if (store.shots?.key !== key) store.shots = { key, status: 'loading', items: [] };
  try {
    const items = await answerOf(bindings.listScreenshots(project, folder));
    if (store.gone || generation !== store.generations.shots) return;
    store.shots = { key, status: 'ready', items };
  } catch (thrown) {
    if (store.gone || generation !== store.generations.shots) return;
    store.shots = { key, status: 'error', items: [] };
    store.fail(thrown);
  }
}

/**
 * Writes the text; whether it was written.
 * @param {() => unknown} write
 */
async function written(write) {
  try {
    await write();
    return true;
  } catch {
    return false;
  }
}

/**
 * The path of the shown document: of one drawn, or of one too large to
 * draw, which the user opens elsewhere by that path; null for any other.
 * @param {MainStore} store
 * @returns {string | null}
 */
export function copyablePath(store) {
  const slot = store.doc;
  if (!slot || slot.key !== docKey(store)) return null;
  if (slot.status === 'ready' && slot.doc) return slot.doc.path;
  return slot.tooLarge && slot.path ? slot.path : null;
}

/**
 * Copies the shown document (as HTML with a plain-text alternative) or its
 * path. The copy mark shows only once the clipboard took it.
 * @param {MainStore} store
 * @param {'content' | 'path'} kind
 */
export async function copy(store, kind) {
  const slot = store.doc;
  if (!slot || slot.key !== docKey(store)) return;
  let ok;
  if (kind === 'path') {
    const path = copyablePath(store);
    if (path === null) return;
    ok = await written(() => writeClipboardText(path));
  } else {
    if (slot.status !== 'ready' || !slot.doc) return;
    const doc = slot.doc;
    const plain = withScreenshotRoot(doc.content, doc.path);
    /** @type {string | null} */
    let html = null;
    try {
      html = await answerOf(bindings.formattedHtml(doc.content));
    } catch {
      html = null;
    }
    ok = html !== null && (await written(() => writeClipboardHtml(html, plain)));
    if (!ok) ok = await written(() => writeClipboardText(plain));
  }
  if (store.gone) return;
  if (!ok) {
    store.fail(clipboardError);
    return;
  }
  if (kind === 'path') toast.show('Copied path', pathToastMs);
  if (store.doc !== slot) return;
  if (store.copyTimer !== null) clearTimeout(store.copyTimer);
  store.copied = kind;
  store.copyTimer = setTimeout(() => {
    store.copyTimer = null;
    store.copied = null;
  }, copyMarkMs);
}

/** @param {MainStore} store */
export async function revealRecording(store) {
  const project = store.activeProject;
  const folder = store.selected;
  if (project === null || folder === null) return;
  try {
    await answerOf(bindings.revealRecording(project, folder));
  } catch (thrown) {
    store.fail(thrown);
  }
}

/** @param {MainStore} store @param {string} project @param {string} folder */
export async function retry(store, project, folder) {
  const key = jobKey(project, folder);
  store.retrying = new Set([...store.retrying, key]);
  try {
    await answerOf(bindings.retryPipeline(project, folder));
    // A job that fails the same way again at once would leave the same
    // panel, as if the click did nothing: the panel says when it ran.
    store.triedAt = new Map(store.triedAt).set(key, Date.now());
  } catch (thrown) {
    const next = new Set(store.retrying);
    next.delete(key);
    store.retrying = next;
    store.fail(thrown);
  }
}

/**
 * The language list, fetched once per page. A failed fetch leaves nothing
 * cached, so the next need asks again.
 * @param {MainStore} store
 * @returns {Promise<boolean>} whether the list is there
 */
export async function loadLanguages(store) {
  if (store.languageList !== null) return true;
  try {
    const list = await bindings.languages();
    if (!Array.isArray(list)) throw new Error('no language list');
    store.languageList = list;
    return true;
  } catch (thrown) {
    store.fail(thrown);
    return false;
  }
}

/** @param {MainStore} store */
export function languageItems(store) {
  return [
    { value: 'auto', label: 'Detect automatically' },
    ...(store.languageList ?? []).map((language) => ({ value: language.code, label: language.name })),
  ];
}

/** @param {RecordingEntry} entry */
function subjectOf(entry) {
  const detail = [kindLabel(entry.kind), folderDate(entry.folder), entry.durationMs ? formatDuration(entry.durationMs) : null]
    .filter((part) => part)
    .join(' · ');
  return { name: entry.title || 'Untitled recording', detail };
}

// The written document the recording holds, 'prompt' or 'summary', or null.
// The file on disk decides, not the kind: a recording written again may
// hold a summary while its kind already says prompt.
/** @param {RecordingEntry} entry */
function heldOutput(entry) {
  if (!entry.hasOutput) return null;
  return outputName(entry) === 'prompt.md' ? 'prompt' : 'summary';
}

/** @param {MainStore} store @param {string} folder */
export async function askRetranscribe(store, folder) {
  const project = store.activeProject;
  if (project === null || !(await loadLanguages(store))) return;
  const entry = store.recordings.find((e) => e.folder === folder);
  if (store.gone || !entry || store.activeProject !== project) return;
  // The job writes the kind's document; the one on disk may be the other
  // after a write-again that failed, and that one is left as it is.
  const output = entry.kind === 'prompt' ? 'prompt' : 'summary';
  const current = heldOutput(entry);
  const known = entry.language && entry.language !== 'auto' ? entry.language : null;
  const name = known ? store.languageList?.find((l) => l.code === known)?.name : null;
  const body =
    current === null || current === output
      ? [
          `Tolvarin transcribes the audio again and writes a new ${output}. The transcript and ${output} are replaced once the new ones are ready, along with any edits you made to them.`,
        ]
      : [
          `Tolvarin transcribes the audio again and writes a new ${output}. The transcript is replaced once the new one is ready, along with any edits you made to it.`,
          `The ${current} it has now stays in the recording's folder.`,
        ];
  if (name) body.push(`It was transcribed as ${name}.`);
  store.dialog = {
    title: 'Transcribe again?',
    body,
    subject: subjectOf(entry),
    select: { label: 'Language', items: languageItems(store), value: known ?? store.settings?.language ?? 'auto' },
    ok: 'Transcribe Again',
    onOk: async (language) => {
      await answerOf(bindings.retranscribeRecording(project, folder, language));
    },
  };
}

/** @param {MainStore} store @param {string} folder @param {RecordingType} kind */
export function askRewrite(store, folder, kind) {
  const project = store.activeProject;
  const entry = store.recordings.find((e) => e.folder === folder);
  if (project === null || !entry || entry.kind === kind) return;
  const output = kind === 'prompt' ? 'prompt' : 'summary';
  const kindWord = kindLabel(kind).toLowerCase();
  const body = [
    entry.hasTranscript
      ? `Tolvarin writes a new ${output} from the transcript, with the ${kindWord} template.`
      : `Tolvarin transcribes the audio, then writes a ${output} with the ${kindWord} template.`,
  ];
  const current = heldOutput(entry);
  if (current === output) body.push(`The current ${output} is replaced once the new one is ready, along with any edits you made to it.`);
  else if (current !== null) body.push(`The ${current} it has now stays in the recording's folder.`);
  store.dialog = {
    title: `Write again as a ${kindWord}?`,
    body,
    subject: subjectOf(entry),
    ok: `Write as ${kindLabel(kind)}`,
    onOk: async () => {
      await answerOf(bindings.rewriteRecording(project, folder, kind));
      if (store.gone || store.activeProject !== project) return;
      store.recordings = store.recordings.map((e) => (e.folder === folder ? { ...e, kind, stage: 'transcribing' } : e));
    },
  };
}

/** @param {MainStore} store @param {number} count */
export function setMatches(store, count) {
  store.matchCount = count;
  store.matchIndex = 0;
}
