import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../../src/lib/controls/toast.svelte.js';
import { MainStore } from '../../src/pages/main/MainStore.svelte.js';
import { projectMenuItems } from '../../src/pages/main/menuItems.js';
import { entry, libraryAnswers, recordingIn, settings, status, workRecordings } from '../fixtures/library.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

/** @type {MainStore[]} */
let stores = [];

async function openStore(overrides = {}, config = {}) {
  const standin = useBridge({ answers: libraryAnswers(overrides), ...config });
  const store = new MainStore();
  stores.push(store);
  await store.init();
  return { store, standin };
}

const settle = async (rounds = 5) => {
  for (let i = 0; i < rounds; i += 1) await tick();
};

afterEach(() => {
  for (const store of stores) store.dispose();
  stores = [];
  toast.clear();
  vi.useRealTimers();
  removeBridge();
});

describe('opening the library', () => {
  const cases = [
    { name: 'the remembered project', answers: {}, open: 'Work', selected: '20250307-0905', archivedShown: false },
    {
      name: 'no remembered project: the first that is not archived',
      answers: { get_settings: { data: settings({ lastProject: 'Gone' }) } },
      open: 'Inbox',
      selected: null,
      archivedShown: false,
    },
    {
      name: 'all archived: the first project',
      answers: { get_settings: { data: settings({ lastProject: '' }) }, list_projects: { data: ['Old'] } },
      open: 'Old',
      selected: '20240101-0900',
      archivedShown: true,
    },
    { name: 'no projects', answers: { list_projects: { data: [] }, archived_projects: { data: [] } }, open: null, selected: null, archivedShown: false },
  ];
  for (const c of cases) {
    it(`opens ${c.name}`, async () => {
      const { store } = await openStore(c.answers);
      expect(store.loading).toBe(false);
      expect(store.activeProject).toBe(c.open);
      expect(store.selected).toBe(c.selected);
      expect(store.projectArchived).toBe(c.archivedShown);
      expect(store.recordingsLoading).toBe(false);
    });
  }

  it('keeps the last good lists and the open project when the project list fails', async () => {
    const { store, standin } = await openStore();
    standin.answer('list_projects', { error: { code: 'io_error', message: 'disk gone' } });
    await store.refreshLists();
    expect(store.projects).toEqual(['Inbox', 'Work', 'Old']);
    expect(store.activeProject).toBe('Work');
    expect(store.error).toEqual({ code: 'io_error', message: 'disk gone' });
  });

  it('counts archived projects as none when their list fails', async () => {
    const { store } = await openStore({ archived_projects: { error: { code: 'io_error', message: 'x' } } });
    expect(store.archivedProjects).toEqual([]);
    expect(store.error).toBeNull();
  });

  it('applies only the newest of overlapping list loads', async () => {
    const { store, standin } = await openStore();
    standin.answer('list_projects', { held: true });
    const older = store.refreshLists();
    const newer = store.refreshLists();
    await settle();
    standin.release('list_projects', { index: 1, answer: { data: ['Work', 'New'] } });
    await newer;
    standin.release('list_projects', { index: 0, answer: { data: ['Stale'] } });
    await older;
    expect(store.projects).toEqual(['Work', 'New']);
  });

  it('drops a recordings answer for a project that is no longer open', async () => {
    const { store, standin } = await openStore();
    standin.answer('list_recordings', { held: true });
    const toOld = store.selectProject('Old');
    const toInbox = store.selectProject('Inbox');
    await settle();
    standin.release('list_recordings', { index: 1, answer: { data: [entry('20250101-0101')] } });
    await toInbox;
    standin.release('list_recordings', { index: 0, answer: { data: [entry('20240101-0900')] } });
    await toOld;
    expect(store.activeProject).toBe('Inbox');
    expect(store.recordings.map((e) => e.folder)).toEqual(['20250101-0101']);
    expect(store.selected).toBe('20250101-0101');
  });

  it('reloads settings, lists, the active search and the import offers on focus', async () => {
    const { store, standin } = await openStore({ search: { data: { hits: [], total: 0, terms: [] } } });
    store.setQuery('plan');
    await store.runSearch();
    const before = standin.calls.length;
    await store.refocus();
    const after = standin.calls.slice(before).filter((c) => c.kind === 'invoke').map((c) => c.command);
    expect(after).toEqual(expect.arrayContaining(['get_settings', 'list_projects', 'archived_projects', 'list_recordings', 'search', 'take_import_offers']));
  });

  it('applies nothing after the page went away and ends late subscriptions', async () => {
    const standin = useBridge({ answers: libraryAnswers({ list_projects: { held: true } }) });
    const store = new MainStore();
    const started = store.init();
    await settle();
    store.dispose();
    standin.release('list_projects', { answer: { data: ['Work'] } });
    await started;
    expect(store.projects).toEqual([]);
    expect(store.loading).toBe(true);
    expect(standin.listening('recording-status')).toBe(0);
    standin.emit('app-error', { code: 'x', message: 'late' });
    expect(store.error).toBeNull();
  });
});

describe('search', () => {
  it('sends one request 150 ms after the last key and drops answers to older queries', async () => {
    const { store, standin } = await openStore({ search: { held: true } });
    vi.useFakeTimers();
    for (const text of ['p', 'pl', 'pla']) {
      store.setQuery(text);
      vi.advanceTimersByTime(100);
    }
    expect(standin.invocations('search')).toEqual([]);
    expect(store.searchStatus).toBe('searching');
    vi.advanceTimersByTime(50);
    expect(standin.invocations('search')).toEqual([
      { request: { query: 'pla', kinds: [], project: null, archivedOnly: false, limit: 100 } },
    ]);
    store.setQuery('plan');
    vi.advanceTimersByTime(150);
    vi.useRealTimers();
    const results = (query) => ({ data: { hits: [], total: 0, terms: [query] } });
    standin.release('search', { index: 1, answer: results('plan') });
    await settle();
    standin.release('search', { index: 0, answer: results('pla') });
    await settle();
    expect(store.results?.terms).toEqual(['plan']);
    expect(store.searchStatus).toBe('ready');
  });

  it('returns to the recordings at once for a blank query', async () => {
    const { store } = await openStore({ search: { data: { hits: [], total: 0, terms: ['x'] } } });
    store.setQuery('x');
    await store.runSearch();
    expect(store.results).not.toBeNull();
    store.setQuery('   ');
    expect(store.searchActive).toBe(false);
    expect(store.results).toBeNull();
    expect(store.searchStatus).toBe('idle');
  });

  it('keeps shown results and reports a failed search', async () => {
    const { store, standin } = await openStore({ search: { data: { hits: [], total: 3, terms: ['a'] } } });
    store.setQuery('a');
    await store.runSearch();
    standin.answer('search', { error: { code: 'io_error', message: 'index broken' } });
    await store.runSearch();
    expect(store.searchStatus).toBe('error');
    expect(store.results?.total).toBe(3);
    expect(store.error?.message).toBe('index broken');
  });

  it('switches filters and searches again at once', async () => {
    const { store, standin } = await openStore({ search: { data: { hits: [], total: 0, terms: [] } } });
    store.setQuery('a');
    store.toggleSearchKind('prompt');
    store.toggleSearchProject();
    store.toggleSearchArchived();
    store.toggleSearchKind('prompt');
    await settle();
    const requests = standin.invocations('search').map((args) => args.request);
    expect(requests.map((r) => [r.kinds, r.project, r.archivedOnly])).toEqual([
      [['prompt'], null, false],
      [['prompt'], 'Work', false],
      [['prompt'], 'Work', true],
      [[], 'Work', true],
    ]);
  });

  it('opens a hit in an archived project with both archived groups open', async () => {
    const { store } = await openStore();
    await store.openResult({ project: 'Old', folder: '20240101-0900', title: 'Old talk', kind: 'meeting', archived: true, field: 'transcript', snippet: [] });
    expect(store.activeProject).toBe('Old');
    expect(store.selected).toBe('20240101-0900');
    expect(store.view).toBe('transcript');
    expect(store.archivedOpen).toBe(true);
    expect(store.showArchived).toBe(true);
  });
});

describe('recording', () => {
  it('starts with the kind just chosen, after its save ends', async () => {
    const { store, standin } = await openStore({ set_last: { held: true } });
    store.pickKind('prompt');
    expect(store.kind).toBe('prompt');
    const started = store.toggleRecording();
    await settle();
    expect(standin.invocations('start_recording')).toEqual([]);
    standin.release('set_last', { answer: { data: settings({ lastType: 'prompt' }) } });
    await started;
    const order = standin.calls.filter((c) => c.command === 'set_last' || c.command === 'start_recording').map((c) => c.command);
    expect(order).toEqual(['set_last', 'start_recording']);
    expect(store.pending).toBeNull();
  });

  it('records nothing and restores the kind when the save fails', async () => {
    const { store, standin } = await openStore({ set_last: { error: { code: 'io_error', message: 'read-only' } } });
    store.pickKind('brainstorm');
    await store.toggleRecording();
    expect(standin.invocations('start_recording')).toEqual([]);
    expect(store.kind).toBe('meeting');
    expect(store.error?.message).toBe('read-only');
  });

  const archivedCases = [
    { name: 'OK unarchives and records', confirm: true, starts: 1 },
    { name: 'Cancel records nothing', confirm: false, starts: 0 },
  ];
  for (const c of archivedCases) {
    it(`asks before recording in an archived project: ${c.name}`, async () => {
      const { store, standin } = await openStore({ set_project_archived: { data: [] } });
      await store.selectProject('Old');
      await store.toggleRecording();
      expect(store.dialog?.title).toBe('Unarchive project?');
      expect(store.dialog?.ok).toBe('Unarchive and Record');
      if (c.confirm) await store.dialog?.onOk?.('');
      else store.dialog = null;
      await settle(20);
      expect(standin.invocations('set_project_archived')).toEqual(c.confirm ? [{ name: 'Old', archived: false }] : []);
      expect(standin.invocations('start_recording').length).toBe(c.starts);
    });
  }

  it('selects the new recording once the list shows it', async () => {
    const { store, standin } = await openStore();
    standin.answer('recording_status', { data: recordingIn('Work', '20250308-1000') });
    standin.answer('list_recordings', { data: [entry('20250308-1000', { title: null }), ...workRecordings] });
    await store.toggleRecording();
    expect(store.staged).toBe(true);
    expect(store.selected).toBe('20250308-1000');
  });

  it('stays pending through the status fetch and the list refresh, so a second click sends nothing', async () => {
    const { store, standin } = await openStore();
    await settle();
    standin.answer('recording_status', { held: true });
    standin.answer('list_projects', { held: true });
    const started = store.toggleRecording();
    await settle();
    expect(standin.invocations('start_recording')).toEqual([{}]);
    const stages = [
      { name: 'status fetch', release: () => standin.release('recording_status', { answer: { data: recordingIn('Work', '20250308-1000') } }) },
      { name: 'list refresh', release: () => standin.release('list_projects', { answer: { data: ['Inbox', 'Work', 'Old'] } }) },
    ];
    for (const stage of stages) {
      expect(store.pending, stage.name).toBe('start');
      await store.toggleRecording();
      expect(standin.invocations('start_recording').length, stage.name).toBe(1);
      expect(standin.invocations('stop_recording'), stage.name).toEqual([]);
      stage.release();
      await settle();
    }
    await started;
    expect(store.pending).toBeNull();
  });

  it('takes a press within half a second of a start as the rest of a double click, not a stop', async () => {
    const { store, standin } = await openStore();
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      standin.answer('recording_status', { data: recordingIn('Work', '20250308-1000') });
      await store.toggleRecording();
      expect(store.status.recording).toBe(true);
      for (const [name, after, stops] of [
        ['90 ms after the start', 90, 0],
        ['499 ms after the start', 409, 0],
        ['half a second after the start', 1, 1],
      ]) {
        vi.advanceTimersByTime(after);
        await store.toggleRecording();
        expect(standin.invocations('stop_recording').length, name).toBe(stops);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it('arms Discard for 4 s and discards on a second press', async () => {
    const { store, standin } = await openStore({ recording_status: { data: recordingIn('Work', '20250307-0905') } });
    vi.useFakeTimers();
    await store.discard();
    expect(store.discardArmed).toBe(true);
    vi.advanceTimersByTime(4000);
    expect(store.discardArmed).toBe(false);
    await store.discard();
    expect(store.discardArmed).toBe(true);
    vi.useRealTimers();
    standin.answer('recording_status', { data: status() });
    await store.discard();
    expect(standin.invocations('discard_recording')).toEqual([{}]);
    expect(toast.text).toBe('Recording discarded');
    expect(store.status.recording).toBe(false);
  });

  it('keeps a system-audio error until the recorder stops', async () => {
    const { store, standin } = await openStore({
      recording_status: { data: recordingIn('Work', '20250307-0905') },
      take_screenshot: { data: null },
    });
    standin.emit('app-error', { code: 'system_audio_lost', message: 'System audio stopped' });
    await store.takeScreenshot();
    expect(store.error?.code).toBe('system_audio_lost');
    standin.emit('recording-status', status());
    expect(store.error).toBeNull();
  });

  it('adds meter bars only while recording', async () => {
    const { store, standin } = await openStore();
    standin.emit('recording-level', { mic: 0.5, system: null });
    expect(store.levels).toEqual([]);
    standin.emit('recording-status', recordingIn('Work', '20250307-0905'));
    standin.emit('recording-level', { mic: 0.2, system: 0.7 });
    standin.emit('recording-level', { mic: 3, system: null });
    expect(store.levels).toEqual([0.7, 1]);
    standin.emit('recording-status', status());
    expect(store.levels).toEqual([]);
  });

  it('follows menu actions unless the settings window is open', async () => {
    const { store, standin } = await openStore();
    standin.emit('settings-open', true);
    standin.emit('menu-action', 'kind:prompt');
    expect(store.kind).toBe('meeting');
    standin.emit('settings-open', false);
    standin.emit('menu-action', 'kind:prompt');
    standin.emit('menu-action', 'zoom-in');
    standin.emit('menu-action', 'new-project');
    expect(store.kind).toBe('prompt');
    expect(store.zoom).toBe(1.15);
    expect(store.addingProject).toBe(true);
  });

  it('takes pipeline progress into the entry and reloads when the job ends', async () => {
    const { store, standin } = await openStore();
    const event = { project: 'Work', folder: '20250306-1400', stage: 'transcribing', chunk: { index: 3, total: 4 }, output: null, errorCode: null, errorMessage: null };
    standin.emit('pipeline-status', event);
    expect(store.recordings.find((e) => e.folder === '20250306-1400')?.stage).toBe('transcribing');
    const loads = standin.invocations('list_recordings').length;
    standin.emit('pipeline-status', { ...event, stage: 'done', chunk: null });
    await settle();
    expect(standin.invocations('list_recordings').length).toBe(loads + 1);
    expect(store.recordings.find((e) => e.folder === '20250306-1400')?.stage).toBe('done');
  });
});

describe('recording rules', () => {
  const archiveCases = [
    { name: 'the middle one: its successor takes its place', folder: '20250306-1400', open: false, next: '20250305-1000' },
    { name: 'the last one: the one before it', folder: '20250305-1000', open: false, next: '20250306-1400' },
    { name: 'group open: the selection stays', folder: '20250306-1400', open: true, next: '20250306-1400' },
  ];
  for (const c of archiveCases) {
    it(`archiving the selected recording, ${c.name}`, async () => {
      const answer = (args) => ({ data: workRecordings.map((e) => (e.folder === args.folder ? { ...e, archived: args.archived } : e)) });
      const { store, standin } = await openStore();
      standin.answer('set_recording_archived', answer);
      store.selectRecording(c.folder);
      store.showArchived = c.open;
      await store.setRecordingArchived(c.folder, true);
      expect(store.selected).toBe(c.next);
      expect(toast.text).toBe('Archived the recording');
      expect(toast.action?.label).toBe('Undo');
    });
  }

  it('undo restores the state and selects the recording again', async () => {
    const { store, standin } = await openStore();
    standin.answer('set_recording_archived', (args) => ({
      data: workRecordings.map((e) => (e.folder === args.folder ? { ...e, archived: args.archived } : e)),
    }));
    store.selectRecording('20250306-1400');
    await store.setRecordingArchived('20250306-1400', true);
    toast.act();
    await settle(10);
    expect(standin.invocations('set_recording_archived').map((a) => a.archived)).toEqual([true, false]);
    expect(store.selected).toBe('20250306-1400');
    expect(toast.action).toBeNull();
  });

  it('refuses to delete the running recording', async () => {
    const { store, standin } = await openStore({ recording_status: { data: recordingIn('Work', '20250307-0905') } });
    store.askDeleteRecording('20250307-0905');
    expect(store.dialog?.title).toBe('Recording in progress');
    expect(store.dialog?.noCancel).toBe(true);
    expect(standin.invocations('trash_recording')).toEqual([]);
  });

  it('deletes a selected recording and selects the one in its place', async () => {
    const { store } = await openStore({ trash_recording: { data: workRecordings.slice(1) } });
    const dialog = (store.askDeleteRecording('20250307-0905'), store.dialog);
    expect(dialog?.list?.items).toEqual(['Audio · 2.3 MB', 'Transcript', 'Summary']);
    expect(dialog?.path).toBe('/home/ada/Documents/Tolvarin/Work/20250307-0905');
    await dialog?.onOk?.('');
    expect(store.selected).toBe('20250306-1400');
    expect(toast.text).toBe('Moved the recording to the Trash');
  });
});

describe('project rules', () => {
  it('offers Archive for every project but Inbox, and Unarchive for archived ones', async () => {
    const { store } = await openStore({ archived_projects: { data: ['Old', 'INBOX'] } });
    const ids = (name) => projectMenuItems(store, name).map((item) => item.id);
    expect(ids('Work')).toEqual(['import', 'rename', 'reveal', 'templates', 'archive', 'delete']);
    expect(ids('inbox')).toEqual(['import', 'rename', 'reveal', 'templates', 'delete']);
    expect(ids('INBOX')).toEqual(['import', 'rename', 'reveal', 'templates', 'unarchive', 'delete']);
    expect(projectMenuItems(store, 'Work').map((item) => item.label).slice(2, 4)).toEqual(['Open Folder', 'Open Templates Folder']);
  });

  it('closes a rename to the same name without a command', async () => {
    const { store, standin } = await openStore({ rename_project: { data: ['Work'] } });
    await store.askRename('Work');
    await store.dialog?.onOk?.('Work');
    expect(standin.invocations('rename_project')).toEqual([]);
  });

  it('renames the open project and keeps it open under its new name', async () => {
    const { store } = await openStore({ rename_project: { data: ['Inbox', 'Jobs', 'Old'] } });
    await store.askRename('Work');
    await store.dialog?.onOk?.('Jobs');
    expect(store.activeProject).toBe('Jobs');
    expect(toast.text).toBe('Renamed to “Jobs”');
  });

  const activityCases = [
    { name: 'recording', activity: { data: 'recording' }, title: 'Project is recording', body: 'Stop the recording first, then delete the project.' },
    { name: 'processing', activity: { data: 'processing' }, title: 'Project is being processed', body: "A recording in this project is still being transcribed or written up. You can delete the project when it's done." },
  ];
  for (const c of activityCases) {
    it(`tells why a ${c.name} project cannot be deleted`, async () => {
      const { store, standin } = await openStore({ project_activity: c.activity });
      await store.askDelete('Work');
      expect(store.dialog?.title).toBe(c.title);
      expect(store.dialog?.body).toEqual([c.body]);
      expect(standin.invocations('trash_project')).toEqual([]);
    });
  }

  it('falls back to the recorder state when the activity check fails', async () => {
    const { store } = await openStore({
      project_activity: { error: { code: 'io_error', message: 'x' } },
      recording_status: { data: recordingIn('Work', '20250307-0905') },
    });
    await store.askDelete('Work');
    expect(store.dialog?.title).toBe('Project is recording');
  });

  it('asks to delete a project whose recordings cannot be listed without detail and list', async () => {
    const { store } = await openStore({
      list_recordings: { cases: [{ when: { project: 'Work' }, answer: { data: workRecordings } }], otherwise: { error: { code: 'io_error', message: 'x' } } },
    });
    await store.askDelete('Inbox');
    expect(store.dialog?.title).toBe('Delete project?');
    expect(store.dialog?.subject).toEqual({ name: 'Inbox', detail: undefined });
    expect(store.dialog?.list).toBeUndefined();
    expect(store.dialog?.path).toBe('/home/ada/Documents/Tolvarin/Inbox');
  });

  it('archives the open project with undo and opens it again on undo', async () => {
    const { store, standin } = await openStore();
    standin.answer('set_project_archived', (args) => ({ data: args.archived ? ['Old', 'Work'] : ['Old'] }));
    await store.setProjectArchived('Work', true);
    expect(store.activeProject).toBe('Inbox');
    expect(toast.text).toBe('Archived “Work”');
    toast.act();
    await settle(20);
    expect(store.archivedProjects).toEqual(['Old']);
    expect(store.activeProject).toBe('Work');
  });

  it('creates a project, opens it, and sends a failure back to the form', async () => {
    const { store, standin } = await openStore({ create_project: { data: ['Inbox', 'New', 'Work', 'Old'] } });
    store.openAddForm();
    await store.createProject('New');
    expect(store.addingProject).toBe(false);
    expect(store.activeProject).toBe('New');
    expect(toast.text).toBe('Created “New”');
    standin.answer('create_project', { error: { code: 'invalid_project_name', message: 'Bad name' } });
    await expect(store.createProject('/')).rejects.toEqual({ code: 'invalid_project_name', message: 'Bad name' });
  });
});

describe('dropped files', () => {
  it('imports into the project under the pointer, found by its data attribute', async () => {
    const { store, standin } = await openStore({
      probe_import: { data: [{ path: '/tmp/a.m4a', file: 'a.m4a', title: null, recordedAt: '2025-03-07T09:05:00', durationMs: 1000, bytes: 10, problem: null }] },
    });
    document.body.innerHTML = '<ul><li><button data-project="Old"><span id="inner">Old</span></button></li></ul>';
    const inner = /** @type {HTMLElement} */ (document.getElementById('inner'));
    document.elementFromPoint = () => inner;
    store.onDragDrop({ type: 'enter', paths: ['/tmp/a.m4a', '/tmp/notes.txt'], position: { x: 10, y: 10 } });
    expect(store.dragging).toBe(true);
    expect(store.dropTarget).toBe('Old');
    store.onDragDrop({ type: 'drop', paths: ['/tmp/a.m4a', '/tmp/notes.txt'], position: { x: 10, y: 10 } });
    await settle();
    expect(store.dragging).toBe(false);
    expect(standin.invocations('probe_import')).toEqual([{ paths: ['/tmp/a.m4a'] }]);
    expect(store.importSheet?.project).toBe('Old');
    document.body.innerHTML = '';
  });

  it('ignores drops while a dialog is open and drags of files that cannot be imported', async () => {
    const { store, standin } = await openStore();
    store.onDragDrop({ type: 'enter', paths: ['/tmp/notes.txt'], position: { x: 1, y: 1 } });
    expect(store.dragging).toBe(false);
    store.dialog = { title: 'x', body: [], ok: 'OK' };
    store.onDragDrop({ type: 'drop', paths: ['/tmp/a.wav'], position: { x: 1, y: 1 } });
    await settle();
    expect(standin.invocations('probe_import')).toEqual([]);
  });
});
