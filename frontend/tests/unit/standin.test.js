import { afterEach, describe, expect, it } from 'vitest';
import { removeBridge, tick, useBridge } from './bridge-env.js';

// The page tests lean on these behaviours of the stand-in; a fault here would
// make a page test pass or fail for the wrong reason.
describe('bridge stand-in', () => {
  afterEach(removeBridge);

  it('answers by arguments, first matching case first', async () => {
    useBridge({
      answers: {
        search: {
          cases: [
            { when: { query: 'a', limit: 100 }, answer: { data: ['a'] } },
            { when: { query: 'b' }, answer: { error: { code: 'io_error', message: 'no' } } },
          ],
          otherwise: { data: [] },
        },
      },
    });
    const bridge = window.__TOLVARIN__;
    await expect(bridge.invoke('search', { query: 'a', limit: 100 })).resolves.toEqual(['a']);
    await expect(bridge.invoke('search', { query: 'b', limit: 100 })).rejects.toEqual({ code: 'io_error', message: 'no' });
    await expect(bridge.invoke('search', { query: 'c' })).resolves.toEqual([]);
    await expect(bridge.invoke('nothing', {})).rejects.toBe('command nothing not found');
  });

  it('holds answers and releases them out of order', async () => {
    const standin = useBridge({ answers: { list_recordings: { held: true } } });
    const bridge = window.__TOLVARIN__;
    const order = [];
    const first = bridge.invoke('list_recordings', { project: 'A' }).then((v) => order.push(['A', v]));
    const second = bridge.invoke('list_recordings', { project: 'B' }).then((v) => order.push(['B', v]));
    await tick();
    expect(standin.held('list_recordings')).toEqual([{ project: 'A' }, { project: 'B' }]);
    standin.release('list_recordings', { index: 1, answer: { data: 2 } });
    await second;
    standin.release('list_recordings', { answer: { data: 1 } });
    await first;
    expect(order).toEqual([
      ['B', 2],
      ['A', 1],
    ]);
    expect(standin.held('list_recordings')).toEqual([]);
    expect(() => standin.release('list_recordings')).toThrow(/no held call/);
  });

  it('lets a test change dialog, menu and clipboard answers', async () => {
    const standin = useBridge();
    const bridge = window.__TOLVARIN__;
    await expect(bridge.openDialog({})).resolves.toBeNull();
    standin.setDialog({ data: ['/tmp/a.wav'] });
    await expect(bridge.openDialog({ multiple: true })).resolves.toEqual(['/tmp/a.wav']);
    standin.setMenuChoice('rename');
    await expect(bridge.popupMenu([{ id: 'rename' }], { x: 1, y: 2 })).resolves.toBe('rename');
    standin.setClipboard({ fault: 'denied' });
    await expect(bridge.clipboard.writeText('x')).rejects.toThrow('denied');
    standin.answer('ping', (args) => ({ data: args.n + 1 }));
    await expect(bridge.invoke('ping', { n: 1 })).resolves.toBe(2);
    expect(standin.invocations('ping')).toEqual([{ n: 1 }]);
  });

  it('points asset addresses at the test server when given one', () => {
    useBridge({ assetBase: 'http://127.0.0.1:9/standin-asset/' });
    expect(window.__TOLVARIN__.assetUrl('/lib/a b.png')).toBe('http://127.0.0.1:9/standin-asset/%2Flib%2Fa%20b.png');
  });
});
