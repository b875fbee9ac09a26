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

const shotOpening = '](shot-';

/** @param {number} c */
const nameChar = (c) => (c >= 97 && c <= 122) || (c >= 48 && c <= 57) || c === 45;

/**
 * Whether the text links a screenshot, ![words](shot-name.png), the words on
 * one line and without "]". Each "](shot-" is followed back to its "![", so
 * that no character is looked at twice: a pattern tried from every "!["
 * would read a document made of them for hours.
 * @param {string} markdown
 */
function linksScreenshot(markdown) {
  for (let close = markdown.indexOf(shotOpening); close >= 0; close = markdown.indexOf(shotOpening, close + 1)) {
    let end = close + shotOpening.length;
    while (end < markdown.length && nameChar(markdown.charCodeAt(end))) end++;
    if (end === close + shotOpening.length || !markdown.startsWith('.png)', end)) continue;
    // Back to the "]" or line break before it, which is as far as the
    // previous "](shot-" looked.
    for (let at = close - 1; at > 0 && markdown[at] !== ']' && markdown[at] !== '\n'; at--) {
      if (markdown[at] === '[' && markdown[at - 1] === '!') return true;
    }
  }
  return false;
}

// The renderer resolves relative screenshot links against this root.
export function withScreenshotRoot(markdown, path) {
  if (!linksScreenshot(markdown)) return markdown;
  const folder = path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')));
  return `${markdown.trimEnd()}\n\nScreenshot root: ${folder}\n`;
}

export { chunkOf };
