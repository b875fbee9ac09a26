import { afterEach, describe, expect, it } from 'vitest';
import { setupPage } from '../../src/lib/api/index.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

let teardown = () => {};
afterEach(() => {
  teardown();
  removeBridge();
  document.body.replaceChildren();
  document.documentElement.className = '';
});

const key = (init) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, bubbles: true, ...init });
  document.body.dispatchEvent(event);
  return event.defaultPrevented;
};

describe('setupPage', () => {
  it('marks the platform and whether the page runs in the shell', () => {
    teardown = setupPage(document);
    expect(document.documentElement.classList.contains('platform-linux')).toBe(true);
    expect(document.documentElement.classList.contains('native')).toBe(false);
    teardown();
    useBridge();
    teardown = setupPage(document);
    expect(document.documentElement.classList.contains('native')).toBe(true);
  });

  it('blocks the web view keys for zoom, print, find, source and hard reload only', () => {
    teardown = setupPage(document);
    const cases = [
      [{ key: '=', metaKey: true }, true],
      [{ key: '+', ctrlKey: true }, true],
      [{ key: '-', ctrlKey: true }, true],
      [{ key: '0', metaKey: true }, true],
      [{ key: 'P', metaKey: true }, true],
      [{ key: 'f', ctrlKey: true }, true],
      [{ key: 'g', ctrlKey: true }, true],
      [{ key: 'u', ctrlKey: true }, true],
      [{ key: 'F5' }, true],
      [{ key: 'F5', shiftKey: true }, true],
      [{ key: 'R', metaKey: true, shiftKey: true }, true],
      [{ key: 'r', metaKey: true }, false],
      [{ key: 'p' }, false],
      [{ key: 'a', ctrlKey: true }, false],
    ];
    for (const [init, blocked] of cases) expect(key(init), JSON.stringify(init)).toBe(blocked);
    teardown();
    teardown = () => {};
    expect(key({ key: 'p', ctrlKey: true })).toBe(false);
  });

  it('leaves Control with =, - and 0 to the application menu inside the shell on Linux', () => {
    useBridge();
    teardown = setupPage(document);
    const cases = [
      [{ key: '=', ctrlKey: true }, false],
      [{ key: '-', ctrlKey: true }, false],
      [{ key: '0', ctrlKey: true }, false],
      [{ key: '+', ctrlKey: true, shiftKey: true }, true],
      [{ key: '=', metaKey: true }, true],
      [{ key: 'f', ctrlKey: true }, true],
      [{ key: 'R', ctrlKey: true, shiftKey: true }, true],
      [{ key: 'r', ctrlKey: true }, false],
    ];
    for (const [init, blocked] of cases) expect(key(init), JSON.stringify(init)).toBe(blocked);
  });

  it('shows the edit menu only for inputs or a selection, and only in the shell', async () => {
    const standin = useBridge();
    teardown = setupPage(document);
    const input = document.createElement('input');
    const text = document.createElement('p');
    text.textContent = 'plain text';
    document.body.append(input, text);
    const rightClick = (target) => {
      const event = new MouseEvent('contextmenu', { cancelable: true, bubbles: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(rightClick(text)).toBe(true);
    expect(rightClick(input)).toBe(true);
    document.getSelection().selectAllChildren(text);
    expect(rightClick(text)).toBe(true);
    await tick();
    expect(standin.calls.filter((c) => c.kind === 'editMenu')).toHaveLength(2);
  });

  it('cancels drags, drops and pinch zoom', () => {
    teardown = setupPage(document);
    for (const type of ['dragover', 'drop', 'dragstart']) {
      const event = new Event(type, { cancelable: true, bubbles: true });
      document.body.dispatchEvent(event);
      expect(event.defaultPrevented, type).toBe(true);
    }
    const zoom = new WheelEvent('wheel', { ctrlKey: true, cancelable: true, bubbles: true });
    const scroll = new WheelEvent('wheel', { cancelable: true, bubbles: true });
    document.body.dispatchEvent(zoom);
    document.body.dispatchEvent(scroll);
    expect([zoom.defaultPrevented, scroll.defaultPrevented]).toEqual([true, false]);
  });
});
