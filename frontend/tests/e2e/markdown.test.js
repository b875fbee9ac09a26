import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cases, differences } from '../shared/markdown-cases.js';
import { launchBrowser, openPage, startAssetServer } from './browser.js';
import { buildHarness } from './harness.js';

// The renderer's table of cases in Chromium, with screenshots the page can
// really load through the stand-in's asset addresses.
const PNG_1x1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

describe('Markdown renderer in Chromium', () => {
  let server;
  let browser;
  let opened;
  let harness;
  const root = mkdtempSync(join(tmpdir(), 'tolvarin-md-'));
  const folder = join(root, 'Inbox', '20260101-0900');

  before(async () => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'shot-01.png'), PNG_1x1);
    harness = await buildHarness();
    server = await startAssetServer(harness, root);
    browser = await launchBrowser();
    opened = await openPage(browser, `${server.origin}/harness/markdown.html`, {
      window: 'main',
      assetBase: server.assetBase,
    });
    await opened.page.waitForFunction(() => window.__ready === true);
  });
  after(async () => {
    await opened?.close();
    await browser?.close();
    await server?.stop();
    if (harness) rmSync(harness, { recursive: true, force: true });
    rmSync(root, { recursive: true, force: true });
  });

  for (const c of cases) {
    it(c.name, async () => {
      const source = c.source.replaceAll('/lib/Inbox/20260101-0900', folder);
      const want = JSON.parse(JSON.stringify(c.expect).replaceAll('/lib/Inbox/20260101-0900', folder));
      const summary = await opened.page.evaluate(
        ([s, f, t]) => window.__renderMarkdown(s, f, t),
        [source, c.folder === null ? null : folder, c.terms ?? []],
      );
      assert.deepEqual(differences(summary, want), []);
      assert.equal(await opened.page.evaluate(() => window.__ran), undefined);
    });
  }

  it('loads the allowed screenshot and nothing else', async () => {
    await opened.page.evaluate((f) => window.__renderMarkdown('![a](shot-01.png) ![b](shot-02.png)', f, []), folder);
    await opened.page.waitForFunction(() => document.querySelector('img')?.complete === true);
    const images = await opened.page.$$eval('img', (all) => all.map((img) => [img.naturalWidth, img.draggable, img.loading]));
    // shot-02.png does not exist: its address is built but answers 403, and a
    // missing screenshot is an image that fails to load, not a script error.
    assert.deepEqual(images[0], [1, false, 'lazy']);
    assert.deepEqual(await opened.violations(), []);
  });
});
