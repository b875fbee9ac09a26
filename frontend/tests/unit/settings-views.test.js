import { describe, expect, it } from 'vitest';
import { rejectedField, writingKeyRow } from '../../src/pages/settings/pipelineChoice.js';
import { checkDetail, hasUnsavedManualEdits } from '../../src/pages/settings/proxyForm.js';
import { updateAction, updateDetail, updatePercent } from '../../src/pages/settings/updateView.js';

describe('settings views', () => {
  it('a refused pipeline save names the row it belongs under', () => {
    const saved = { transcription: 'openai' };
    const cases = [
      ['ollama address', { transcription: 'openai' }, 'invalid_ollama_url', 'ollama'],
      ['ollama model while changing engine', { transcription: 'whisper' }, 'invalid_ollama_model', 'ollama'],
      ['engine changed', { transcription: 'whisper' }, 'io_error', 'engine'],
      ['whisper code, same engine', { transcription: 'openai' }, 'whisper_unavailable', 'engine'],
      ['writer refused', { transcription: 'openai' }, 'writer_model_missing', 'provider'],
    ];
    for (const [name, input, code, field] of cases) expect(rejectedField(input, code, saved), name).toBe(field);
    // Without settings the saved engine is the cloud one.
    expect(rejectedField({ transcription: 'openai' }, 'x', null)).toBe('provider');
  });

  it('the writing key row', () => {
    const cases = [
      [{ transformProvider: 'openai' }, {}, false, null],
      [{ transformProvider: 'openai' }, {}, true, 'openai_writing'],
      [{ transformProvider: 'openai' }, { openai_writing: true }, false, 'openai_writing'],
      [{ transformProvider: 'openai', transcription: 'whisper' }, {}, false, 'openai'],
      [{ transformProvider: 'claude' }, { openai_writing: true }, true, null],
    ];
    for (const [settings, keys, asked, row] of cases) expect(writingKeyRow(settings, keys, asked)).toBe(row);
  });

  it('unsaved manual edits', () => {
    const saved = { mode: 'manual', url: 'http://p:1', username: 'ada', bypass: '' };
    const form = { mode: 'manual', url: 'http://p:1', username: 'ada', password: '', bypass: '' };
    const cases = [
      ['as saved', form, false],
      ['blanks around', { ...form, url: ' http://p:1 ', username: 'ada ' }, false],
      ['other address', { ...form, url: 'http://p:2' }, true],
      ['a password typed', { ...form, password: 'x' }, true],
      ['a bypass typed', { ...form, bypass: '*.corp' }, true],
      ['another mode shown', { ...form, mode: 'system', url: 'x' }, false],
    ];
    for (const [name, shown, dirty] of cases) expect(hasUnsavedManualEdits(shown, saved), name).toBe(dirty);
    expect(hasUnsavedManualEdits(form, { ...saved, mode: 'system' })).toBe(true);
  });

  it('connection test details', () => {
    expect(checkDetail({ ok: true, via: 'p:1' })).toBe('Reached through p:1');
    expect(checkDetail({ ok: true, via: null })).toBe('Reached directly');
    expect(checkDetail({ ok: false, error: 'timed out' })).toBe('Timed out');
    expect(checkDetail({ ok: false, error: null })).toBe('Failed');
  });

  it('update percent, action and the checked line', () => {
    expect(updatePercent({ received: 5, total: 0 })).toBe(0);
    expect(updatePercent({ received: 1_999_000, total: 2_000_000 })).toBe(100);
    expect(updatePercent({ received: 3_000, total: 2_000 })).toBe(100);
    expect(updateAction({ state: 'failed', version: null })).toBe('check');
    expect(updateAction({ state: 'failed', version: '2.0.0' })).toBe('download');
    expect(updateAction(null)).toBe('check');

    const now = new Date(2026, 2, 10, 15, 0);
    const today = updateDetail({ version: '1.0.0' }, null, new Date(2026, 2, 10, 9, 5), now);
    expect(today).toMatch(/^Tolvarin 1\.0\.0 · checked today at 0?9.05/);
    const earlier = updateDetail(null, { current: '0.9.0' }, new Date(2026, 2, 7, 9, 5), now);
    // Day and short month in the user's locale.
    expect(earlier).toMatch(/^Tolvarin 0\.9\.0 · checked (7 Mar|Mar 7) at /);
    expect(updateDetail(null, null, null, now)).toBe('Tolvarin');
  });
});
