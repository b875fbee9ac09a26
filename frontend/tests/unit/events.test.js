import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  listenAppError,
  listenImportOffer,
  listenRecordingStatus,
  listenSettingsTab,
  normalizeSettingsTab,
} from '../../src/lib/api/index.js';
import { removeBridge, tick, useBridge } from './bridge-env.js';

afterEach(removeBridge);

describe('event listeners', () => {
  it('deliver payloads until unlistened; unlistening twice is harmless', async () => {
    const standin = useBridge();
    const seen = vi.fn();
    const unlisten = await listenRecordingStatus(seen);
    standin.emit('recording-status', { recording: true, project: 'P' });
    unlisten();
    unlisten();
    standin.emit('recording-status', { recording: false });
    await tick();
    expect(seen.mock.calls).toEqual([[{ recording: true, project: 'P' }]]);
  });

  it('receive events sent before the page listened', async () => {
    const standin = useBridge();
    standin.emit('import-offer', null);
    const seen = vi.fn();
    await listenImportOffer(seen);
    await tick();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(seen.mock.calls[0]).toEqual([]);
  });

  it('pass app errors through toAppError and drop unknown settings tabs', async () => {
    const standin = useBridge();
    const errors = vi.fn();
    const tabs = vi.fn();
    await listenAppError(errors);
    await listenSettingsTab(tabs);
    standin.emit('app-error', 'mic vanished');
    for (const payload of ['keys', 'network', 'nonsense', null]) standin.emit('settings-tab', payload);
    expect(errors.mock.calls).toEqual([[{ code: 'unknown', message: 'mic vanished' }]]);
    expect(tabs.mock.calls).toEqual([['models'], ['network']]);
  });

  it('normalise settings tabs', () => {
    const cases = [
      ['general', 'general'],
      ['keys', 'models'],
      ['about', 'about'],
      ['Keys', undefined],
      ['', undefined],
      [undefined, undefined],
    ];
    for (const [input, expected] of cases) expect(normalizeSettingsTab(input), String(input)).toBe(expected);
  });
});
