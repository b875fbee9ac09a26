import { afterEach, describe, expect, it } from 'vitest';
import { toast } from '../../src/lib/controls/toast.svelte.js';
import { MainStore } from '../../src/pages/main/MainStore.svelte.js';
import { recordingMenuItems } from '../../src/pages/main/menuItems.js';
import { estimateSize } from '../../src/pages/main/shareOps.js';
import { toolbarModel } from '../../src/lib/viewmodel/index.js';
import { WheelStepper, nearestStep, storedZoom } from '../../src/pages/main/zoom.js';
import { entry, libraryAnswers, workRecordings } from '../fixtures/library.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

/** @type {MainStore[]} */
let stores = [];

async function openStore(overrides = {}) {
  const standin = useBridge({ answers: libraryAnswers(overrides) });
  const store = new MainStore();
  stores.push(store);
  await store.init();
  for (let i = 0; i < 5; i += 1) await tick();
  return { store, standin };
}

afterEach(() => {
  for (const store of stores) store.dispose();
  stores = [];
  toast.clear();
  localStorage.clear();
  removeBridge();
});

describe('reading zoom', () => {
  it('reads only a stored step, else 100 %', () => {
    const cases = [
      { name: 'nothing stored', stored: null, zoom: 1 },
      { name: 'a step', stored: '1.15', zoom: 1.15 },
      { name: 'a step within a millionth', stored: '1.3000001', zoom: 1.3 },
      { name: 'between steps', stored: '1.2', zoom: 1 },
      { name: 'beyond the largest', stored: '3', zoom: 1 },
      { name: 'not a number', stored: 'big', zoom: 1 },
    ];
    for (const c of cases) {
      localStorage.clear();
      if (c.stored !== null) localStorage.setItem('tolvarin.readingZoom', c.stored);
      expect(storedZoom(), c.name).toBe(c.zoom);
    }
  });

  it('adds wheel deltas up to 40 before a step, restarting after a pause or a reversal', () => {
    const cases = [
      { name: 'small deltas below 40 in total', pushes: [[-10, 0], [-10, 50], [-15, 100]], steps: [0, 0, 0] },
      { name: 'a sum reaching 40 steps in and restarts', pushes: [[-25, 0], [-15, 10], [-30, 20]], steps: [0, 1, 0] },
      { name: 'downward zooms out', pushes: [[120, 0]], steps: [-1] },
      { name: 'a reversal restarts the sum', pushes: [[-30, 0], [20, 10], [-30, 20]], steps: [0, 0, 0] },
      { name: 'a pause over 400 ms restarts the sum', pushes: [[-30, 0], [-30, 401]], steps: [0, 0] },
    ];
    for (const c of cases) {
      const stepper = new WheelStepper();
      expect(c.pushes.map(([delta, at]) => stepper.push(delta, at)), c.name).toEqual(c.steps);
    }
  });

  it('snaps a pinch to the nearest step, the smaller on a tie', () => {
    expect([0.5, 0.85, 1.07, 1.225, 1.6, 5].map(nearestStep)).toEqual([0.8, 0.8, 1, 1.15, 1.5, 2]);
  });
});

describe('viewer operations', () => {
  it('steps matches with wrapping at both ends, and not at all without matches', async () => {
    const { store } = await openStore();
    store.stepMatch(1);
    expect(store.matchIndex).toBe(0);
    store.setMatches(3);
    const seen = [];
    for (const direction of [-1, 1, 1, 1, -1]) {
      store.stepMatch(direction);
      seen.push(store.matchIndex);
    }
    expect(seen).toEqual([2, 0, 1, 2, 1]);
  });

  it('asks for the languages again after a failed fetch', async () => {
    const { store, standin } = await openStore({ languages: { error: 'down' } });
    await store.askRetranscribe(workRecordings[0].folder);
    expect(store.dialog).toBeNull();
    expect(store.error?.message).toBe('down');
    expect(store.languageItems()).toEqual([{ value: 'auto', label: 'Detect automatically' }]);
    standin.answer('languages', { data: [{ code: 'en', name: 'English' }] });
    await store.askRetranscribe(workRecordings[0].folder);
    expect(store.dialog?.title).toBe('Transcribe again?');
    expect(store.dialog?.body).toEqual([
      'Tolvarin transcribes the audio again and writes a new summary. The transcript and summary are replaced once the new ones are ready, along with any edits you made to them.',
      'It was transcribed as English.',
    ]);
    expect(store.dialog?.select?.value).toBe('en');
    expect(standin.invocations('languages')).toHaveLength(2);
  });

  it('words the transcription by the document the recording holds', async () => {
    const { store } = await openStore({ languages: { data: [{ code: 'en', name: 'English' }] } });
    store.recordings = [
      ...store.recordings,
      entry('20250309-1000', { kind: 'prompt', output: 'summary.md', stage: 'failed' }),
      entry('20250309-1100', { kind: 'meeting', output: 'prompt.md' }),
      entry('20250309-1200', { kind: 'prompt', output: null, hasOutput: false }),
    ];
    const both = (output) =>
      `Tolvarin transcribes the audio again and writes a new ${output}. The transcript and ${output} are replaced once the new ones are ready, along with any edits you made to them.`;
    const kept = (output, current) => [
      `Tolvarin transcribes the audio again and writes a new ${output}. The transcript is replaced once the new one is ready, along with any edits you made to it.`,
      `The ${current} it has now stays in the recording's folder.`,
    ];
    const cases = [
      { name: 'a summary of a meeting', folder: '20250307-0905', body: [both('summary')] },
      { name: 'a prompt of a prompt', folder: '20250305-1000', body: [both('prompt')] },
      { name: 'a summary left by a failed write-again as a prompt', folder: '20250309-1000', body: kept('prompt', 'summary') },
      { name: 'a meeting holding a prompt', folder: '20250309-1100', body: kept('summary', 'prompt') },
      { name: 'nothing written yet', folder: '20250309-1200', body: [both('prompt')] },
    ];
    for (const c of cases) {
      store.dialog = null;
      await store.askRetranscribe(c.folder);
      expect(store.dialog?.title, c.name).toBe('Transcribe again?');
      expect(store.dialog?.body, c.name).toEqual([...c.body, 'It was transcribed as English.']);
    }
  });

  it('words the rewrite by what the recording has', async () => {
    const { store } = await openStore();
    // Kinds and files that disagree: the file on disk names what is kept.
    store.recordings = [
      ...store.recordings,
      entry('20250309-1000', { kind: 'prompt', output: 'summary.md' }),
      entry('20250309-1100', { kind: 'meeting', output: 'prompt.md' }),
    ];
    const cases = [
      { name: 'a summary kept as a prompt is written', folder: '20250307-0905', kind: 'prompt', title: 'Write again as a prompt?', last: 'The summary it has now stays in the recording\'s folder.' },
      { name: 'a summary replaced by a summary', folder: '20250307-0905', kind: 'brainstorm', title: 'Write again as a brainstorm?', last: 'The current summary is replaced once the new one is ready, along with any edits you made to it.' },
      { name: 'a prompt recording holding a summary', folder: '20250309-1000', kind: 'meeting', title: 'Write again as a meeting?', last: 'The current summary is replaced once the new one is ready, along with any edits you made to it.' },
      { name: 'a meeting holding a prompt', folder: '20250309-1100', kind: 'brainstorm', title: 'Write again as a brainstorm?', last: 'The prompt it has now stays in the recording\'s folder.' },
      { name: 'a meeting holding a prompt written as a prompt', folder: '20250309-1100', kind: 'prompt', title: 'Write again as a prompt?', last: 'The current prompt is replaced once the new one is ready, along with any edits you made to it.' },
    ];
    for (const c of cases) {
      store.dialog = null;
      store.askRewrite(c.folder, /** @type {any} */ (c.kind));
      expect(store.dialog?.title, c.name).toBe(c.title);
      expect(store.dialog?.body.at(-1), c.name).toBe(c.last);
    }
    store.dialog = null;
    store.askRewrite('20250307-0905', 'meeting');
    expect(store.dialog).toBeNull();
  });

  it('keeps the copy mark away when the clipboard refuses', async () => {
    const { store, standin } = await openStore({ formatted_html: { error: 'no html' } });
    await store.copy('content');
    expect(store.copied).toBe('content');
    expect(standin.calls.filter((c) => c.kind === 'clipboard').map((c) => Object.keys(c).sort())).toEqual([['kind', 'text']]);
    standin.setClipboard({ error: 'refused' });
    store.clearCopyMark();
    await store.copy('path');
    expect(store.copied).toBeNull();
    expect(store.error).toEqual({ code: 'clipboard_failed', message: 'Could not write to the clipboard' });
    expect(toast.text).toBeNull();
  });
});

describe('a document too large to read', () => {
  const tooLarge = { error: { code: 'io_error', message: 'too_large' } };
  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await tick();
  };
  /** @param {MainStore} store */
  const copyPathItem = (store) => {
    const entryShown = /** @type {any} */ (store.selectedEntry);
    return recordingMenuItems(store, entryShown, toolbarModel(store.model)).find((item) => item.id === 'copy-path');
  };

  it('keeps a banner about one recording only while that recording shows', async () => {
    const { store, standin } = await openStore({
      read_recording_file: { cases: [{ when: { folder: '20250307-0905', doc: 'transcript' }, answer: tooLarge }], otherwise: { data: { file: 'summary.md', path: '/x/summary.md', content: '# x\n' } } },
      email_recording: { cases: [{ when: { opts: { folder: '20250306-1400' } }, answer: tooLarge }], otherwise: { error: { code: 'io_error', message: 'PermissionDenied' } } },
    });
    const banner = () => store.error?.message ?? null;
    const cases = [
      {
        name: 'the transcript too large to show, then another recording',
        folder: '20250307-0905',
        raise: async () => store.toggleView('transcript'),
        within: async () => {},
        away: async () => store.selectRecording('20250306-1400'),
        shown: 'This transcript is too large to show: Tolvarin opens documents of up to 4 MB. Open its folder to read it in another app.',
      },
      {
        name: 'the brainstorm\'s summary too large to share, then its transcript, then another project',
        folder: '20250306-1400',
        raise: async () => store.share(),
        within: async () => store.toggleView('transcript'),
        away: async () => store.selectProject('Inbox'),
        shown: 'The summary is too large to share: a package takes documents of up to 4 MB. Email… in the More menu shares the rest.',
      },
    ];
    for (const c of cases) {
      await store.selectProject('Work');
      store.selectRecording(c.folder);
      store.dismissError();
      await settle();
      await c.raise();
      await settle();
      expect(banner(), c.name).toBe(c.shown);
      await c.within();
      await settle();
      expect(banner(), `${c.name}: the same recording`).toBe(c.shown);
      await c.away();
      await settle();
      expect(banner(), `${c.name}: elsewhere`).toBeNull();
    }
    // A failure not about a recording's documents stays where the user goes.
    await store.selectProject('Work');
    store.selectRecording('20250305-1000');
    await settle();
    await store.share();
    await settle();
    expect(banner()).toBe('PermissionDenied');
    store.selectRecording('20250306-1400');
    await settle();
    expect(banner()).toBe('PermissionDenied');
    expect(standin.invocations('email_recording')).toHaveLength(2);
  });

  it('offers and copies its path, as for a drawn one, and no path of a missing one', async () => {
    const { store, standin } = await openStore({
      read_recording_file: {
        cases: [
          { when: { folder: '20250305-1000' }, answer: tooLarge },
          { when: { folder: '20250306-1400' }, answer: { error: { code: 'document_not_found', message: 'summary.md has not been written yet' } } },
        ],
        otherwise: { data: { file: 'summary.md', path: '/home/ada/Documents/Tolvarin/Work/20250307-0905/summary.md', content: '# x\n' } },
      },
    });
    const cases = [
      { name: 'drawn', folder: '20250307-0905', view: 'output', label: 'Copy Path of summary.md', path: '/home/ada/Documents/Tolvarin/Work/20250307-0905/summary.md' },
      { name: 'a prompt too large', folder: '20250305-1000', view: 'output', label: 'Copy Path of prompt.md', path: '/home/ada/Documents/Tolvarin/Work/20250305-1000/prompt.md' },
      { name: 'a transcript too large', folder: '20250305-1000', view: 'transcript', label: 'Copy Path of transcript.md', path: '/home/ada/Documents/Tolvarin/Work/20250305-1000/transcript.md' },
      { name: 'missing', folder: '20250306-1400', view: 'output', label: 'Copy Path of summary.md', path: null },
    ];
    for (const c of cases) {
      store.selectRecording(c.folder);
      if (c.view === 'transcript') store.toggleView('transcript');
      await settle();
      const item = copyPathItem(store);
      expect(item?.label, c.name).toBe(c.label);
      expect(item?.disabled, c.name).toBe(c.path === null);
      const before = standin.calls.filter((call) => call.kind === 'clipboard').length;
      await store.copy('path');
      const writes = standin.calls.filter((call) => call.kind === 'clipboard');
      if (c.path === null) expect(writes.length, c.name).toBe(before);
      else expect(writes.at(-1)?.text, c.name).toBe(c.path);
    }
  });
});

describe('share size estimate', () => {
  const preview = {
    title: 'T', kind: null, detail: '', name: 'T',
    output: { file: 'summary.md', bytes: 100 },
    transcript: { file: 'transcript.md', bytes: 1000 },
    audio: { file: 'audio.m4a', bytes: 50_000 },
    shots: [{ file: 'a.png', offsetMs: 0, bytes: 10, path: '/a.png' }, { file: 'b.png', offsetMs: 0, bytes: 1, path: '/b.png' }],
  };
  it('counts twice the documents in a zip and 1.34 times the screenshots in a web page', () => {
    const cases = [
      { name: 'zip with everything', chosen: { format: 'zip', output: true, transcript: true, audio: true, shots: new Set(['a.png', 'b.png']) }, bytes: 2 * 1100 + 11 + 50_000 },
      { name: 'zip without audio, one shot', chosen: { format: 'zip', output: true, transcript: false, audio: false, shots: new Set(['b.png']) }, bytes: 201 },
      { name: 'web page, rounded up', chosen: { format: 'html', output: true, transcript: false, audio: false, shots: new Set(['b.png']) }, bytes: 102 },
      { name: 'nothing chosen', chosen: { format: 'zip', output: false, transcript: false, audio: false, shots: new Set() }, bytes: 0 },
    ];
    for (const c of cases) expect(estimateSize(/** @type {any} */ (preview), /** @type {any} */ (c.chosen)), c.name).toBe(c.bytes);
  });
});
