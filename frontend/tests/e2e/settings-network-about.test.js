import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { settings, settingsOpener } from './settings-answers.js';
import { emit, eventually, invocations, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const openSettings = settingsOpener(suite, 1300);
const text = async (page, selector) => (await page.textContent(selector))?.trim().replace(/\s+/g, ' ');
const count = (page, selector) => page.$$eval(selector, (all) => all.length);
const proxyStatus = (over = {}) => ({
  mode: 'system',
  systemOrigin: null,
  systemServer: null,
  systemVariable: null,
  systemBypass: [],
  systemUnsupported: null,
  passwordSet: false,
  ...over,
});
const manual = { proxyMode: 'manual', proxyUrl: 'http://proxy.corp:3128', proxyUsername: 'ada', proxyBypass: '*.corp' };

// set_proxy answers with the settings it was given, and the status follows.
async function proxySavesTake(page, passwordSet) {
  await page.evaluate((set) => {
    window.__standin__.answer('set_proxy', (args) => {
      const { mode, url, username, bypass } = args.input;
      return { data: { root: '/r', proxyMode: mode, proxyUrl: url, proxyUsername: username, proxyBypass: bypass } };
    });
    window.__standin__.answer('proxy_status', () => ({
      data: { mode: 'manual', systemOrigin: null, systemServer: null, systemVariable: null, systemBypass: [], systemUnsupported: null, passwordSet: set },
    }));
  }, passwordSet);
}

describe('settings: network tab', () => {
  it('the System note says what the proxy environment variables set', async () => {
    const cases = [
      { name: 'unknown', status: { held: true }, note: 'Checking the system proxy settings…' },
      {
        name: 'server with bypass, from the variable the core names',
        status: {
          data: proxyStatus({ systemOrigin: 'environment', systemServer: 'proxy.corp:3128', systemVariable: 'all_proxy', systemBypass: ['localhost', '.corp'] }),
        },
        note: 'Using proxy.corp:3128 from the all_proxy environment variable Not used for localhost, .corp',
      },
      {
        name: 'nothing set',
        status: { data: proxyStatus() },
        note: 'No proxy is set in the proxy environment variables, so Tolvarin connects directly',
      },
      {
        name: 'server and a script',
        status: { data: proxyStatus({ systemOrigin: 'environment', systemServer: 'proxy.corp:3128', systemUnsupported: 'script' }) },
        note: "Using proxy.corp:3128 from the proxy environment variables The system uses an automatic proxy configuration script, which Tolvarin can't read. If requests fail, choose Manual and enter the proxy's address.",
      },
      {
        name: 'auto-detect only',
        status: { data: proxyStatus({ systemUnsupported: 'autoDetect' }) },
        note: "The system is set to find a proxy automatically, which Tolvarin can't do. If you are behind a proxy, choose Manual and enter its address.",
      },
    ];
    for (const c of cases) {
      const { page } = await openSettings('network', { proxy_status: c.status }, { ready: false });
      await page.waitForSelector('#proxy-mode');
      await eventually(() => text(page, '.setting-row:has(#proxy-mode) .row-note'), c.note);
      await suite.closeAll();
    }
  });

  it('Manual saves with its own button; the password is sent once and never shown; Test waits for a save', async () => {
    const { page } = await openSettings('network', { proxy_status: { data: proxyStatus() } });
    await proxySavesTake(page, true);
    await page.click('#proxy-mode [data-value=manual]');
    await page.waitForSelector('#proxy-url');
    assert.deepEqual(await invocations(page, 'set_proxy'), []);
    assert.equal(await page.getAttribute('#proxy-url', 'placeholder'), 'http://proxy.example.com:8080');
    assert.equal(await page.getAttribute('#proxy-password', 'type'), 'password');
    // Choosing Manual is itself an unsaved edit.
    assert.equal(await page.isDisabled('#test-proxy'), true);
    assert.equal(await text(page, '.setting-row:has(#test-proxy) .row-note'), 'Save the proxy first, then test it.');
    // Without an address nothing saves, not even with Return.
    assert.equal(await page.isDisabled('#save-proxy'), true);
    await page.press('#proxy-bypass', 'Enter');
    assert.equal(await page.isDisabled('#proxy-password'), true);

    await page.fill('#proxy-url', ' http://proxy.corp:3128 ');
    await page.fill('#proxy-username', 'ada');
    await page.fill('#proxy-password', 'hunter2-secret');
    await page.fill('#proxy-bypass', '*.corp');
    await page.press('#proxy-bypass', 'Enter');
    await eventually(() => invocations(page, 'set_proxy'), [
      { input: { mode: 'manual', url: ' http://proxy.corp:3128 ', username: 'ada', password: 'hunter2-secret', bypass: '*.corp' } },
    ]);
    await eventually(() => page.inputValue('#proxy-password'), '');
    assert.equal(await page.getAttribute('#proxy-password', 'placeholder'), 'Saved; type to replace it');
    assert.equal(await page.evaluate(() => document.body.innerText.includes('hunter2-secret')), false);
    assert.equal(await page.isDisabled('#save-proxy'), true);

    // Saved: the test runs and shows each service's result in order.
    await page.evaluate(() =>
      window.__standin__.answer('test_proxy', {
        data: [
          { service: 'OpenAI', ok: true, via: 'proxy.corp:3128', error: null },
          { service: 'Anthropic', ok: true, via: null, error: null },
          { service: 'tolvarin.app', ok: false, via: null, error: 'connection refused' },
          { service: 'Updates', ok: false, via: null, error: null },
        ],
      }),
    );
    await page.click('#test-proxy');
    await page.waitForSelector('#proxy-checks');
    assert.equal(await page.getAttribute('#proxy-checks', 'aria-label'), 'Connection test');
    assert.deepEqual(await page.$$eval('#proxy-checks li', (all) => all.map((li) => li.textContent.trim().replace(/\s+/g, ' '))), [
      'OpenAI Reached through proxy.corp:3128',
      'Anthropic Reached directly',
      'tolvarin.app Connection refused',
      'Updates Failed',
    ]);

    // An edit hides nothing but holds the test back again.
    await page.fill('#proxy-password', 'new');
    assert.equal(await page.isDisabled('#test-proxy'), true);
    await page.fill('#proxy-password', '');
    await page.fill('#proxy-url', 'http://proxy.corp:3129');
    await page.click('#save-proxy');
    await eventually(async () => (await invocations(page, 'set_proxy')).at(-1).input.password, null);

    // Clear removes the saved password with an empty one.
    await page.click('#clear-proxy-password');
    await eventually(async () => (await invocations(page, 'set_proxy')).at(-1).input, {
      mode: 'manual', url: 'http://proxy.corp:3129', username: 'ada', password: '', bypass: '*.corp',
    });
  });

  it('System saves at once and keeps the manual fields; a refused Manual save keeps what was typed', async () => {
    const { page } = await openSettings('network', {
      get_settings: { data: settings(manual) },
      proxy_status: { data: proxyStatus({ mode: 'manual', passwordSet: true }) },
    });
    assert.equal(await page.inputValue('#proxy-url'), 'http://proxy.corp:3128');
    assert.equal(await page.isDisabled('#test-proxy'), false);
    await page.evaluate(() =>
      window.__standin__.answer('set_proxy', {
        cases: [{ when: { input: { mode: 'system' } }, answer: { data: { root: '/r', proxyMode: 'system', proxyUrl: 'http://proxy.corp:3128', proxyUsername: 'ada', proxyBypass: '*.corp' } } }],
        otherwise: { error: { code: 'invalid_proxy', message: 'The proxy address needs http://, https:// or socks5://.' } },
      }),
    );
    await page.click('#proxy-mode [data-value=system]');
    await eventually(() => invocations(page, 'set_proxy'), [
      { input: { mode: 'system', url: 'http://proxy.corp:3128', username: 'ada', password: null, bypass: '*.corp' } },
    ]);
    await eventually(() => count(page, '#proxy-url'), 0);

    await page.click('#proxy-mode [data-value=manual]');
    await page.waitForSelector('#proxy-url');
    assert.equal(await page.inputValue('#proxy-url'), 'http://proxy.corp:3128');
    await page.fill('#proxy-url', 'proxy.corp:3128');
    await page.click('#save-proxy');
    await eventually(() => text(page, '.setting-row:has(#proxy-url) [role=alert]'), 'The proxy address needs http://, https:// or socks5://.');
    assert.equal(await page.inputValue('#proxy-url'), 'proxy.corp:3128');
    assert.equal(await count(page, '.setting-row:has(#proxy-mode) [role=alert]'), 0);
    // No proxy saves at once; its refusal shows under the Proxy row.
    await page.click('#proxy-mode [data-value=none]');
    await eventually(() => text(page, '.setting-row:has(#proxy-mode) [role=alert]'), 'The proxy address needs http://, https:// or socks5://.');
  });
});

const update = (state, over = {}) => ({ current: '1.0.0', state, version: null, received: 0, total: null, error: null, ...over });

describe('settings: about tab', () => {
  it('shows the name, version and links', async () => {
    const { page } = await openSettings('about', { app_info: { data: { name: 'Tolvarin', version: '1.4.2' } }, open_link: { data: null } });
    assert.equal(await text(page, '#about-name'), 'Tolvarin');
    assert.equal(await text(page, '#about-version'), 'Version 1.4.2');
    assert.equal(await text(page, '#update-line'), 'Not checked yet.');
    assert.equal(await text(page, '#update-detail'), 'Tolvarin 1.4.2');
    for (const [id, link] of [['#about-website', 'website'], ['#about-changelog', 'changelog'], ['#about-studio', 'studio']]) await page.click(id);
    await eventually(() => invocations(page, 'open_link'), [{ link: 'website' }, { link: 'changelog' }, { link: 'studio' }]);
    assert.equal(await text(page, '#about-website'), 'tolvarin.app');
    await suite.closeAll();

    const bare = await openSettings('about', { app_info: { error: { code: 'io_error', message: 'x' } }, update_status: { error: { code: 'x', message: 'x' } } });
    assert.equal(await text(bare.page, '#about-name'), 'Tolvarin');
    assert.equal(await text(bare.page, '#about-version'), 'Version —');
    assert.equal(await text(bare.page, '#update-line'), '');
  });

  it('the update line, its one action and the bar follow the update status', async () => {
    const { page } = await openSettings('about');
    const cases = [
      { status: update('checking'), line: 'Checking for updates…', button: ['#update-check', 'Check now', true] },
      { status: update('upToDate'), line: 'You have the newest version.', button: ['#update-check', 'Check now', false] },
      { status: update('available', { version: '1.1.0' }), line: 'Tolvarin 1.1.0 is available.', button: ['#update-download', 'Download', false] },
      { status: update('downloading', { version: '1.1.0', received: 9_961_472, total: null }), line: 'Downloading Tolvarin 1.1.0… 9.5 MB', button: ['#update-check', 'Check now', true], bar: 'unknown' },
      { status: update('downloading', { version: '1.1.0', received: 1_999_000, total: 2_000_000 }), line: 'Downloading Tolvarin 1.1.0… 100%', button: ['#update-check', 'Check now', true], bar: '100' },
      { status: update('downloading', { version: '1.1.0', received: 405, total: 1000 }), line: 'Downloading Tolvarin 1.1.0… 41%', button: ['#update-check', 'Check now', true], bar: '41' },
      { status: update('ready', { version: '1.1.0' }), line: 'Tolvarin 1.1.0 is ready. It installs when you quit.', button: ['#update-install', 'Restart now', false] },
      { status: update('failed', { error: 'The update host did not answer.' }), line: 'The update host did not answer.', button: ['#update-check', 'Try again', false] },
      { status: update('failed'), line: 'Could not check for updates.', button: ['#update-check', 'Try again', false] },
      { status: update('failed', { version: '1.1.0', error: 'The download broke off.' }), line: 'The download broke off.', button: ['#update-download', 'Download', false] },
    ];
    for (const c of cases) {
      const name = `${c.status.state} ${c.line}`;
      await emit(page, 'update-status', c.status);
      await eventually(() => text(page, '#update-line'), c.line);
      const [id, label, disabled] = c.button;
      assert.equal(await text(page, id), label, name);
      assert.equal(await page.isDisabled(id), disabled, name);
      assert.equal(await count(page, '.update button'), 1, name);
      // Read at once: a bar that should be missing is not waited for.
      const bar = await page.$$eval('[role=progressbar]', (all) =>
        all.map((b) => [b.classList.contains('unknown') ? 'unknown' : b.getAttribute('aria-valuenow'), b.getAttribute('aria-label')]),
      );
      assert.deepEqual(bar, c.bar ? [[c.bar, 'Download progress']] : [], name);
    }

    // A long error takes lines of its own; "Try again" stays one line high.
    await emit(page, 'update-status', update('failed', { error: 'Short.' }));
    await eventually(() => text(page, '#update-line'), 'Short.');
    const oneLine = (await page.locator('#update-check').boundingBox())?.height;
    await emit(page, 'update-status', update('failed', { error: 'The update host answered with something that is not an update. '.repeat(4) }));
    await eventually(async () => (await text(page, '#update-line')).length > 200, true);
    assert.equal((await page.locator('#update-check').boundingBox())?.height, oneLine);
    assert.equal(await page.$eval('#update-check', (b) => b.scrollWidth <= b.clientWidth), true);
  });

  it('Restart is held back while recording; a check records when it finished', async () => {
    const { page } = await openSettings('about', {
      update_status: { data: update('ready', { version: '1.1.0' }) },
      recording_status: { data: { recording: true } },
      install_update: { error: { code: 'update_failed', message: 'The update package is damaged.' } },
    });
    assert.equal(await page.isDisabled('#update-install'), true);
    assert.equal(await text(page, '.update ~ p'), "Stop the recording first; the update can't install during one.");
    await emit(page, 'recording-status', { recording: false });
    await eventually(() => page.isDisabled('#update-install'), false);
    await page.click('#update-install');
    await eventually(() => text(page, '[role=alert]'), 'The update package is damaged.');
    await suite.closeAll();

    const second = await openSettings('about', { check_for_update: { held: true } });
    await second.page.click('#update-check');
    await emit(second.page, 'update-status', update('checking'));
    await eventually(() => second.page.isDisabled('#update-check'), true);
    await second.page.evaluate(() =>
      window.__standin__.release('check_for_update', {
        answer: { data: { current: '1.0.0', state: 'upToDate', version: null, received: 0, total: null, error: null } },
      }),
    );
    await eventually(() => text(second.page, '#update-line'), 'You have the newest version.');
    assert.match(await text(second.page, '#update-detail'), /^Tolvarin 1\.0\.0 · checked today at \d\d:\d\d/);
  });

  it('the automatic-updates switch saves; a failure shows in the error line', async () => {
    const { page } = await openSettings('about', {
      get_settings: { data: settings({ autoUpdate: true }) },
      set_auto_update: { cases: [{ when: { enabled: false }, answer: { data: settings({ autoUpdate: false }) } }], otherwise: { error: { code: 'io_error', message: 'The settings file is read-only.' } } },
    });
    assert.equal(await page.getAttribute('#auto-update', 'aria-checked'), 'true');
    await page.click('#auto-update');
    await eventually(() => page.getAttribute('#auto-update', 'aria-checked'), 'false');
    await page.click('#auto-update');
    await eventually(() => text(page, '[role=alert]'), 'The settings file is read-only.');
    assert.equal(await page.getAttribute('#auto-update', 'aria-checked'), 'false');
    assert.deepEqual(await invocations(page, 'set_auto_update'), [{ enabled: false }, { enabled: true }]);
  });

  it('licences: the list with its groups and filter, none, a failure; the SBOM saves or is cancelled', async () => {
    const list = {
      version: '1.4.2',
      platform: 'linux-x86_64',
      components: [
        { kind: 'engine', name: 'whisper.cpp', version: '1.7.5', license: 'MIT', url: 'https://github.com/ggml-org/whisper.cpp', texts: ['mit-whisper'] },
        { kind: 'model', name: 'Qwen3.5 2B', version: 'GGUF Q4_K_M', license: 'Apache-2.0', texts: [] },
        { kind: 'app', name: 'libcurl', version: '7.88.1', license: 'curl', texts: ['curl'] },
        { kind: 'app', name: 'nlohmann-json', version: '3.11.2', license: 'MIT', texts: [] },
        { kind: 'web', name: 'svelte', version: '5.1.0', license: 'MIT', texts: [] },
        { kind: 'web', name: 'bits-ui', version: '1.0.0', license: 'MIT', texts: [] },
      ],
      texts: { 'mit-whisper': 'MIT License\n\nCopyright (c) whisper.cpp authors', curl: 'COPYRIGHT AND PERMISSION NOTICE' },
    };
    const { page } = await openSettings('about', {
      licenses: { data: JSON.stringify(list) },
      save_sbom: { cases: [], otherwise: { data: null } },
      open_sbom_online: { error: { code: 'io_error', message: 'No browser could be started.' } },
    });
    await page.click('#about-licenses');
    await page.waitForSelector('#licenses-intro');
    assert.equal(await text(page, '#licenses-intro'), 'Tolvarin 1.4.2 (linux-x86_64) is built on 6 open-source components. Thank you to their authors.');
    const groups = () => page.$$eval('h3[id^=lic-]', (all) => all.map((h) => `${h.id} ${h.textContent.trim().replace(/\s+/g, ' ')}`));
    assert.deepEqual(await groups(), ['lic-engine Engines 1', 'lic-model Models 1', 'lic-app App 2', 'lic-web Interface 2']);
    assert.equal(await text(page, '#lic-model + p'), 'Downloaded when you turn on writing or transcription on this computer.');
    await page.click('summary:has-text("whisper.cpp")');
    assert.equal(await text(page, 'details[open] pre'), 'MIT License Copyright (c) whisper.cpp authors');
    assert.equal(await text(page, 'details[open] .url'), 'https://github.com/ggml-org/whisper.cpp');
    assert.equal(await count(page, 'details[open] a'), 0);

    const filters = [
      ['  MIT ', ['lic-engine Engines 1', 'lic-app App 1', 'lic-web Interface 2']],
      ['CURL', ['lic-app App 1']],
      ['nothing-like-this', []],
      ['apache', ['lic-model Models 1']],
      ['', ['lic-engine Engines 1', 'lic-model Models 1', 'lic-app App 2', 'lic-web Interface 2']],
    ];
    for (const [filter, shown] of filters) {
      await page.fill('#licenses-filter', filter);
      await eventually(groups, shown);
    }

    await page.click('#sbom-save');
    await eventually(async () => (await invocations(page, 'save_sbom')).length, 1);
    await page.waitForTimeout(100);
    assert.equal(await text(page, '#sbom-status'), '');
    await page.evaluate(() => window.__standin__.answer('save_sbom', { data: '/home/ada/tolvarin-sbom.spdx.json' }));
    await page.click('#sbom-save');
    await eventually(() => text(page, '#sbom-status'), 'Saved to /home/ada/tolvarin-sbom.spdx.json');
    await page.click('#sbom-online');
    await eventually(() => text(page, '#sbom-status'), 'No browser could be started.');

    await page.click('#licenses-back');
    await page.waitForSelector('#about-name');
    await suite.closeAll();

    for (const [answer, selector, shown] of [
      [{ data: null }, '#licenses-none', 'This build has no licence list. Release builds include it.'],
      [{ error: { code: 'io_error', message: 'licenses.json is not readable.' } }, '.licences [role=alert]', 'licenses.json is not readable.'],
    ]) {
      const { page: other } = await openSettings('about', { licenses: answer });
      await other.click('#about-licenses');
      await eventually(() => text(other, selector).catch(() => null), shown);
      await suite.closeAll();
    }
  });

  it('About or Check for Updates from a menu shows the About view, not the licence list left open', async () => {
    const { page } = await openSettings('about', { licenses: { data: null } });
    for (const elsewhere of [false, true]) {
      await page.click('#about-licenses');
      await page.waitForSelector('#licenses-none');
      // Closed (the window is only hidden) on the list, perhaps after going
      // to another tab; the menu's item then asks for the About tab.
      if (elsewhere) await page.click('#tab-general');
      await emit(page, 'settings-tab', 'about');
      await page.waitForSelector('#update-line');
      assert.equal(await count(page, '#licenses-none'), 0, `from another tab: ${elsewhere}`);
      await emit(page, 'update-status', update(elsewhere ? 'checking' : 'idle'));
      await eventually(() => text(page, '#update-line'), elsewhere ? 'Checking for updates…' : 'Not checked yet.');
    }
  });
});
