import { describe, expect, it } from 'vitest';
import { joinPath, trashName } from '../../src/lib/api/index.js';
import { acceleratorFromKey, acceleratorKeys } from '../../src/lib/shortcut/accelerator.js';
import {
  displayPath,
  downloadProgressText,
  formatBytes,
  isRemotePlainHttp,
  parentFolder,
  parseUrl,
} from '../../src/lib/shortcut/formats.js';

describe('accelerators', () => {
  it('record key presses by key position and modifier order', () => {
    const cases = [
      { name: 'mac Command+Shift+Space', mac: true, e: { key: ' ', code: 'Space', metaKey: true, shiftKey: true }, expected: 'CommandOrControl+Shift+Space' },
      { name: 'mac Control+Shift+S', mac: true, e: { key: 'S', code: 'KeyS', ctrlKey: true, shiftKey: true }, expected: 'Control+Shift+S' },
      { name: 'mac Command+Option+S takes the key position', mac: true, e: { key: 'ß', code: 'KeyS', metaKey: true, altKey: true }, expected: 'CommandOrControl+Alt+S' },
      { name: 'linux Control+Alt+Digit', mac: false, e: { key: '!', code: 'Digit1', ctrlKey: true, altKey: true, shiftKey: true }, expected: 'CommandOrControl+Alt+Shift+1' },
      { name: 'linux arrows and Escape', mac: false, e: { key: 'ArrowUp', code: 'ArrowUp', ctrlKey: true }, expected: 'CommandOrControl+Up' },
      { name: 'linux named keys stay', mac: false, e: { key: 'F1', code: 'F1', altKey: true }, expected: 'Alt+F1' },
      { name: 'Escape', mac: false, e: { key: 'Escape', code: 'Escape', ctrlKey: true }, expected: 'CommandOrControl+Esc' },
      { name: 'Shift alone as modifier', mac: false, e: { key: 'a', code: 'KeyA', shiftKey: true }, expected: 'Shift+A' },
      { name: 'Windows key counts for nothing off macOS', mac: false, e: { key: 'a', code: 'KeyA', metaKey: true }, expected: undefined },
      { name: 'lone modifier', mac: true, e: { key: 'Shift', code: 'ShiftLeft', shiftKey: true }, expected: undefined },
      { name: 'letter without modifier', mac: true, e: { key: 'a', code: 'KeyA' }, expected: undefined },
    ];
    for (const c of cases) expect(acceleratorFromKey(c.e, c.mac), c.name).toBe(c.expected);
  });

  it('show accelerators as key caps', () => {
    expect(acceleratorKeys('CommandOrControl+Shift+Space', false)).toEqual(['Ctrl+', 'Shift+', 'Space']);
    expect(acceleratorKeys('CommandOrControl+Shift+Space', true)).toEqual(['⌘', '⇧', 'Space']);
    expect(acceleratorKeys('cmdorctrl + alt + K', false)).toEqual(['Ctrl+', 'alt+', 'K']);
    expect(acceleratorKeys('Control+Option+Super+x', true)).toEqual(['⌃', '⌥', '⌘', 'x']);
  });
});

describe('sizes and progress', () => {
  it('write decimal sizes and progress', () => {
    const sizes = [
      [0, '1 MB'],
      [499_999, '1 MB'],
      [30_000_000, '30 MB'],
      [999_999_999, '1000 MB'],
      [1_000_000_000, '1.0 GB'],
      [2_900_000_000, '2.9 GB'],
    ];
    for (const [n, text] of sizes) expect(formatBytes(n), String(n)).toBe(text);
    const progress = [
      [{ received: 0, total: 0 }, '0 % · 1 of 1 MB'],
      [{ received: 1_200_000_000, total: 2_900_000_000 }, '41 % · 1.2 of 2.9 GB'],
      [{ received: 30_000_000, total: 410_000_000 }, '7 % · 30 of 410 MB'],
      [{ received: 500_000_000, total: 1_500_000_000 }, '33 % · 500 MB of 1.5 GB'],
      [{ received: 2_000, total: 1_000 }, '100 % · 1 of 1 MB'],
    ];
    for (const [p, text] of progress) expect(downloadProgressText(p), JSON.stringify(p)).toBe(text);
  });
});

describe('URLs and paths', () => {
  it('tell plain http to another machine', () => {
    const cases = [
      ['http://192.168.1.20:11434', true],
      ['  http://ollama.example:11434  ', true],
      ['https://192.168.1.20:11434', false],
      ['http://localhost:11434', false],
      ['http://[::1]:11434', false],
      ['http://127.0.0.1:8080', false],
      ['http://127.10.20.30', false],
      ['not a url', false],
      ['', false],
    ];
    for (const [text, expected] of cases) expect(isRemotePlainHttp(text), text).toBe(expected);
    expect(parseUrl('http://[::1]:80/x')).toEqual({ scheme: 'http:', host: '::1' });
  });

  it('show paths short', () => {
    const icloud = '/Users/me/Library/Mobile Documents/com~apple~CloudDocs';
    const cases = [
      ['/home/me/Documents/Tolvarin', undefined, '~/Documents/Tolvarin'],
      ['/home/me', undefined, '~'],
      ['/Users/me/Music', undefined, '~/Music'],
      ['C:\\Users\\me\\Music', undefined, '~\\Music'],
      ['/homestead/me/x', undefined, '/homestead/me/x'],
      ['/srv/audio', undefined, '/srv/audio'],
      [`${icloud}/Tolvarin/Inbox`, icloud, 'iCloud Drive › Tolvarin › Inbox'],
      [icloud, icloud, 'iCloud Drive'],
      [`${icloud}-other/x`, icloud, '~/Library/Mobile Documents/com~apple~CloudDocs-other/x'],
    ];
    for (const [path, root, expected] of cases) expect(displayPath(path, root), path).toBe(expected);
    expect(parentFolder('/home/me/file.m4a')).toBe('/home/me');
    expect(parentFolder('C:\\a\\b')).toBe('C:\\a');
  });

  it('join paths and name the trash per platform', () => {
    expect(joinPath('/home/me', 'a.m4a', 'linux')).toBe('/home/me/a.m4a');
    expect(joinPath('/home/me/', 'a.m4a', 'linux')).toBe('/home/me/a.m4a');
    expect(joinPath('C:\\Users', 'a.m4a', 'windows')).toBe('C:\\Users\\a.m4a');
    expect([trashName('windows'), trashName('macos'), trashName('linux')]).toEqual(['Recycle Bin', 'Trash', 'Trash']);
  });
});
