import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { settings, settingsOpener } from './settings-answers.js';
import { emit, eventually, invocations, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const openSettings = settingsOpener(suite, 1500);
const MB = 1_000_000;
const model = (state, over = {}) => ({ available: true, state, size: 150 * MB, received: state === 'ready' ? 150 * MB : 0, ...over });
const progress = (state, received, total = 150 * MB, error = null) => ({
  state,
  received,
  total,
  errorCode: error?.code ?? null,
  errorMessage: error?.message ?? null,
});
const text = async (page, selector) => (await page.textContent(selector))?.trim();
const rowNote = (page, control) => text(page, `.setting-row:has(${control}) .row-note`);
const count = (page, selector) => page.$$eval(selector, (all) => all.length);

// The pipeline save answers with the saved settings merged with what was sent.
async function pipelineSavesMerge(page, base = {}) {
  await page.evaluate((saved) => {
    window.__standin__.answer('set_pipeline_settings', (args) => ({ data: { ...saved, ...args.input } }));
  }, settings(base));
}

async function choose(page, select, option) {
  await page.click(select);
  await page.getByRole('option', { name: option, exact: true }).click();
}

describe('settings: transcription tab', () => {
  it('choosing the local engine without its model opens the prompt; the download saves the choice', async () => {
    const { page } = await openSettings('models', {
      whisper_status: { data: model('missing') },
      download_whisper_model: { held: true },
    });
    await pipelineSavesMerge(page);
    assert.equal(await count(page, '#download-model'), 0);
    await choose(page, '#engine', 'Local whisper.cpp (on this computer)');
    await page.waitForSelector('#download-model');
    assert.equal(await text(page, '#engine'), 'OpenAI gpt-transcribe (cloud)');
    assert.equal(await text(page, '#model-prompt-text'), 'Downloads an AI model (150 MB) so transcription runs on this computer.');
    assert.equal(await text(page, '#download-model'), 'Download');
    assert.equal(await text(page, '#cancel-model'), 'Not now');
    assert.deepEqual(await invocations(page, 'set_pipeline_settings'), []);

    await page.click('#download-model');
    await eventually(() => text(page, '#download-model'), 'Downloading…');
    // A second press while downloading sends nothing.
    await page.click('#download-model', { force: true });
    assert.equal((await invocations(page, 'download_whisper_model')).length, 1);

    // The live text moves in quarters; the bar follows every event.
    const steps = [
      [20 * MB, '13 % · 20 of 150 MB', 0],
      [40 * MB, '26 % · 40 of 150 MB', 'Model download 25 %'],
      [80 * MB, '53 % · 80 of 150 MB', 'Model download 50 %'],
    ];
    for (const [received, shown, live] of steps) {
      await emit(page, 'whisper-download', progress('downloading', received));
      await eventually(() => text(page, '.progress-text'), shown);
      assert.equal(await page.getAttribute('#model-progress', 'value'), String(received));
      assert.equal(await page.getAttribute('#model-progress', 'max'), String(150 * MB));
      const lives = await page.$$eval('.model-prompt [aria-live]', (all) => all.map((e) => e.textContent));
      assert.deepEqual(lives, live ? [live] : []);
    }

    await emit(page, 'whisper-download', progress('ready', 150 * MB));
    await eventually(() => invocations(page, 'set_pipeline_settings'), [
      { input: { transcription: 'whisper', transformProvider: 'claude', ollamaBaseUrl: 'http://localhost:11434', ollamaModel: 'llama3.2' } },
    ]);
    await page.evaluate(() => window.__standin__.release('download_whisper_model', { answer: { data: { available: true, state: 'ready', size: 150000000, received: 150000000 } } }));
    await eventually(() => rowNote(page, '#engine'), 'Model ready (150 MB): transcription stays on this computer');
    assert.equal(await count(page, '#download-model'), 0);
    assert.equal(await text(page, '#engine'), 'Local whisper.cpp (on this computer)');
    // Only one save, though both the event and the command said "ready".
    assert.equal((await invocations(page, 'set_pipeline_settings')).length, 1);
  });

  it('"Not now" drops the wish: a later ready saves nothing', async () => {
    const { page } = await openSettings('models', { whisper_status: { data: model('missing') } });
    await pipelineSavesMerge(page);
    await choose(page, '#engine', 'Local whisper.cpp (on this computer)');
    await page.click('#cancel-model');
    await eventually(() => count(page, '.model-prompt'), 0);
    await emit(page, 'whisper-download', progress('ready', 150 * MB));
    await page.waitForTimeout(100);
    assert.deepEqual(await invocations(page, 'set_pipeline_settings'), []);
  });

  it('a busy download is not shown; a failed one shows its message and "Try again"', async () => {
    const { page } = await openSettings('models', {
      get_settings: { data: settings({ transcription: 'whisper' }) },
      whisper_status: { data: model('downloading', { received: 30 * MB }) },
      download_whisper_model: { error: { code: 'model_download_busy', message: 'A model download is already running.' } },
    });
    // Reopened during a download: the prompt shows by itself, without "Not now".
    assert.equal(await text(page, '.progress-text'), '20 % · 30 of 150 MB');
    assert.equal(await count(page, '#cancel-model'), 0);
    assert.equal(await rowNote(page, '#engine'), 'A new model is available: download it below.');

    await emit(page, 'whisper-download', progress('failed', 60 * MB, 150 * MB, { code: 'network', message: 'The connection was reset at 40 %.' }));
    await eventually(() => text(page, '.model-prompt [role=alert]'), 'The connection was reset at 40 %.');
    assert.equal(await text(page, '#download-model'), 'Try again');
    assert.equal(await count(page, '#model-progress'), 0);

    await page.click('#download-model');
    await eventually(async () => (await invocations(page, 'download_whisper_model')).length, 1);
    await page.waitForTimeout(100);
    assert.equal(await count(page, '.model-prompt [role=alert]'), 0);
    // Sizes never read below 1 MB.
    assert.equal(await text(page, '.progress-text'), '0 % · 1 of 150 MB');
    await emit(page, 'whisper-download', progress('downloading', 75 * MB));
    await eventually(() => text(page, '.progress-text'), '50 % · 75 of 150 MB');

    await page.evaluate(() =>
      window.__standin__.answer('download_whisper_model', { error: { code: 'download_failed', message: 'The model server answered 503.' } }),
    );
    await emit(page, 'whisper-download', progress('failed', 75 * MB, 150 * MB, { code: 'x', message: 'Stopped.' }));
    await eventually(() => text(page, '#download-model'), 'Try again');
    await page.click('#download-model');
    await eventually(() => text(page, '.model-prompt [role=alert]'), 'The model server answered 503.');
  });

  it('engine notes and the local options follow the model status', async () => {
    const cases = [
      { name: 'no local engine in this build', whisper: { data: { available: false, state: 'missing', size: 0, received: 0 } }, note: 'Local transcription is not included in this build.', disabled: true },
      { name: 'status unreadable', whisper: { error: { code: 'io_error', message: 'x' } }, note: 'Could not check the local model', disabled: true },
      { name: 'status pending', whisper: { held: true }, note: 'Checking local transcription…', disabled: true },
      { name: 'cloud with a model', whisper: { data: model('ready') }, note: null, disabled: false },
    ];
    for (const c of cases) {
      const { page } = await openSettings(
        'models',
        { whisper_status: c.whisper, writer_status: { data: { available: false, state: 'missing', size: 0, received: 0 } } },
        { ready: false },
      );
      await page.waitForSelector('#engine');
      await page.waitForTimeout(100);
      assert.equal(await count(page, '.setting-row:has(#engine) .row-note'), c.note === null ? 0 : 1, c.name);
      if (c.note !== null) assert.equal(await rowNote(page, '#engine'), c.note, c.name);
      await page.click('#engine');
      const local = page.getByRole('option', { name: 'Local whisper.cpp (on this computer)' });
      assert.equal((await local.getAttribute('data-disabled')) !== null, c.disabled, c.name);
      await page.keyboard.press('Escape');
      await page.click('#provider');
      const qwen = page.getByRole('option', { name: 'Qwen3.5 2B (on this computer)' });
      assert.notEqual(await qwen.getAttribute('data-disabled'), null, c.name);
      await page.keyboard.press('Escape');
      await suite.closeAll();
    }
  });

  it('saves run one at a time, each with the newest values when its turn comes', async () => {
    const { page } = await openSettings('models', {
      whisper_status: { data: model('missing') },
      writer_status: { data: model('missing', { size: 1_900 * MB }) },
      set_pipeline_settings: { held: true },
    });
    await choose(page, '#engine', 'Local whisper.cpp (on this computer)');
    await choose(page, '#provider', 'Qwen3.5 2B (on this computer)');
    await page.waitForSelector('#download-writer');
    assert.equal(await text(page, '#writer-prompt-text'), 'Downloads an AI model (1.9 GB) so writing runs on this computer.');
    assert.equal(await text(page, '#cancel-writer'), 'Not now');
    // Both downloads finish at once: two saves, the second queued.
    await emit(page, 'whisper-download', progress('ready', 150 * MB));
    await emit(page, 'writer-download', progress('ready', 1_900 * MB));
    await eventually(async () => (await page.evaluate(() => window.__standin__.held('set_pipeline_settings'))).length, 1);
    assert.equal(await page.isDisabled('#engine'), true);
    assert.equal(await page.isDisabled('#provider'), true);
    await page.evaluate(() =>
      window.__standin__.release('set_pipeline_settings', {
        answer: (args) => ({ data: { root: '/home/ada/Documents/Tolvarin', transformProvider: 'claude', ...args.input } }),
      }),
    );
    await eventually(async () => (await page.evaluate(() => window.__standin__.held('set_pipeline_settings'))).length, 1);
    const sent = (await invocations(page, 'set_pipeline_settings')).map((args) => [args.input.transcription, args.input.transformProvider]);
    assert.deepEqual(sent, [['whisper', 'claude'], ['whisper', 'local']]);
    await page.evaluate(() =>
      window.__standin__.release('set_pipeline_settings', { answer: (args) => ({ data: { root: '/r', ...args.input } }) }),
    );
    await eventually(() => page.isDisabled('#provider'), false);
    assert.equal(await text(page, '#provider'), 'Qwen3.5 2B (on this computer)');
  });

  it('a refused save shows under the row it names; Ollama rows stay for a refused address', async () => {
    const refusals = {
      cases: [
        { when: { input: { ollamaBaseUrl: 'ftp://ollama' } }, answer: { error: { code: 'invalid_ollama_url', message: 'The Ollama address must start with http:// or https://.' } } },
        { when: { input: { transcription: 'whisper' } }, answer: { error: { code: 'whisper_model_missing', message: 'The local model is not downloaded.' } } },
        { when: { input: { transformProvider: 'claude_code' } }, answer: { error: { code: 'writer_unavailable', message: 'The claude tool is not installed.' } } },
      ],
      otherwise: { error: { code: 'invalid_ollama_url', message: 'The Ollama address must start with http:// or https://.' } },
    };
    const { page } = await openSettings('models', { whisper_status: { data: model('ready') }, set_pipeline_settings: refusals });

    await choose(page, '#provider', 'Claude Code (logged-in CLI)');
    await eventually(() => rowNote(page, '#provider'), 'The claude tool is not installed.');
    assert.equal(await text(page, '#provider'), 'Claude (Anthropic)');

    await choose(page, '#engine', 'Local whisper.cpp (on this computer)');
    await eventually(() => rowNote(page, '#engine'), 'The local model is not downloaded.');
    assert.equal(await text(page, '#engine'), 'OpenAI gpt-transcribe (cloud)');

    // Choosing Ollama sends the fields as they are; refused, the rows stay.
    await choose(page, '#provider', 'Ollama (local server)');
    await page.waitForSelector('#ollama-url');
    assert.deepEqual((await invocations(page, 'set_pipeline_settings')).at(-1).input, {
      transcription: 'openai', transformProvider: 'ollama', ollamaBaseUrl: 'http://localhost:11434', ollamaModel: 'llama3.2',
    });
    assert.equal(await text(page, '.setting-row:has(#ollama-url) [role=alert]'), 'The Ollama address must start with http:// or https://.');
    assert.equal(await text(page, '#provider'), 'Claude (Anthropic)');
    assert.equal(await count(page, '.setting-row:has(#ollama-model) .row-note'), 0);

    await page.fill('#ollama-url', 'http://10.1.2.3:11434');
    assert.equal(await rowNote(page, '#ollama-model'), 'Transcripts are sent unencrypted to 10.1.2.3.');
    await page.fill('#ollama-url', 'http://127.0.0.1:11434');
    assert.equal(await count(page, '.setting-row:has(#ollama-model) .row-note'), 0);
    await pipelineSavesMerge(page);
    await page.fill('#ollama-url', 'https://gpu.lan:11434');
    await page.fill('#ollama-model', 'qwen3:8b');
    await page.click('#save-ollama');
    await eventually(async () => (await invocations(page, 'set_pipeline_settings')).at(-1).input, {
      transcription: 'openai', transformProvider: 'ollama', ollamaBaseUrl: 'https://gpu.lan:11434', ollamaModel: 'qwen3:8b',
    });
    await eventually(() => text(page, '#provider'), 'Ollama (local server)');
    assert.equal(await count(page, '[role=alert]'), 0);
    assert.equal(await page.inputValue('#ollama-model'), 'qwen3:8b');
  });

  it('API keys: Save needs text, the input empties, the key shows nowhere, Clear takes two presses', async () => {
    const { page } = await openSettings('models');
    const seen = [];
    page.on('console', (message) => seen.push(message.text()));
    await page.evaluate(() => {
      window.__standin__.answer('set_api_key', (args) =>
        args.key.includes(' ')
          ? { error: { code: 'invalid_api_key', message: 'An API key has no blanks inside.' } }
          : { data: { openai: args.provider === 'openai', anthropic: args.provider === 'anthropic', openai_writing: false } },
      );
      window.__standin__.answer('clear_api_key', () => ({ data: { openai: false, anthropic: false, openai_writing: false } }));
    });
    const note = await rowNote(page, '#key-openai');
    assert.match(note, /^Not set · For transcription\s+Create a key at platform\.openai\.com$/);
    assert.equal(await page.getAttribute('#key-openai', 'type'), 'password');
    assert.equal(await page.getAttribute('#key-openai', 'placeholder'), 'Paste key');
    const save = '.setting-row:has(#key-openai) button[type=submit]';
    assert.equal(await page.isDisabled(save), true);

    await page.fill('#key-openai', 'sk-has blank');
    await page.click(save);
    await eventually(() => text(page, '.banner'), 'An API key has no blanks inside.');
    assert.equal(await page.inputValue('#key-openai'), 'sk-has blank');

    const secret = 'sk-proj-Zq81secretKEYvalue';
    await page.fill('#key-openai', secret);
    await page.press('#key-openai', 'Enter');
    await eventually(() => text(page, '#toast'), 'Key saved');
    assert.equal(await page.inputValue('#key-openai'), '');
    assert.deepEqual((await invocations(page, 'set_api_key')).at(-1), { provider: 'openai', key: secret });
    assert.match(await rowNote(page, '#key-openai'), /^Saved on this computer · For transcription\s+Manage keys at platform\.openai\.com$/);
    assert.equal(await page.getAttribute('#key-openai', 'placeholder'), 'Replace key');
    const where = await page.evaluate(() => ({
      text: document.body.innerText,
      html: document.documentElement.outerHTML,
      local: JSON.stringify({ ...localStorage }),
      session: JSON.stringify({ ...sessionStorage }),
      inputs: [...document.querySelectorAll('input')].map((i) => i.value).join(' '),
    }));
    for (const [place, value] of Object.entries(where)) assert.equal(value.includes(secret), false, place);
    assert.equal(seen.some((line) => line.includes(secret)), false);

    await page.click('#create-key-openai');
    await eventually(() => invocations(page, 'open_link'), [{ link: 'openai-keys' }]);

    // Armed, the key says more without moving the field or Save.
    const places = () =>
      page.$eval('#key-openai', (input) =>
        [input, ...input.form.querySelectorAll('button')].map((el) => {
          const box = el.getBoundingClientRect();
          return [Math.round(box.left), Math.round(box.right)];
        }),
      );
    const unarmed = await places();
    await page.click('#clear-key-openai');
    assert.equal(await text(page, '#clear-key-openai'), 'Confirm clear');
    assert.deepEqual(await places(), unarmed);
    await page.fill('#key-openai', 'x');
    assert.equal(await text(page, '#clear-key-openai'), 'Clear');
    await page.fill('#key-openai', '');
    await page.click('#clear-key-openai');
    await page.click('#clear-key-openai');
    await eventually(() => invocations(page, 'clear_api_key'), [{ provider: 'openai' }]);
    await eventually(() => count(page, '#clear-key-openai'), 0);
  });

  it('a key behind a locked keyring says so, and Save and Clear work whatever the status could tell', async () => {
    const lockedNote = /^Saved in your keyring, which is locked: it asks for its password when the key is needed · For transcription/;
    const { page } = await openSettings('models', {
      get_settings: { data: settings({ transformProvider: 'claude' }) },
      api_key_status: { data: { openai: true, anthropic: false, openai_writing: false, locked: ['openai'] } },
    });
    await page.evaluate(() => {
      window.__standin__.answer('set_api_key', (args) => ({
        data: { openai: true, anthropic: args.provider === 'anthropic', openai_writing: false, locked: ['openai'] },
      }));
      window.__standin__.answer('clear_api_key', () => ({ data: { openai: false, anthropic: false, openai_writing: false, locked: [] } }));
    });
    await eventually(async () => lockedNote.test(await rowNote(page, '#key-openai')), true);
    assert.match(await rowNote(page, '#key-anthropic'), /^Not set · /);
    assert.equal(await page.getAttribute('#key-openai', 'placeholder'), 'Replace key');
    await page.fill('#key-anthropic', 'sk-ant-typed-by-the-user');
    await page.press('#key-anthropic', 'Enter');
    await eventually(() => invocations(page, 'set_api_key'), [{ provider: 'anthropic', key: 'sk-ant-typed-by-the-user' }]);
    await eventually(async () => (await rowNote(page, '#key-anthropic')).startsWith('Saved on this computer · '), true);
    assert.match(await rowNote(page, '#key-openai'), lockedNote);
    await page.click('#clear-key-openai');
    await page.click('#clear-key-openai');
    await eventually(() => invocations(page, 'clear_api_key'), [{ provider: 'openai' }]);
    await eventually(async () => (await rowNote(page, '#key-openai')).startsWith('Not set · '), true);
    await suite.closeAll();

    // The status cannot be read at all, and the settings answer after it:
    // each row says why, and a key is still saved with Enter.
    const failed = 'Could not read or save the API key file (corrupt)';
    const second = await openSettings(
      'models',
      {
        get_settings: { held: true },
        api_key_status: { error: { code: 'key_store_error', message: failed } },
      },
      { ready: false },
    );
    await eventually(async () => (await invocations(second.page, 'api_key_status')).length, 1);
    await second.page.evaluate((saved) => window.__standin__.release('get_settings', { answer: { data: saved } }), settings());
    await second.page.waitForSelector('html[data-ready]');
    await eventually(async () => (await rowNote(second.page, '#key-openai')).startsWith(`${failed} · `), true);
    await second.page.evaluate(() => {
      window.__standin__.answer('set_api_key', () => ({ data: { openai: true, anthropic: false, openai_writing: false, locked: [] } }));
    });
    await second.page.fill('#key-openai', 'sk-saved-over-a-broken-file');
    await second.page.press('#key-openai', 'Enter');
    await eventually(() => invocations(second.page, 'set_api_key'), [{ provider: 'openai', key: 'sk-saved-over-a-broken-file' }]);
    await eventually(async () => (await rowNote(second.page, '#key-openai')).startsWith('Saved on this computer · '), true);
    assert.equal(await count(second.page, '.banner'), 0);
  });

  it('a row says how to go on after a dismissed unlock, and which store could not be read', async () => {
    const { page } = await openSettings('models', {
      get_settings: { data: settings({ transformProvider: 'claude' }) },
      api_key_status: {
        data: {
          openai: true,
          anthropic: false,
          openai_writing: false,
          locked: ['openai'],
          unlockDismissed: true,
          unreadable: [{ provider: 'anthropic', source: 'keyring' }],
        },
      },
    });
    await eventually(
      async () => (await rowNote(page, '#key-openai')).startsWith('Saved in your keyring, which stays locked: unlock the keyring, or paste the key again · '),
      true,
    );
    assert.match(await rowNote(page, '#key-anthropic'), /^Your keyring did not answer, so whether this key is saved is not known\. Try again in a moment · /);
    await suite.closeAll();

    // keys.json is damaged while the keyring holds the OpenAI key: that key
    // is saved and can be cleared, the other row says what is wrong, and a
    // key saved there shows as saved.
    const second = await openSettings('models', {
      get_settings: { data: settings({ transformProvider: 'claude' }) },
      api_key_status: {
        data: { openai: true, anthropic: false, openai_writing: false, locked: [], unlockDismissed: false, unreadable: [{ provider: 'anthropic', source: 'file' }] },
      },
    });
    await second.page.evaluate(() => {
      window.__standin__.answer('set_api_key', () => ({
        data: { openai: true, anthropic: true, openai_writing: false, locked: [], unlockDismissed: false, unreadable: [] },
      }));
    });
    await eventually(async () => (await rowNote(second.page, '#key-openai')).startsWith('Saved on this computer · '), true);
    assert.equal(await count(second.page, '#clear-key-openai'), 1);
    assert.match(await rowNote(second.page, '#key-anthropic'), /^Could not be read: keys\.json is damaged or cannot be opened\. Paste the key again to save it anew · /);
    await second.page.fill('#key-anthropic', 'sk-ant-saved-again');
    await second.page.press('#key-anthropic', 'Enter');
    await eventually(() => invocations(second.page, 'set_api_key'), [{ provider: 'anthropic', key: 'sk-ant-saved-again' }]);
    await eventually(async () => (await rowNote(second.page, '#key-anthropic')).startsWith('Saved on this computer · '), true);
    assert.equal(await count(second.page, '.banner'), 0);
  });

  it('the writing key rows follow the writer and the transcription engine', async () => {
    const cases = [
      { name: 'Claude writes', settings: { transformProvider: 'claude' }, keys: {}, rows: ['key-openai', 'key-anthropic'] },
      { name: 'OpenAI writes, cloud, no writing key', settings: { transformProvider: 'openai' }, keys: {}, rows: ['key-openai'], separate: true },
      { name: 'OpenAI writes, cloud, writing key', settings: { transformProvider: 'openai' }, keys: { openai_writing: true }, rows: ['key-openai', 'key-openai_writing'] },
      { name: 'OpenAI writes, local transcription', settings: { transformProvider: 'openai', transcription: 'whisper' }, keys: {}, rows: ['key-openai'] },
      { name: 'Ollama writes, local transcription', settings: { transformProvider: 'ollama', transcription: 'whisper' }, keys: {}, rows: [] },
    ];
    for (const c of cases) {
      const { page } = await openSettings('models', {
        get_settings: { data: settings(c.settings) },
        api_key_status: { data: { openai: false, anthropic: false, openai_writing: false, ...c.keys } },
        whisper_status: { data: model('ready') },
      });
      assert.deepEqual(await page.$$eval('#pane-models input[type=password]', (all) => all.map((i) => i.id)), c.rows, c.name);
      assert.equal(await count(page, '#separate-key'), c.separate ? 1 : 0, c.name);
      await suite.closeAll();
    }

    const { page } = await openSettings('models', { get_settings: { data: settings({ transformProvider: 'openai' }) } });
    assert.match(await rowNote(page, '#key-openai'), /For transcription and writing/);
    assert.equal(await text(page, '.setting-row:has(#provider) .row-note'), 'Uses the OpenAI key above. Use a different key for writing');
    await page.click('#separate-key');
    await page.waitForSelector('#key-openai_writing');
    assert.equal(await text(page, '.setting-row:has(#key-openai_writing) .row-label'), 'OpenAI writing key');
    assert.match(await rowNote(page, '#key-openai_writing'), /^Not set · For writing only; until you save one, writing uses the key above/);
    await page.click('#cancel-key-openai_writing');
    await eventually(() => count(page, '#key-openai_writing'), 0);
    assert.equal(await count(page, '#separate-key'), 1);
  });

  it('language and screenshot choices save at once; failures show under their rows', async () => {
    const { page } = await openSettings('models', {
      languages: { data: [{ code: 'de', name: 'German' }, { code: 'en', name: 'English' }] },
      get_settings: { data: settings({ language: 'de' }) },
      set_language: { cases: [{ when: { language: 'en' }, answer: { error: { code: 'invalid_language', message: 'That language is not known.' } } }], otherwise: { data: settings({ language: 'auto' }) } },
      set_screenshot_prefs: { cases: [{ when: { links: 'path' }, answer: { error: { code: 'io_error', message: 'The settings file is read-only.' } } }], otherwise: { data: settings({ screenshotPlacement: 'end' }) } },
    });
    assert.equal(await text(page, '#language'), 'German');
    await page.click('#language');
    assert.deepEqual(await page.$$eval('[role=option]', (all) => all.map((o) => o.textContent.trim())), ['Detect automatically', 'German', 'English']);
    await page.getByRole('option', { name: 'English' }).click();
    await eventually(() => rowNote(page, '#language'), 'That language is not known.');
    await choose(page, '#language', 'Detect automatically');
    await eventually(() => invocations(page, 'set_language'), [{ language: 'en' }, { language: 'auto' }]);
    await eventually(() => count(page, '.setting-row:has(#language) .row-note'), 0);

    await choose(page, '#shot-placement', 'At the end');
    await eventually(() => invocations(page, 'set_screenshot_prefs'), [{ placement: 'end', links: 'name' }]);
    await eventually(() => text(page, '#shot-placement'), 'At the end');
    await choose(page, '#shot-links', 'Full file path');
    await eventually(() => rowNote(page, '#shot-placement'), 'The settings file is read-only.');
    assert.deepEqual((await invocations(page, 'set_screenshot_prefs')).at(-1), { placement: 'end', links: 'path' });
  });
});
