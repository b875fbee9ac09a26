// Starting, stopping and discarding recordings from the main window, and the
// handlers that keep the store in step with the recorder and the pipeline.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { jobKey, pushLevel } from '../../lib/viewmodel/index.js';
import { setZoom, zoomBy } from './zoom.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingStatus} RecordingStatus */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingType} RecordingType */

const discardArmMs = 4000;
// A press this soon after a start is the rest of a double click, not a stop:
// stopping then would leave an empty recording that failed.
export const stopGuardMs = 500;
export const kinds = /** @type {const} */ (['meeting', 'brainstorm', 'prompt']);

/**
 * Saves the chosen project and kind; resolves to whether it was saved.
 * @param {MainStore} store
 * @param {string} project
 * @param {RecordingType} kind
 */
export function saveLast(store, project, kind) {
  const saving = (async () => {
    try {
      const settings = await answerOf(bindings.setLast(project, kind));
      if (store.gone) return true;
      store.settings = settings;
      store.kind = settings.lastType;
      store.clearErrorUnlessSystemAudio();
      return true;
    } catch (thrown) {
      store.fail(thrown);
      if (store.settings && !store.gone) store.kind = store.settings.lastType;
      return false;
    }
  })();
  store.savingLast = saving;
  // Forgotten once it ends, unless a newer save took its place.
  saving.then(() => {
    if (store.savingLast === saving) store.savingLast = null;
  });
  return saving;
}

/** @param {MainStore} store @param {RecordingType} kind */
export function pickKind(store, kind) {
  if (store.status.recording || store.pending !== null || store.kind === kind) return;
  store.kind = kind;
  if (store.activeProject !== null) saveLast(store, store.activeProject, kind);
}

/** @param {MainStore} store */
export async function toggleRecording(store) {
  if (store.pending !== null) return;
  const recording = store.status.recording;
  const project = store.activeProject;
  if (!recording && project === null) return;
  if (recording && store.startedAt !== null && Date.now() - store.startedAt < stopGuardMs) return;
  if (!recording && project !== null && store.projectArchived) {
    askUnarchiveToRecord(store, project);
    return;
  }
  store.pending = recording ? 'stop' : 'start';
  try {
    if (recording) {
      await answerOf(bindings.stopRecording());
    } else {
      const saved = store.savingLast ? await store.savingLast.catch(() => true) : true;
      if (!saved) return;
      const settings = store.settings;
      const differs = !settings || settings.lastProject !== project || settings.lastType !== store.kind;
      if (differs && project !== null && !(await saveLast(store, project, store.kind))) return;
      await answerOf(bindings.startRecording());
    }
    store.clearErrorUnlessSystemAudio();
  } catch (thrown) {
    store.fail(thrown);
  } finally {
    await finishToggle(store);
  }
}

/** @param {MainStore} store @param {string} project */
function askUnarchiveToRecord(store, project) {
  store.dialog = {
    title: 'Unarchive project?',
    body: ['Recording here moves the project back to your projects.'],
    subject: { name: project },
    ok: 'Unarchive and Record',
    onOk: async () => {
      const archived = await answerOf(bindings.setProjectArchived(project, false));
      if (store.gone) return;
      store.archivedProjects = archived;
      if (store.activeProject === project) toggleRecording(store);
    },
  };
}

// `pending` stays until the status and the lists are back: a click in
// between would otherwise ask the core to start what it has just started.
/** @param {MainStore} store */
async function finishToggle(store) {
  disarmDiscard(store);
  try {
    try {
      const status = await answerOf(bindings.recordingStatus());
      if (!store.gone) applyStatus(store, status);
    } catch {
      // The next recording-status event corrects the state.
    }
    if (store.gone) return;
    if (!store.status.recording) store.levels = [];
    await store.refreshLists();
  } finally {
    store.pending = null;
  }
}

/** @param {MainStore} store */
export function disarmDiscard(store) {
  if (store.discardTimer !== null) clearTimeout(store.discardTimer);
  store.discardTimer = null;
  store.discardArmed = false;
}

/** @param {MainStore} store */
export async function discard(store) {
  if (store.pending !== null || !store.status.recording) return;
  if (!store.discardArmed) {
    store.discardArmed = true;
    store.discardTimer = setTimeout(() => disarmDiscard(store), discardArmMs);
    return;
  }
  disarmDiscard(store);
  store.pending = 'stop';
  try {
    await answerOf(bindings.discardRecording());
    store.clearErrorUnlessSystemAudio();
    if (!store.gone) toast.show('Recording discarded');
  } catch (thrown) {
    store.fail(thrown);
  } finally {
    await finishToggle(store);
  }
}

/** @param {MainStore} store */
export async function takeScreenshot(store) {
  if (store.capturing || !store.status.recording) return;
  store.capturing = true;
  try {
    await answerOf(bindings.takeScreenshot());
  } catch (thrown) {
    store.fail(thrown);
  } finally {
    store.capturing = false;
  }
  await store.fetchCanScreenshot();
}

/**
 * Takes a status report; a recording that started in the open project, or
 * one that ended there while another was selected, becomes the selection
 * once the list shows it.
 * @param {MainStore} store
 * @param {RecordingStatus} report
 */
export function applyStatus(store, report) {
  const before = store.status;
  const records = report.recording && report.project !== null && report.dir !== null;
  const started = records && (!before.recording || before.dir !== report.dir);
  const ended = before.recording && before.project !== null && before.dir !== null && !report.recording;
  if (started && report.project === store.activeProject) {
    store.pendingSelection = { project: /** @type {string} */ (report.project), folder: /** @type {string} */ (report.dir) };
  } else if (ended && before.project === store.activeProject && store.selected !== before.dir) {
    store.pendingSelection = { project: /** @type {string} */ (before.project), folder: /** @type {string} */ (before.dir) };
  }
  // A recording already running when the page opened was not just started.
  if (started && !store.loading) store.startedAt = Date.now();
  store.status = report;
  store.receivedAt = Date.now();
}

/** @param {MainStore} store @param {RecordingStatus} report */
export function onRecordingStatus(store, report) {
  if (store.gone) return;
  const started = report.recording && (!store.status.recording || store.status.dir !== report.dir);
  applyStatus(store, report);
  if (started) store.fetchCanScreenshot();
  if (!report.recording) {
    store.levels = [];
    if (store.error?.code.startsWith('system_audio_')) store.error = null;
  }
  store.refreshLists();
}

/** @param {MainStore} store @param {import('./MainStore.svelte.js').RecordingLevel} level */
export function onRecordingLevel(store, level) {
  if (store.gone || !store.status.recording) return;
  store.levels = pushLevel(store.levels, level);
}

/** @param {MainStore} store @param {import('./MainStore.svelte.js').PipelineStatus} event */
export async function onPipelineStatus(store, event) {
  if (store.gone) return;
  store.pipeline = event;
  const key = jobKey(event.project, event.folder);
  if (store.retrying.has(key)) {
    const next = new Set(store.retrying);
    next.delete(key);
    store.retrying = next;
  }
  if (event.project === store.activeProject) {
    store.recordings = store.recordings.map((entry) =>
      entry.folder === event.folder
        ? { ...entry, stage: event.stage, errorCode: event.errorCode, errorMessage: event.errorMessage, output: event.output ?? entry.output }
        : entry,
    );
  }
  if (event.stage !== 'done' && event.stage !== 'failed') return;
  const project = store.activeProject;
  const wasSelected = project === event.project && store.selected === event.folder;
  await store.loadRecordings();
  if (wasSelected && !store.gone && store.activeProject === project && store.selected === event.folder) store.loadDocument();
}

/** @param {MainStore} store @param {import('../../lib/api/bindings.gen.js').ScreenshotTaken} shot */
export function onScreenshotTaken(store, shot) {
  if (store.gone) return;
  // A screenshot that worked can turn a permission the desktop keeps no
  // answer for into a granted one.
  store.fetchCanScreenshot();
  if (shot.project !== store.activeProject) return;
  store.recordings = store.recordings.map((entry) =>
    entry.folder === shot.folder ? { ...entry, screenshots: entry.screenshots + 1 } : entry,
  );
  if (store.showShots && store.selected === shot.folder) store.openShots();
}

/** @param {MainStore} store @param {string} action */
export function onMenuAction(store, action) {
  if (store.gone || store.settingsOpen) return;
  if (action === 'zoom-in') zoomBy(store, 1);
  else if (action === 'zoom-out') zoomBy(store, -1);
  else if (action === 'zoom-reset') setZoom(store, 1);
  else if (action === 'toggle-recording') toggleRecording(store);
  else if (action === 'new-project') store.openAddForm();
  else if (action === 'import-audio') store.chooseImport(store.activeProject);
  else if (action.startsWith('kind:')) {
    const kind = action.slice('kind:'.length);
    if (/** @type {readonly string[]} */ (kinds).includes(kind)) pickKind(store, /** @type {RecordingType} */ (kind));
  }
}

/**
 * The running time: the recorder's last figure plus the time since it
 * arrived, so the page clock advances it between reports.
 * @param {MainStore} store
 */
export function runningMs(store) {
  return store.status.elapsedMs + Math.max(0, store.now - store.receivedAt);
}
