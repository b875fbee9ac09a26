import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage, startAssetServer } from './browser.js';

const pages = [
  { path: '/', window: 'main', title: 'Tolvarin' },
  { path: '/settings.html?tab=network', window: 'settings', title: 'Tolvarin Settings' },
  { path: '/welcome.html', window: 'welcome', title: 'Welcome to Tolvarin' },
  { path: '/popup.html', window: 'popup', title: 'Tolvarin quick start' },
  { path: '/pill.html', window: 'pill', title: 'Tolvarin recording' },
  { path: '/snip.html', window: 'snip', title: 'Tolvarin screenshot' },
];

const scriptCount = readdirSync(new URL('../../dist/assets', import.meta.url)).filter((f) => f.endsWith('.js')).length;

describe('pages under the shell policy', () => {
  let server;
  let browser;
  before(async () => {
    server = await startAssetServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const spec of pages) {
    it(`${spec.window} mounts with no violation and no error`, async () => {
      const opened = await openPage(browser, server.origin + spec.path, { window: spec.window });
      try {
        const { page, response } = opened;
        const policy = response.headers()['content-security-policy'];
        assert.match(policy, /^default-src 'self';.*; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/);
        assert.equal(policy.match(/'sha256-/g).length, scriptCount);
        // Fonts load on first use; loading them here fetches the files under the policy.
        const state = await page.evaluate(async () => ({
          title: document.title,
          app: document.getElementById('app') !== null,
          classes: [...document.documentElement.classList].sort(),
          font: getComputedStyle(document.body).fontFamily,
          background: getComputedStyle(document.body).backgroundColor,
          fonts: [
            (await document.fonts.load('15px "Manrope Variable"', 'Aж')).length,
            (await document.fonts.load('13px "Geist Mono"', 'A')).length,
          ],
          bridgeFrozen: Object.isFrozen(window.__TOLVARIN__),
        }));
        assert.deepEqual(state, {
          title: spec.title,
          app: true,
          classes: ['native', 'platform-linux'],
          font: '"Manrope Variable", system-ui, sans-serif',
          background: 'rgb(11, 11, 12)',
          fonts: [2, 1],
          bridgeFrozen: true,
        });
        assert.deepEqual(await opened.violations(), []);
        assert.deepEqual(opened.problems, []);
      } finally {
        await opened.close();
      }
    });
  }

  // A font the page asked for, held back on its way: the test then decides
  // how its load ends.
  const holdFont = async (page) => {
    const arrived = new Promise((resolve) => {
      page.route('**/held.woff2', resolve);
    });
    await page.evaluate(() => {
      new FontFace('Held', 'url(/assets/held.woff2)').load().catch(() => {});
    });
    return arrived;
  };

  it('counts a load that fails or is cancelled under the shown page, not one its own reload cancelled', async () => {
    const cases = [
      { name: 'a reload while the font loads', end: (opened) => opened.page.reload(), faults: [] },
      {
        name: 'a failed load',
        end: (opened, route) => route.abort('failed'),
        faults: [/^request failed: .*\.woff2 \(net::ERR_FAILED\)$/],
      },
      {
        name: 'a load cancelled while its page is shown',
        end: (opened, route) => route.abort('aborted'),
        faults: [/^request failed: .*\.woff2 \(net::ERR_ABORTED\)$/],
      },
    ];
    for (const c of cases) {
      const opened = await openPage(browser, `${server.origin}/`, { window: 'main' });
      try {
        const route = await holdFont(opened.page);
        const failed = opened.page.waitForEvent('requestfailed', (request) => request === route.request());
        await c.end(opened, route);
        await failed;
        const faults = opened.problems;
        assert.equal(faults.length, c.faults.length, `${c.name}: ${JSON.stringify(faults)}`);
        c.faults.forEach((fault, i) => assert.match(faults[i], fault, c.name));
      } finally {
        await opened.close();
      }
    }
  });

  it('reports what the policy refuses, so a clean page means something', async () => {
    const opened = await openPage(browser, `${server.origin}/`, { window: 'main' });
    try {
      await opened.page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.__ran = true';
        document.body.append(script);
      });
      await opened.page.waitForFunction(() => window.__violations.length > 0);
      assert.equal(await opened.page.evaluate(() => window.__ran), undefined);
      assert.match((await opened.violations())[0], /^script-src/);
    } finally {
      await opened.close();
    }
  });
});
