import { afterEach, describe, expect, it } from 'vitest';
import { bindings, commands, toAppError, unwrap } from '../../src/lib/api/index.js';
import { removeBridge, useBridge } from './bridge-env.js';

afterEach(removeBridge);

describe('command answers', () => {
  it('splits what the bridge rejects with into answers and faults', async () => {
    const record = { code: 'invalid_project_name', message: 'Project names cannot contain "/"' };
    const standin = useBridge({
      answers: {
        list_projects: { data: ['Alpha', 'Beta'] },
        create_project: { error: record },
        stop_recording: { error: 'invalid args `request` for command `stop_recording`' },
        start_recording: { fault: 'transport closed' },
        discard_recording: { data: null },
      },
    });
    await expect(bindings.listProjects()).resolves.toEqual({ status: 'ok', data: ['Alpha', 'Beta'] });
    await expect(bindings.createProject('a/b')).resolves.toEqual({ status: 'error', error: record });
    await expect(bindings.stopRecording()).resolves.toEqual({
      status: 'error',
      error: 'invalid args `request` for command `stop_recording`',
    });
    await expect(bindings.startRecording()).rejects.toThrow(Error);
    await expect(bindings.discardRecording()).resolves.toEqual({ status: 'ok', data: null });
    expect(standin.calls.map((c) => [c.command, c.args])).toEqual([
      ['list_projects', {}],
      ['create_project', { name: 'a/b' }],
      ['stop_recording', {}],
      ['start_recording', {}],
      ['discard_recording', {}],
    ]);
  });

  it('unwraps data and turns every failure into an AppError record', async () => {
    const cases = [
      { name: 'core record unchanged', thrown: { code: 'invalid_project_name', message: 'bad name' }, expected: { code: 'invalid_project_name', message: 'bad name' } },
      { name: 'refusal text', thrown: 'command nope not found', expected: { code: 'unknown', message: 'command nope not found' } },
      { name: 'object without code', thrown: { message: 'only a message' }, expected: { code: 'unknown', message: 'only a message' } },
      { name: 'code that is not text', thrown: { code: 7, message: 'm' }, expected: { code: 'unknown', message: 'm' } },
      { name: 'object without message', thrown: { code: 'io_error' }, expected: { code: 'io_error', message: '[object Object]' } },
      { name: 'null', thrown: null, expected: { code: 'unknown', message: 'null' } },
      { name: 'number', thrown: 42, expected: { code: 'unknown', message: '42' } },
    ];
    for (const c of cases) {
      expect(toAppError(c.thrown), c.name).toEqual(c.expected);
      await expect(unwrap(Promise.resolve({ status: 'error', error: c.thrown })), c.name).rejects.toEqual(c.expected);
    }
    await expect(unwrap(Promise.resolve({ status: 'ok', data: 3 }))).resolves.toBe(3);
    // A fault of the bridge is not an answer, but unwrap still converts it.
    await expect(unwrap(Promise.reject(new Error('transport closed')))).rejects.toEqual({
      code: 'unknown',
      message: 'transport closed',
    });
  });

  it('sends positional arguments under their parameter names', async () => {
    const standin = useBridge({
      answers: { rename_project: { data: null }, set_watch: { data: null }, retranscribe_recording: { data: null } },
    });
    await commands.renameProject('Old', 'New');
    await commands.setWatch('/home/me/Inbox', true, 'meeting');
    await commands.retranscribeRecording('P', '20250307-0905', 'de');
    expect(standin.calls.map((c) => c.args)).toEqual([
      { from: 'Old', to: 'New' },
      { dir: '/home/me/Inbox', on: true, kind: 'meeting' },
      { project: 'P', folder: '20250307-0905', language: 'de' },
    ]);
  });

  it('has one method per command; the four answered at once resolve to their value', async () => {
    expect(Object.keys(bindings)).toHaveLength(83);
    expect(Object.keys(commands)).toHaveLength(79);
    expect(commands.snipSession).toBeUndefined();
    const languages = [{ code: 'de', name: 'German' }];
    useBridge({ answers: { languages: { data: languages }, snip_session: { data: null } } });
    await expect(bindings.languages()).resolves.toEqual(languages);
    await expect(bindings.snipSession()).resolves.toBeNull();
    await expect(bindings.snipReady(3)).rejects.toBe('command snip_ready not found');
  });

  it('adapts the licences, templates and settings forms', async () => {
    const standin = useBridge({
      answers: { licenses: { data: '{"packages":[{"name":"svelte"}]}' }, reveal_templates: { data: null }, open_settings: { data: null } },
    });
    await expect(commands.licenses()).resolves.toEqual({ packages: [{ name: 'svelte' }] });
    standin.answer('licenses', { data: null });
    await expect(commands.licenses()).resolves.toBeNull();
    await commands.revealTemplates();
    await commands.openSettings();
    await commands.openSettings('network');
    expect(standin.calls.slice(2).map((c) => c.args)).toEqual([{ project: null }, { tab: null }, { tab: 'network' }]);
  });
});
