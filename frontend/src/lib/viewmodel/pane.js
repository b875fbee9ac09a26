import { folderDate, formatDuration } from './format.js';
import { docKey, expectedFile, jobKey, kindLabel, outputName, recordingProgress, recordingTitle, writingName, chunkOf } from './recordings.js';

function header(store, entry) {
  const subtitle = [
    store.activeProject,
    kindLabel(entry.kind),
    entry.imported ? 'Imported' : null,
    folderDate(entry.folder),
    entry.durationMs ? formatDuration(entry.durationMs) : null,
  ].filter((part) => part);
  return {
    title: recordingTitle(entry, false),
    subtitle: subtitle.join(' · '),
    outputLabel: outputName(entry) === 'prompt.md' ? 'Prompt' : 'Summary',
  };
}

function inProgressLabel(store, entry) {
  if (entry.stage === 'transforming') return `Writing ${writingName(entry) ?? 'summary.md'}…`;
  const chunk = chunkOf(store, store.activeProject, entry.folder);
  return chunk ? `Transcribing… chunk ${chunk.index} of ${chunk.total}` : 'Transcribing…';
}

function keyFor(code, message) {
  if (code !== 'missing_api_key') return undefined;
  return message.includes('OpenAI') ? 'openai' : 'anthropic';
}

// What the main window's document pane shows: the first rule that applies.
export function paneModel(store) {
  const view = store.view;
  if (store.loading) return { kind: 'loading', header: undefined, view };
  if (store.projects.length === 0) return { kind: 'no-projects' };
  if (!store.activeProject || !store.selected) {
    if (store.recordingsLoading) return { kind: 'loading', header: undefined, view };
    return { kind: 'no-selection', emptyProject: !!store.activeProject && store.recordings.length === 0 };
  }
  if (store.recordingsLoading) return { kind: 'loading', header: undefined, view };
  const entry = store.recordings.find((r) => r.folder === store.selected);
  if (!entry) return { kind: 'no-selection', emptyProject: store.recordings.length === 0 };

  const head = header(store, entry);
  const status = store.status;
  if (status?.recording && status.project === store.activeProject && status.dir === entry.folder) {
    return { kind: 'recording', header: head };
  }
  const slot = store.doc && store.doc.key === docKey(store) ? store.doc : undefined;

  if (entry.stage === 'transcribing' || entry.stage === 'transforming') {
    return {
      kind: 'in-progress',
      header: head,
      label: inProgressLabel(store, entry),
      stage: entry.stage,
      progress: recordingProgress(store, store.activeProject, entry),
      view,
      doc: slot,
    };
  }
  if (entry.stage === 'failed') {
    const code = entry.errorCode || 'unknown';
    const message = entry.errorMessage || '';
    return {
      kind: 'failed',
      header: head,
      project: store.activeProject,
      folder: entry.folder,
      code,
      message,
      retrying: store.retrying.has(jobKey(store.activeProject, entry.folder)),
      triedAt: store.triedAt?.get(jobKey(store.activeProject, entry.folder)) ?? null,
      downloadModel: code === 'whisper_model_missing',
      openSettings: code === 'whisper_unavailable',
      setKey: keyFor(code, message),
      view,
      doc: slot,
    };
  }
  if (!slot || slot.status === 'loading') return { kind: 'loading', header: head, view };
  if (slot.status === 'ready' && slot.doc) return { kind: 'ready', header: head, view, doc: slot.doc };
  return {
    kind: 'missing',
    header: head,
    view,
    file: slot.file ?? expectedFile(entry, view),
    message: slot.message ?? 'This document could not be read',
    tooLarge: slot.tooLarge ?? false,
  };
}

const hidden = { shown: false, view: 'output', outputLabel: 'Summary', copyEnabled: false, file: 'summary.md' };

function fallbackFile(view, outputLabel) {
  if (view === 'transcript') return 'transcript.md';
  return outputLabel === 'Prompt' ? 'prompt.md' : 'summary.md';
}

export function toolbarModel(pane) {
  switch (pane.kind) {
    case 'loading':
    case 'in-progress':
    case 'failed':
    case 'missing':
    case 'ready': {
      if (!pane.header) return { ...hidden };
      const readyDoc = pane.kind === 'ready' ? pane.doc : pane.doc?.status === 'ready' ? pane.doc.doc : undefined;
      const copyEnabled = pane.kind === 'ready' || ((pane.kind === 'in-progress' || pane.kind === 'failed') && !!readyDoc);
      return {
        shown: true,
        view: pane.view,
        outputLabel: pane.header.outputLabel,
        copyEnabled,
        file: readyDoc?.file ?? fallbackFile(pane.view, pane.header.outputLabel),
      };
    }
    default:
      return { ...hidden };
  }
}
