// What the row menu, the viewer's menu and the keyboard do to a recording:
// archive it with undo, or move it to the trash.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { folderDate, formatDuration, kindLabel, recordingChips } from '../../lib/viewmodel/index.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */

const undoMs = 6000;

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
    list = await answerOf(bindings.setRecordingArchived(project, folder, archived));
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
  if (store.searchActive) store.runSearch();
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
      const list = await answerOf(bindings.trashRecording(project, folder));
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
