import { formatSize, plural } from './format.js';

const outputs = ['summary.md', 'prompt.md'];
const kindLabels = { meeting: 'Meeting', brainstorm: 'Brainstorm', prompt: 'Prompt' };

// The written document the folder holds, as the core names it: a write-again
// that failed leaves the earlier document under the other kind's name. Before
// anything is written, the document the kind will write.
export function outputName(entry) {
  if (outputs.includes(entry.output)) return entry.output;
  return writingName(entry);
}

// The document a job of the recording's kind writes.
export function writingName(entry) {
  if (entry.kind === null || entry.kind === undefined || entry.kind === '') return undefined;
  return entry.kind === 'prompt' ? 'prompt.md' : 'summary.md';
}

export function expectedFile(entry, view) {
  return view === 'transcript' ? 'transcript.md' : outputName(entry);
}

const isPrompt = (entry) => outputName(entry) === 'prompt.md';

export function recordingChips(entry) {
  const chips = [];
  if (entry.audioBytes !== null && entry.audioBytes !== undefined) chips.push(`Audio · ${formatSize(entry.audioBytes)}`);
  if (entry.hasTranscript) chips.push('Transcript');
  if (entry.hasOutput) chips.push(isPrompt(entry) ? 'Prompt' : 'Summary');
  if (entry.screenshots > 0) chips.push(plural(entry.screenshots, 'screenshot'));
  return chips;
}

export function projectContents(entries) {
  if (entries.length === 0) return ['The empty project folder'];
  const count = (test) => entries.filter(test).length;
  const phrases = [`${plural(entries.length, 'recording')} with ${entries.length === 1 ? 'its' : 'their'} audio`];
  const add = (n, word, pluralForm) => {
    if (n > 0) phrases.push(plural(n, word, pluralForm));
  };
  add(count((e) => e.hasTranscript), 'transcript');
  add(count((e) => e.hasOutput && !isPrompt(e)), 'summary', 'summaries');
  add(count((e) => e.hasOutput && isPrompt(e)), 'prompt');
  add(entries.reduce((sum, e) => sum + (e.screenshots ?? 0), 0), 'screenshot');
  return phrases;
}

export function kindLabel(kind) {
  return kindLabels[kind] ?? 'Recording';
}

export function recordingTitle(entry, running) {
  if (running) return 'Recording…';
  return entry.title ? entry.title : 'Untitled recording';
}

const outputStem = (entry) => (writingName(entry) ?? 'summary.md').replace(/\.md$/, '');

// The store's last pipeline event counts only for the same recording.
function chunkOf(store, project, folder) {
  const event = store.pipeline;
  if (!event || event.project !== project || event.folder !== folder) return undefined;
  return event.chunk ?? undefined;
}

export function recordingProgress(store, project, entry) {
  if (entry.stage !== 'transcribing' && entry.stage !== 'transforming') return undefined;
  return {
    stage: entry.stage,
    chunk: entry.stage === 'transcribing' ? chunkOf(store, project, entry.folder) : undefined,
    output: outputStem(entry),
  };
}

export function progressLabel(progress) {
  if (progress.stage === 'transforming') return `Writing ${progress.output}`;
  if (progress.chunk) return `Transcribing · ${progress.chunk.index} of ${progress.chunk.total}`;
  return 'Transcribing';
}

export function jobKey(project, folder) {
  return `${project}/${folder}`;
}

export function docKey(store) {
  return `${store.activeProject}/${store.selected}/${store.view}`;
}

export function isMicOnly(capture) {
  return capture !== 'micSystem';
}

const historyLength = 40;

export function pushLevel(history, level) {
  const sample = Math.min(1, Math.max(0, Math.max(level.mic, level.system ?? 0)));
  const kept = history.length >= historyLength ? history.slice(-(historyLength - 1)) : history;
  return [...kept, sample];
}

const screenshotLink = /!\[[^\]\n]*\]\(shot-[a-z0-9-]+\.png\)/;

// The renderer resolves relative screenshot links against this root.
export function withScreenshotRoot(markdown, path) {
  if (!screenshotLink.test(markdown)) return markdown;
  const folder = path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')));
  return `${markdown.trimEnd()}\n\nScreenshot root: ${folder}\n`;
}

export { chunkOf };
