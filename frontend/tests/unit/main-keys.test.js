import { afterEach, describe, expect, it, vi } from 'vitest';
import { MainStore } from '../../src/pages/main/MainStore.svelte.js';
import { handleKey } from '../../src/pages/main/keys.js';
import { libraryAnswers } from '../fixtures/library.js';
import { removeBridge, useBridge } from './bridge-env.js';

/** @type {MainStore | null} */
let store = null;

afterEach(() => {
  store?.dispose();
  store = null;
  document.body.innerHTML = '';
  removeBridge();
});

async function openStore() {
  useBridge({ answers: libraryAnswers({ set_recording_archived: { data: [] } }) });
  store = new MainStore();
  await store.init();
  document.body.innerHTML = '<input id="search"><input id="new-project"><button id="plain">x</button>';
  return store;
}

const press = (key, mods = {}) => new KeyboardEvent('keydown', { key, ctrlKey: mods.ctrl ?? false, shiftKey: mods.shift ?? false, altKey: mods.alt ?? false, metaKey: mods.meta ?? false });

describe('main window keys', () => {
  // Inside the shell on Linux the application menu owns Ctrl+R, Ctrl+N and
  // the others; the page takes only its own few.
  const cases = [
    { name: 'Ctrl+F focuses the search', key: 'f', mods: { ctrl: true }, focus: 'plain', taken: true, effect: 'focusSearch' },
    { name: 'Cmd+F is accepted too', key: 'f', mods: { meta: true }, focus: 'plain', taken: true, effect: 'focusSearch' },
    { name: 'Ctrl+Alt+F is not the page\'s', key: 'f', mods: { ctrl: true, alt: true }, focus: 'plain', taken: false },
    { name: 'Ctrl+R is the menu\'s', key: 'r', mods: { ctrl: true }, focus: 'plain', taken: false },
    { name: 'Ctrl+N is the menu\'s', key: 'n', mods: { ctrl: true }, focus: 'plain', taken: false },
    { name: 'Ctrl+E in the new-project field does nothing', key: 'e', mods: { ctrl: true }, focus: 'new-project', taken: false },
    { name: 'Ctrl+E in the search field archives', key: 'e', mods: { ctrl: true }, focus: 'search', taken: true, effect: 'archive' },
    { name: 'Ctrl+G without matches is left alone', key: 'g', mods: { ctrl: true }, focus: 'plain', taken: false },
    { name: 'Ctrl++ zooms in', key: '+', mods: { ctrl: true, shift: true }, focus: 'plain', taken: true, effect: 'zoom' },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const store = await openStore();
      document.getElementById(c.focus)?.focus();
      const focusSearch = vi.fn();
      const archive = vi.spyOn(store, 'toggleSelectedArchived');
      expect(handleKey(store, press(c.key, c.mods), { focusSearch })).toBe(c.taken);
      expect(focusSearch).toHaveBeenCalledTimes(c.effect === 'focusSearch' ? 1 : 0);
      expect(archive).toHaveBeenCalledTimes(c.effect === 'archive' ? 1 : 0);
      expect(store.zoom).toBe(c.effect === 'zoom' ? 1.15 : 1);
    });
  }

  it('clears an active search with Escape unless a field has the focus or a dialog is open', async () => {
    const store = await openStore();
    const steps = [
      { focus: 'search', dialog: false, cleared: false },
      { focus: 'plain', dialog: true, cleared: false },
      { focus: 'plain', dialog: false, cleared: true },
    ];
    for (const step of steps) {
      store.setQuery('plan');
      store.dialog = step.dialog ? { title: 'x', body: [], ok: 'OK' } : null;
      document.getElementById(step.focus)?.focus();
      handleKey(store, press('Escape'), { focusSearch: () => {} });
      expect(store.searchActive, JSON.stringify(step)).toBe(!step.cleared);
    }
  });

  it('takes nothing with Ctrl while a dialog or the settings window is open', async () => {
    const store = await openStore();
    store.settingsOpen = true;
    expect(handleKey(store, press('f', { ctrl: true }), { focusSearch: () => {} })).toBe(false);
    store.settingsOpen = false;
    store.dialog = { title: 'x', body: [], ok: 'OK' };
    expect(handleKey(store, press('f', { ctrl: true }), { focusSearch: () => {} })).toBe(false);
  });

  it('handles the menu\'s keys itself where no application menu sends them', async () => {
    const store = await openStore();
    store.inShell = false;
    const start = vi.spyOn(store, 'toggleRecording').mockResolvedValue(undefined);
    const keys = [
      { key: 'r', focus: 'search', taken: false },
      { key: 'r', focus: 'plain', taken: true },
      { key: '3', focus: 'plain', taken: true },
      { key: 'n', focus: 'plain', taken: true },
    ];
    for (const k of keys) {
      document.getElementById(k.focus)?.focus();
      expect(handleKey(store, press(k.key, { ctrl: true }), { focusSearch: () => {} }), k.key + k.focus).toBe(k.taken);
    }
    expect(start).toHaveBeenCalledTimes(1);
    expect(store.kind).toBe('prompt');
    expect(store.addingProject).toBe(true);
  });
});
