import { describe, expect, it } from 'vitest';
import {
  clockTime,
  durationOrDash,
  folderDate,
  folderDateShort,
  formatDuration,
  formatSize,
  isMicOnly,
  outputName,
  paneModel,
  progressLabel,
  projectContents,
  screenshotsOffered,
  pushLevel,
  recordingChips,
  recordingProgress,
  toolbarModel,
  withScreenshotRoot,
} from '../../src/lib/viewmodel/index.js';

describe('texts', () => {
  it('format durations, dates and sizes', () => {
    const durations = [
      [-5, '00:00'],
      [0, '00:00'],
      [59_999, '00:59'],
      [65_000, '01:05'],
      [3_599_999, '59:59'],
      [3_600_000, '1:00:00'],
      [3_725_000, '1:02:05'],
    ];
    for (const [ms, text] of durations) expect(formatDuration(ms), String(ms)).toBe(text);
    expect([durationOrDash(undefined), durationOrDash(null), durationOrDash(0)]).toEqual(['—', '—', '00:00']);
    // Times of day on the 24-hour clock of the lists, in any locale.
    const times = [
      [new Date(2025, 2, 7, 14, 30, 10), '14:30:10'],
      [new Date(2025, 2, 7, 9, 5, 3), '09:05:03'],
      [new Date(2025, 2, 7, 0, 0, 0), '00:00:00'],
    ];
    for (const [at, text] of times) expect(clockTime(at.getTime())).toBe(text);

    const dates = [
      ['20250307-0905', '7 Mar 2025 09:05'],
      ['20250307-0905-2', '7 Mar 2025 09:05'],
      ['20251231-2359-17', '31 Dec 2025 23:59'],
      ['20251307-0905', '20251307-0905'],
      ['20250300-0905', '20250300-0905'],
      ['20250307-0905-', '20250307-0905-'],
      ['Imported call', 'Imported call'],
    ];
    for (const [name, text] of dates) expect(folderDate(name), name).toBe(text);
    expect(folderDateShort('20250307-0905', 2025)).toBe('7 Mar, 09:05');
    expect(folderDateShort('20240307-0905-3', 2025)).toBe('7 Mar 2024, 09:05');
    expect(folderDateShort('notes', 2025)).toBe('notes');

    const sizes = [
      [0, '1 KB'],
      [1_048_575, '1024 KB'],
      [1_048_576, '1.0 MB'],
      [10_380_902, '9.9 MB'],
      [10_485_760, '10 MB'],
      [157_286_400, '150 MB'],
    ];
    for (const [bytes, text] of sizes) expect(formatSize(bytes), String(bytes)).toBe(text);
  });

  it('name outputs and summarise recordings', () => {
    const names = [
      [{ output: 'prompt.md', kind: 'meeting' }, 'prompt.md'],
      [{ output: 'notes.md', kind: 'brainstorm' }, 'summary.md'],
      [{ output: null, kind: 'prompt' }, 'prompt.md'],
      [{ output: null, kind: 'interview' }, 'summary.md'],
      [{ output: 'notes.md' }, undefined],
    ];
    for (const [entry, name] of names) expect(outputName(entry), JSON.stringify(entry)).toBe(name);

    expect(
      recordingChips({ kind: 'prompt', audioBytes: 2_097_152, hasTranscript: true, hasOutput: true, screenshots: 1 }),
    ).toEqual(['Audio · 2.0 MB', 'Transcript', 'Prompt', '1 screenshot']);
    expect(recordingChips({ kind: 'meeting', hasOutput: true, screenshots: 0 })).toEqual(['Summary']);

    expect(projectContents([])).toEqual(['The empty project folder']);
    expect(projectContents([{ kind: 'meeting', screenshots: 0 }])).toEqual(['1 recording with its audio']);
    expect(
      projectContents([
        { kind: 'meeting', hasTranscript: true, hasOutput: true, screenshots: 2 },
        { kind: 'brainstorm', hasTranscript: true, hasOutput: true, screenshots: 0 },
        { kind: 'prompt', hasTranscript: true, hasOutput: true, screenshots: 1 },
      ]),
    ).toEqual(['3 recordings with their audio', '3 transcripts', '2 summaries', '1 prompt', '3 screenshots']);
  });

  it('describe progress from the last pipeline event of the same recording only', () => {
    const store = { pipeline: { project: 'P', folder: 'f1', stage: 'transcribing', chunk: { index: 2, total: 5 } } };
    const progress = recordingProgress(store, 'P', { folder: 'f1', stage: 'transcribing', kind: 'meeting' });
    expect(progress).toEqual({ stage: 'transcribing', chunk: { index: 2, total: 5 }, output: 'summary' });
    expect(progressLabel(progress)).toBe('Transcribing · 2 of 5');
    const other = recordingProgress(store, 'P', { folder: 'f2', stage: 'transcribing', kind: 'meeting' });
    expect(progressLabel(other)).toBe('Transcribing');
    const writing = recordingProgress(store, 'P', { folder: 'f1', stage: 'transforming', kind: 'prompt' });
    expect(progressLabel(writing)).toBe('Writing prompt');
    expect(recordingProgress(store, 'P', { folder: 'f1', stage: 'done' })).toBeUndefined();
  });

  it('keep 40 level samples, the louder source, clamped', () => {
    let history = [];
    for (let i = 0; i < 45; i += 1) history = pushLevel(history, { mic: i / 100, system: null });
    expect(history).toHaveLength(40);
    expect(history[0]).toBe(0.05);
    expect(pushLevel([], { mic: 0.2 })).toEqual([0.2]);
    expect(pushLevel([], { mic: 0.2, system: 3 })).toEqual([1]);
    expect(pushLevel([], { mic: -1, system: -2 })).toEqual([0]);
    expect([isMicOnly('micSystem'), isMicOnly('mic'), isMicOnly(undefined)]).toEqual([false, true, true]);
  });

  it('add the screenshot root only to documents that link screenshots', () => {
    const path = '/home/me/Tolvarin/P/20250307-0905/transcript.md';
    expect(withScreenshotRoot('Hello\n\n![at 00:12](shot-0012-1.png)\n\n', path)).toBe(
      'Hello\n\n![at 00:12](shot-0012-1.png)\n\nScreenshot root: /home/me/Tolvarin/P/20250307-0905\n',
    );
    for (const text of ['![x](shot-A.png)', '![x](photo.png)', '[x](shot-1.png)', '![a\nb](shot-1.png)'])
      expect(withScreenshotRoot(text, path), text).toBe(text);
    const linked = (text) => withScreenshotRoot(text, path) !== text;
    for (const text of ['![a[b](shot-1.png)', 'x ![](shot-1.png)', '![a] ![b](shot-2.png)', '](shot-1.png) ![b](shot-2.png)'])
      expect(linked(text), text).toBe(true);
    for (const text of ['![a]b](shot-1.png)', '![a](shot-.png)', '![a](shot-1.png', '![a](shot-1.jpg)', '!a](shot-1.png)'])
      expect(linked(text), text).toBe(false);
  });

  it('look through a document of 4 MiB for screenshot links in one pass, however it is made', () => {
    // Tried from every "![", a pattern reads to the end of the line each
    // time: these took hours.
    const size = 4 * 1024 * 1024;
    for (const [unit, linked] of [['![', false], ['![a', false], ['](shot-1.png)', false], ['![', true]]) {
      const text = unit.repeat(size / unit.length) + (linked ? '](shot-1.png)' : '');
      expect(withScreenshotRoot(text, '/r/P/F/summary.md') !== text, unit).toBe(linked);
    }
  });
});

describe('document pane', () => {
  const entry = (fields = {}) => ({
    folder: '20250307-0905',
    title: 'Weekly',
    kind: 'meeting',
    stage: 'done',
    durationMs: 65_000,
    ...fields,
  });
  const store = (fields = {}) => ({
    loading: false,
    projects: ['P'],
    activeProject: 'P',
    selected: '20250307-0905',
    recordings: [entry()],
    recordingsLoading: false,
    status: { recording: false },
    pipeline: null,
    retrying: new Set(),
    view: 'output',
    doc: null,
    ...fields,
  });
  const slot = (fields) => ({ key: 'P/20250307-0905/output', view: 'output', ...fields });
  const header = { title: 'Weekly', subtitle: 'P · Meeting · 7 Mar 2025 09:05 · 01:05', outputLabel: 'Summary' };
  const doc = { file: 'summary.md', path: '/r/summary.md', content: '# Weekly' };

  it('follows its rules in order', () => {
    const cases = [
      { name: 'first load', store: store({ loading: true }), kind: 'loading', header: undefined },
      { name: 'no projects', store: store({ projects: [] }), kind: 'no-projects' },
      { name: 'nothing selected while loading', store: store({ selected: null, recordingsLoading: true }), kind: 'loading', header: undefined },
      { name: 'empty project', store: store({ selected: null, recordings: [] }), kind: 'no-selection', emptyProject: true },
      { name: 'recordings loading', store: store({ recordingsLoading: true }), kind: 'loading', header: undefined },
      { name: 'selection vanished', store: store({ selected: '20250101-0000' }), kind: 'no-selection', emptyProject: false },
      { name: 'recording here', store: store({ status: { recording: true, project: 'P', dir: '20250307-0905' } }), kind: 'recording', header },
      { name: 'recording elsewhere', store: store({ status: { recording: true, project: 'Q', dir: '20250307-0905' } }), kind: 'loading', header },
      { name: 'slot of another view', store: store({ doc: slot({ key: 'P/20250307-0905/transcript', status: 'ready', doc }) }), kind: 'loading', header },
      { name: 'ready', store: store({ doc: slot({ status: 'ready', doc }) }), kind: 'ready', header, doc },
      { name: 'missing', store: store({ doc: slot({ status: 'missing' }) }), kind: 'missing', file: 'summary.md', message: 'This document could not be read' },
    ];
    for (const c of cases) {
      const { name, store: s, ...expected } = c;
      expect(paneModel(s), name).toMatchObject(expected);
    }
  });

  it('shows progress and failures with what the user can do about them', () => {
    const transcribing = store({
      recordings: [entry({ stage: 'transcribing' })],
      pipeline: { project: 'P', folder: '20250307-0905', chunk: { index: 3, total: 4 } },
    });
    expect(paneModel(transcribing)).toMatchObject({ kind: 'in-progress', label: 'Transcribing… chunk 3 of 4', stage: 'transcribing' });
    expect(paneModel(store({ recordings: [entry({ stage: 'transforming', kind: 'prompt' })] })).label).toBe('Writing prompt.md…');

    const failed = (code, message) =>
      paneModel(store({ recordings: [entry({ stage: 'failed', errorCode: code, errorMessage: message })], retrying: new Set(['P/20250307-0905']) }));
    expect(failed('missing_api_key', 'Set your OpenAI API key')).toMatchObject({ setKey: 'openai', retrying: true, downloadModel: false });
    expect(failed('missing_api_key', 'Set your Anthropic API key').setKey).toBe('anthropic');
    expect(failed('whisper_model_missing', 'x')).toMatchObject({ downloadModel: true, openSettings: false, setKey: undefined });
    expect(failed('whisper_unavailable', 'x').openSettings).toBe(true);
    expect(failed(null, null)).toMatchObject({ code: 'unknown', message: '' });
  });

  it('gives the toolbar its label, file and copy state', () => {
    const hidden = { shown: false, view: 'output', outputLabel: 'Summary', copyEnabled: false, file: 'summary.md' };
    expect(toolbarModel(paneModel(store({ projects: [] })))).toEqual(hidden);
    expect(toolbarModel(paneModel(store({ loading: true })))).toEqual(hidden);
    expect(toolbarModel(paneModel(store({ doc: slot({ status: 'ready', doc }) })))).toEqual({ ...hidden, shown: true, copyEnabled: true });
    const promptLoading = store({ recordings: [entry({ kind: 'prompt' })] });
    expect(toolbarModel(paneModel(promptLoading))).toEqual({ shown: true, view: 'output', outputLabel: 'Prompt', copyEnabled: false, file: 'prompt.md' });
    const transcript = { file: 'transcript.md', path: '/r/transcript.md', content: 'words' };
    const writing = store({
      view: 'transcript',
      recordings: [entry({ stage: 'transforming' })],
      doc: { key: 'P/20250307-0905/transcript', view: 'transcript', status: 'ready', doc: transcript },
    });
    expect(toolbarModel(paneModel(writing))).toEqual({ shown: true, view: 'transcript', outputLabel: 'Summary', copyEnabled: true, file: 'transcript.md' });
    const missing = store({ view: 'transcript', doc: { key: 'P/20250307-0905/transcript', status: 'missing' } });
    expect(toolbarModel(paneModel(missing))).toMatchObject({ shown: true, copyEnabled: false, file: 'transcript.md' });
  });
});

describe('screenshot controls', () => {
  it('show unless the desktop keeps a refusal or the permission could not be read', () => {
    const cases = [
      { name: 'granted', permissions: { microphone: 'granted', screenRecording: 'granted' }, offered: true },
      { name: 'never asked: the portal asks at the first screenshot', permissions: { microphone: 'granted', screenRecording: 'notAsked' }, offered: true },
      { name: 'refused', permissions: { microphone: 'granted', screenRecording: 'denied' }, offered: false },
      { name: 'no such permission on this system', permissions: { microphone: 'granted', screenRecording: null }, offered: true },
      { name: 'nothing read', permissions: null, offered: false },
    ];
    for (const c of cases) expect(screenshotsOffered(/** @type {any} */ (c.permissions)), c.name).toBe(c.offered);
  });
});
