import { afterEach, describe, expect, it, vi } from 'vitest';
import { SettingsPageStore } from '../../src/pages/settings/settingsStore.svelte.js';
import { toast } from '../../src/lib/controls/toast.svelte.js';
import { removeBridge, useBridge } from './bridge-env.js';

afterEach(removeBridge);

const settings = (over = {}) => ({
  root: '/home/ada/Documents/Tolvarin',
  watchDir: null,
  watchOn: false,
  watchKind: 'meeting',
  offerDownloads: false,
  ...over,
});

function loaded(answers = {}) {
  const standin = useBridge({
    window: 'settings',
    answers: {
      get_settings: { data: settings() },
      recording_status: { data: { recording: false } },
      api_key_status: { data: { openai: false, anthropic: false } },
      shortcut_status: { data: { accelerator: 'CommandOrControl+Shift+Space', registered: true, error: null } },
      screenshot_shortcut_status: { data: { accelerator: 'Control+Shift+S', registered: false, error: null } },
      hot_corner_status: { data: { supported: true, reason: null, config: { enabled: false, corner: 'top-left', modifier: 'alt' } } },
      autostart_status: { data: false },
      app_info: { data: { name: 'Tolvarin', version: '1.0.0' } },
      languages: { data: [] },
      update_status: { data: null },
      suggested_watch_folder: { data: null },
      ...answers,
    },
  });
  return standin;
}

describe('settings store', () => {
  it('opens the tab of the address; keys is the Transcription tab and unknown ones are General', async () => {
    for (const [search, tab] of [['?tab=keys', 'models'], ['?tab=import', 'import'], ['?tab=bogus', 'general'], ['', 'general']]) {
      loaded();
      const store = new SettingsPageStore();
      await store.init(search);
      expect(store.tab, search).toBe(tab);
      store.dispose();
    }
  });

  it('follows settings-tab events and ignores unknown tabs', async () => {
    const standin = loaded();
    const store = new SettingsPageStore();
    await store.init('');
    standin.emit('settings-tab', 'network');
    expect(store.tab).toBe('network');
    standin.emit('settings-tab', 'nope');
    expect(store.tab).toBe('network');
    store.dispose();
    expect(standin.listening('settings-tab')).toBe(0);
  });

  it('says in the log which event a failed subscription leaves it without, and works on', async () => {
    const standin = loaded();
    // The shell refuses the one subscription, as it would a window it does
    // not grant events to.
    const bridge = window.__TOLVARIN__;
    const refusing = {
      ...bridge,
      listen: (event, callback) =>
        event === 'settings-tab' ? Promise.reject({ code: 'unknown', message: 'Command plugin:event|listen not allowed by ACL' }) : bridge.listen(event, callback),
    };
    Object.defineProperty(window, '__TOLVARIN__', { value: refusing, configurable: true });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const store = new SettingsPageStore();
      await store.init('');
      expect(logged.mock.calls.map((call) => call.join(' '))).toEqual([
        'The settings page does not hear the event settings-tab: Command plugin:event|listen not allowed by ACL',
      ]);
      expect(store.settings?.root).toBe('/home/ada/Documents/Tolvarin');
      expect(standin.listening('update-status')).toBe(1);
      store.dispose();
    } finally {
      logged.mockRestore();
    }
  });

  it('shows a failed load in the banner until a load succeeds', async () => {
    const standin = loaded({ get_settings: { error: { code: 'io_error', message: 'disk gone' } } });
    const store = new SettingsPageStore();
    await store.init('');
    expect(store.loadError).toEqual({ code: 'io_error', message: 'disk gone' });
    standin.answer('get_settings', { data: settings() });
    await store.reload();
    expect(store.loadError).toBeNull();
    store.dispose();
  });

  it('turning auto-import on with no folder and a cancelled picker saves nothing', async () => {
    const standin = loaded();
    const store = new SettingsPageStore();
    await store.init('');
    standin.setDialog({ data: null });
    await store.setWatchOn(true);
    expect(standin.calls.filter((c) => c.kind === 'dialog')).toHaveLength(1);
    expect(standin.invocations('set_watch')).toEqual([]);
    expect(store.settings.watchOn).toBe(false);
    store.dispose();
  });

  it('turning auto-import on uses the suggestion; off keeps the folder', async () => {
    const standin = loaded({
      suggested_watch_folder: { data: '/home/ada/Tolvarin Import' },
      set_watch: (args) => ({ data: settings({ watchDir: args.dir, watchOn: args.on, watchKind: args.kind }) }),
    });
    const store = new SettingsPageStore();
    await store.init('');
    await store.setWatchOn(true);
    await store.setWatchOn(false);
    expect(standin.invocations('set_watch')).toEqual([
      { dir: '/home/ada/Tolvarin Import', on: true, kind: 'meeting' },
      { dir: '/home/ada/Tolvarin Import', on: false, kind: 'meeting' },
    ]);
    expect(standin.calls.filter((c) => c.kind === 'dialog')).toHaveLength(0);
    store.dispose();
  });

  it('the login item shows what the system reports after a failed change', async () => {
    const standin = loaded({ set_autostart: { error: { code: 'io_error', message: 'autostart folder is read-only' } } });
    const store = new SettingsPageStore();
    await store.init('');
    const change = store.setAutostart(true);
    expect(store.autostart).toBe(true);
    expect(store.savingAutostart).toBe(true);
    await change;
    expect(store.autostart).toBe(false);
    expect(store.autostartError).toBe('autostart folder is read-only');
    expect(store.savingAutostart).toBe(false);
    standin.answer('autostart_status', { error: { code: 'io_error', message: 'gone' } });
    await store.setAutostart(true);
    expect(store.autostart).toBeNull();
    store.dispose();
  });

  it('changes the root only to another folder, and says so', async () => {
    const standin = loaded({ set_root: (args) => ({ data: settings({ root: args.root }) }) });
    const store = new SettingsPageStore();
    await store.init('');
    standin.setDialog({ data: '/home/ada/Documents/Tolvarin' });
    await store.chooseRoot();
    expect(standin.invocations('set_root')).toEqual([]);
    standin.setDialog({ data: '/srv/notes' });
    await store.chooseRoot();
    expect(standin.invocations('set_root')).toEqual([{ root: '/srv/notes' }]);
    expect(store.settings.root).toBe('/srv/notes');
    expect(toast.text).toBe('Folder changed');
    store.dispose();
    expect(toast.text).toBeNull();
  });

  it('a refused shortcut keeps the last good status', async () => {
    const standin = loaded({ set_shortcut: { error: { code: 'shortcut_unavailable', message: 'Alt+Q is taken' } } });
    const store = new SettingsPageStore();
    await store.init('');
    await store.saveShortcut('Alt+Q');
    expect(store.shortcutRejected).toBe('Alt+Q is taken');
    expect(store.shortcut.accelerator).toBe('CommandOrControl+Shift+Space');
    standin.answer('set_shortcut', (args) => ({ data: { accelerator: args.accelerator, registered: true, error: null } }));
    await store.saveShortcut('Alt+W');
    expect(store.shortcutRejected).toBeNull();
    expect(store.shortcut.accelerator).toBe('Alt+W');
    store.dispose();
  });
});
