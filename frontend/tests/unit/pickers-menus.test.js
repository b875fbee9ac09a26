import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  importExtensions,
  isImportablePath,
  pickFolder,
  pickImportFiles,
  setInWindowMenu,
  showPopupMenu,
} from '../../src/lib/api/index.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

afterEach(() => {
  removeBridge();
  setInWindowMenu(null);
});

describe('pickers', () => {
  it('ask for audio files and always answer a list', async () => {
    const cases = [
      { name: 'several', dialog: { data: ['/a.m4a', '/b.wav'] }, expected: ['/a.m4a', '/b.wav'] },
      { name: 'single path', dialog: { data: '/a.m4a' }, expected: ['/a.m4a'] },
      { name: 'cancelled', dialog: { data: null }, expected: [] },
    ];
    for (const c of cases) {
      const standin = useBridge({ dialog: c.dialog });
      await expect(pickImportFiles(), c.name).resolves.toEqual(c.expected);
      expect(standin.calls[0].options).toEqual({
        title: 'Import audio',
        multiple: true,
        directory: false,
        filters: [{ name: 'Audio', extensions: [...importExtensions] }],
      });
    }
  });

  it('choose one folder, nothing when cancelled, an AppError on failure', async () => {
    const standin = useBridge({ dialog: { data: '/home/me/Tolvarin' } });
    await expect(pickFolder('/home/me')).resolves.toBe('/home/me/Tolvarin');
    expect(standin.calls[0].options).toMatchObject({ title: 'Choose the Tolvarin folder', directory: true, defaultPath: '/home/me' });
    useBridge({ dialog: { data: null } });
    await expect(pickFolder(undefined, 'Watch folder')).resolves.toBeUndefined();
    useBridge({ dialog: { error: 'dialog.open not allowed' } });
    await expect(pickFolder()).rejects.toEqual({ code: 'unknown', message: 'dialog.open not allowed' });
  });

  it('tell importable paths by their extension', () => {
    const cases = [
      ['/music/Talk.M4A', true],
      ['C:\\Users\\me\\talk.flac', true],
      ['/notes/readme.txt', false],
      ['/audio/recording', true],
      ['/audio/.hidden', true],
      ['/audio/folder/', false],
      ['/audio/archive.tar.ogg', true],
      ['', false],
    ];
    for (const [path, expected] of cases) expect(isImportablePath(path), path).toBe(expected);
  });
});

describe('popup menus', () => {
  const anchor = () => {
    const element = document.createElement('button');
    element.getBoundingClientRect = () => ({ left: 40, top: 100, bottom: 130, right: 80, width: 40, height: 30 });
    return element;
  };

  it('go to the page renderer outside the shell, or when asked, hanging 4 px below the anchor', async () => {
    const renderer = vi.fn();
    setInWindowMenu(renderer);
    const items = [{ id: 'rename', label: 'Rename…', action: () => {} }];
    const button = anchor();
    await showPopupMenu(items, { anchor: button });
    useBridge();
    await showPopupMenu(items, { anchor: button, inWindow: true, above: true });
    await showPopupMenu(items, { x: 5, y: 6, inWindow: true });
    expect(renderer.mock.calls.map(([request]) => [request.x, request.y, request.above, request.anchor])).toEqual([
      [40, 134, false, button],
      [40, 134, true, button],
      [5, 6, false, null],
    ]);
    setInWindowMenu(null);
    await expect(showPopupMenu(items, { inWindow: true })).resolves.toBeUndefined();
  });

  it('build a native menu inside the shell and run the chosen action', async () => {
    const standin = useBridge({ menuChoice: 'trash' });
    const trash = vi.fn();
    const rename = vi.fn();
    await showPopupMenu(
      [
        { id: 'rename', label: 'Rename…', action: rename, accelerator: 'CmdOrCtrl+R' },
        { id: 'trash', label: 'Move to Trash', action: trash, separatorBefore: true, disabled: false, danger: true },
      ],
      { anchor: anchor() },
    );
    await tick();
    expect(standin.calls[0]).toEqual({
      kind: 'popupMenu',
      items: [
        { id: 'rename', label: 'Rename…', enabled: true, accelerator: 'CmdOrCtrl+R', separatorBefore: false },
        { id: 'trash', label: 'Move to Trash', enabled: true, accelerator: null, separatorBefore: true },
      ],
      at: { x: 40, y: 134 },
    });
    expect(trash).toHaveBeenCalledOnce();
    expect(rename).not.toHaveBeenCalled();
  });
});
