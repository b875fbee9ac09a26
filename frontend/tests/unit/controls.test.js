import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Icon from '../../src/lib/controls/Icon.svelte';
import Toast from '../../src/lib/controls/Toast.svelte';
import WindowControls from '../../src/lib/controls/WindowControls.svelte';
import { toast } from '../../src/lib/controls/toast.svelte.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

afterEach(() => {
  toast.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeBridge();
});

describe('toast', () => {
  it('keeps a notice for its time, an action notice at least 6 s, and restarts on a new one', () => {
    vi.useFakeTimers();
    const cases = [
      { name: 'default time', show: ['Saved'], gone: 4000 },
      { name: 'action with a short time', show: ['Moved to Trash', 2000, { label: 'Undo', run: () => {} }], gone: 6000 },
      { name: 'action with a long time', show: ['Moved', 9000, { label: 'Undo', run: () => {} }], gone: 9000 },
    ];
    for (const c of cases) {
      toast.show(...c.show);
      vi.advanceTimersByTime(c.gone - 1);
      expect(toast.text, c.name).toBe(c.show[0]);
      vi.advanceTimersByTime(1);
      expect(toast.text, c.name).toBeNull();
    }
    toast.show('first', 4000);
    vi.advanceTimersByTime(3000);
    toast.show('second', 4000);
    vi.advanceTimersByTime(3000);
    expect(toast.text).toBe('second');
  });

  it('runs the action after clearing the notice', async () => {
    const run = vi.fn(() => expect(toast.text).toBeNull());
    render(Toast);
    const region = document.getElementById('toast');
    expect(region.hidden).toBe(true);
    toast.show('Recording moved to Trash', 2000, { label: 'Undo', run });
    await tick();
    expect(region.hidden).toBe(false);
    expect(region.getAttribute('role')).toBe('status');
    await fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(run).toHaveBeenCalledOnce();
    expect(region.hidden).toBe(true);
  });
});

describe('Icon', () => {
  it('draws known names and nothing for an unknown one', () => {
    const { container } = render(Icon, { name: 'more', size: 24 });
    expect(container.querySelectorAll('circle')).toHaveLength(3);
    expect(container.querySelector('svg').getAttribute('width')).toBe('24');
    const unknown = render(Icon, { name: 'no-such-icon' });
    expect(unknown.container.querySelector('svg').children).toHaveLength(0);
  });
});

describe('WindowControls', () => {
  it('draws nothing on Linux', () => {
    useBridge();
    const { container } = render(WindowControls);
    expect(container.querySelector('button')).toBeNull();
  });

  it('draws the caption buttons on Windows in the shell and follows the maximised state', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    const standin = useBridge({ maximized: true });
    render(WindowControls);
    await tick();
    await tick();
    const maximize = document.getElementById('window-maximize');
    expect([maximize.getAttribute('aria-label'), maximize.title]).toEqual(['Restore', 'Restore down']);
    expect(document.getElementById('window-close').tabIndex).toBe(-1);
    await fireEvent.click(maximize);
    window.dispatchEvent(new Event('resize'));
    await tick();
    await tick();
    expect([maximize.getAttribute('aria-label'), maximize.title]).toEqual(['Maximize', 'Maximize']);
    await fireEvent.click(document.getElementById('window-close'));
    await tick();
    expect(standin.calls.filter((c) => c.kind === 'window').map((c) => c.op)).toEqual([
      'isMaximized',
      'toggleMaximize',
      'isMaximized',
      'close',
    ]);
  });
});
