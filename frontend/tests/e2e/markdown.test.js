import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cases, differences } from '../shared/markdown-cases.js';
import { launchBrowser, openPage, startAssetServer } from './browser.js';
import { buildHarness } from './harness.js';
import { mainWindowSuite, waitText } from './main-window.js';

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

// A document with more elements than a window draws: the main window shows
// its first part, says that the rest is in the file and opens its folder.
describe('A document too long for the window', () => {
  const suite = mainWindowSuite();
  before(suite.start);
  after(suite.stop);

  // 20,000 task items want 60,000 elements; the word "zebra" is only in the last.
  const tasks = Array.from({ length: 20_000 }, (_, i) => `- [ ] task ${i}`).join('\n') + '\n\nThe zebra is last.';
  const doc = { file: 'summary.md', path: '/home/ada/Documents/Tolvarin/Work/20250307-0905/summary.md', content: tasks };
  const hit = { project: 'Work', folder: '20250307-0905', title: 'Planning', kind: 'meeting', archived: false, field: 'summary', snippet: [] };

  it('draws the first part with the notice, and its button opens the recording folder', async () => {
    await suite.withPage({ read_recording_file: { data: doc }, reveal_recording: { data: null } }, async (page, standin) => {
      const notice = page.locator('#viewer .cut-notice');
      await notice.waitFor();
      assert.match(await notice.innerText(), /The rest of summary\.md is too long to show here\. Open its folder in the file manager/);
      assert.doesNotMatch(await notice.innerText(), /matches/);
      const drawn = await page.$$eval('#viewer article.markdown', ([article]) => ({
        elements: article.getElementsByTagName('*').length,
        items: article.getElementsByTagName('li').length,
        zebra: article.textContent.includes('zebra'),
      }));
      assert.ok(drawn.items > 1_000 && drawn.elements <= 16_000, JSON.stringify(drawn));
      assert.equal(drawn.zebra, false);
      await notice.getByRole('button', { name: 'Open Folder' }).click();
      await page.waitForFunction(() => window.__standin__.invocations('reveal_recording').length === 1);
      assert.deepEqual(await standin.invocations('reveal_recording'), [{ project: 'Work', folder: '20250307-0905' }]);
    });
  });

  it('counts the matches in the part drawn and says when more lie past it', async () => {
    const answers = { read_recording_file: { data: doc }, search: { data: { hits: [hit], total: 1, terms: ['task 1'] } } };
    await suite.withPage(answers, async (page, standin) => {
      await page.locator('#viewer .cut-notice').waitFor();
      await page.fill('#search', 'task 1');
      // "task 1", "task 10".."task 19", "task 100".. up to where drawing stops.
      await page.waitForFunction(() => /^\d+ of \d+$/.test(document.querySelector('#matches .position')?.textContent ?? ''));
      const [count, marks] = await page.$eval('#matches .position', (el) => [
        Number(el.textContent.split(' of ')[1]),
        document.querySelectorAll('#viewer mark.hit').length,
      ]);
      assert.equal(count, marks);
      await waitText(page, '#viewer .cut-notice', 'to read it all. Search matches past this point are not counted.');

      await standin.answer('search', { data: { hits: [hit], total: 1, terms: ['zebra'] } });
      await page.fill('#search', 'zebra');
      await waitText(page, '#matches', 'No matches here');
      await waitText(page, '#viewer .cut-notice', 'to read it all. Search matches past this point are not counted.');
    });
  });
});
