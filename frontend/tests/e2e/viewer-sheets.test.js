import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { entry, settings, workRecordings } from '../fixtures/library.js';
import { mainWindowSuite, text, waitSeen, waitText, watchTexts } from './main-window.js';

// A 1×1 PNG: the screenshots the grid, the lightbox and the sheet show.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const root = mkdtempSync(join(tmpdir(), 'tolvarin-viewer-'));
const folder = join(root, 'Work', '20250307-0905');
const shotFiles = ['shot-00-05.png', 'shot-01-10.png', 'shot-02-20.png'];

// The document viewer and the share and import sheets in Chromium.
describe('main window viewer and sheets', () => {
  const suite = mainWindowSuite({ assetRoot: root });
  before(async () => {
    const { mkdirSync } = await import('node:fs');
    mkdirSync(folder, { recursive: true });
    for (const file of shotFiles) writeFileSync(join(folder, file), png);
    await suite.start();
  });
  after(suite.stop);
  const withPage = suite.withPage;

  const summary = { file: 'summary.md', path: join(folder, 'summary.md'), content: '# Planning\n\nWe plan.\n\n![first](shot-00-05.png)\n' };
  const shots = shotFiles.map((file, index) => ({ file, offsetMs: (index + 1) * 5000, path: join(folder, file) }));
  const withShots = workRecordings.map((e, index) => (index === 0 ? { ...e, screenshots: shots.length } : e));
  const checkBoxLook = (page, selector) =>
    page.$eval(selector, (box) => {
      const style = getComputedStyle(box);
      return { appearance: style.appearance, radius: style.borderRadius, width: style.width, drawn: box.parentElement.classList.contains('checkbox') };
    });
  const pageCheckBox = { appearance: 'none', radius: '50%', width: '18px', drawn: true };
  // The first recording's share preview with these parts.
  const sharePreview = (parts) => ({ title: 'Planning', kind: 'meeting', detail: 'Meeting · 7 Mar 2025 09:05', name: 'Planning', ...parts });

  it('copies the document as HTML with a plain alternative, the path with a notice, and says when the clipboard fails', async () => {
    const overrides = { read_recording_file: { data: summary }, formatted_html: { data: '<h1>Planning</h1>' } };
    await withPage(overrides, async (page, standin) => {
      await page.locator('#viewer article img').waitFor();
      // The title heading is dropped: the header shows it already.
      assert.equal(await page.$('#viewer article h1'), null);
      assert.equal(await page.getAttribute('#copy-content', 'aria-label'), 'Copy summary.md');
      await watchTexts(page, '#copy-status');
      await watchTexts(page, '#toast');
      await page.click('#copy-content');
      await waitSeen(page, '#copy-status', 'Copied summary.md');
      const writes = (await standin.calls()).filter((c) => c.kind === 'clipboard');
      assert.equal(writes.length, 1);
      assert.equal(writes[0].html, '<h1>Planning</h1>');
      // The screenshot root goes into the plain text only.
      assert.match(writes[0].altText, /\n\nScreenshot root: .*20250307-0905\n$/);
      assert.doesNotMatch(writes[0].html, /Screenshot root/);
      await page.waitForFunction(() => document.getElementById('copy-status').textContent === '', null, { timeout: 10000 });

      await standin.setMenuChoice('copy-path');
      await page.click('#recording-more');
      await waitSeen(page, '#toast', 'Copied path');
      await waitSeen(page, '#copy-status', 'Copied path');
      assert.equal((await standin.calls()).filter((c) => c.kind === 'clipboard').at(-1).text, summary.path);

      // A failed write: no mark, the banner says so.
      await standin.setClipboard({ error: 'no clipboard' });
      await page.waitForFunction(() => document.getElementById('copy-status').textContent === '', null, { timeout: 10000 });
      await watchTexts(page, '#copy-status');
      await page.click('#copy-content');
      await waitText(page, '#error', 'Could not write to the clipboard');
      assert.deepEqual(await page.evaluate(() => window.__seenTexts['#copy-status']), ['']);
    });
  });

  it('copies a 4 MiB document with its page at once, and the text alone when the shell refuses the page', async () => {
    // The largest document the viewer reads, made of what the page spells
    // longest and of what a screenshot link opens with.
    for (const unit of ['<', '![']) {
      const content = unit.repeat((4 * 1024 * 1024) / unit.length);
      const core = `<p>${content.replaceAll('<', '&lt;')}</p>\n`;
      const doc = { file: 'summary.md', path: join(folder, 'summary.md'), content };
      await withPage({ read_recording_file: { data: doc } }, async (page, standin) => {
        await page.locator('#viewer article').waitFor({ timeout: 60000 });
        // The core's page of it, as the core spells a paragraph of it.
        await page.evaluate(() =>
          window.__standin__.answer('formatted_html', (args) => ({ data: `<p>${args.markdown.replaceAll('<', '&lt;')}</p>\n` })),
        );
        const writes = () =>
          page.evaluate(() =>
            window.__standin__.calls
              .filter((c) => c.kind === 'clipboard')
              .map((c) => ({ page: c.html === undefined ? null : c.html.slice(0, 7), pageBytes: c.html?.length ?? 0, text: (c.altText ?? c.text).length })),
          );
        const [pageBytes, textBytes, pageOf] = [core.length, content.length, core.slice(0, 7)];
        await watchTexts(page, '#copy-status');
        await page.click('#copy-content');
        await waitSeen(page, '#copy-status', 'Copied summary.md');
        assert.deepEqual(await writes(), [{ page: pageOf, pageBytes, text: textBytes }], unit);

        // The shell refuses the page (as it would one past its limit): the
        // text goes alone, and the copy still counts.
        await page.evaluate(() =>
          window.__standin__.setClipboard((args) => (args.html === undefined ? { data: null } : { error: "the call's arguments cannot be read" })),
        );
        await page.waitForFunction(() => document.getElementById('copy-status').textContent === '', null, { timeout: 10000 });
        await watchTexts(page, '#copy-status');
        await page.click('#copy-content');
        await waitSeen(page, '#copy-status', 'Copied summary.md');
        assert.deepEqual((await writes()).slice(1), [
          { page: pageOf, pageBytes, text: textBytes },
          { page: null, pageBytes: 0, text: textBytes },
        ], unit);
        assert.equal(await page.textContent('#error'), '');
      });
    }
  });

  it('zooms in steps, disables the ends and keeps the zoom across a reload', async () => {
    await withPage({}, async (page) => {
      await page.locator('#zoom-reset').waitFor();
      assert.equal(await page.isDisabled('#zoom-reset'), true);
      for (let i = 0; i < 2; i += 1) await page.click('#zoom-out');
      assert.equal(await text(page, '#zoom-reset'), '80%');
      assert.equal(await page.isDisabled('#zoom-out'), true);
      // Small wheel deltas add up before they step; a reversal starts over.
      await page.hover('#viewer');
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -30);
      await page.mouse.wheel(0, 20);
      await page.mouse.wheel(0, -30);
      await page.waitForTimeout(100);
      assert.equal(await text(page, '#zoom-reset'), '80%');
      // A whole notch steps on its own (how small deltas add up over time is
      // a table of the stepper's own tests, free of a busy machine's pauses).
      await page.mouse.wheel(0, -40);
      await page.keyboard.up('Control');
      await waitText(page, '#zoom-reset', '90%');
      // The application menu's Zoom In arrives as a menu action.
      for (let i = 0; i < 5; i += 1) await page.click('#zoom-in');
      for (let i = 0; i < 3; i += 1) await page.evaluate(() => window.__standin__.emit('menu-action', 'zoom-in'));
      await waitText(page, '#zoom-reset', '200%');
      assert.equal(await text(page, '#zoom-reset'), '200%');
      assert.equal(await page.isDisabled('#zoom-in'), true);
      assert.equal(await page.getAttribute('#zoom-reset', 'aria-label'), 'Actual size, now 200%');
      assert.equal(await page.evaluate(() => localStorage.getItem('tolvarin.readingZoom')), '2');
      await page.reload();
      await page.locator('#zoom-reset').waitFor();
      assert.equal(await text(page, '#zoom-reset'), '200%');
      await page.click('#zoom-reset');
      assert.equal(await page.evaluate(() => localStorage.getItem('tolvarin.readingZoom')), null);
      // A stored value that is no step reads as 100 %.
      await page.evaluate(() => localStorage.setItem('tolvarin.readingZoom', '1.2'));
      await page.reload();
      await page.locator('#zoom-reset').waitFor();
      assert.equal(await text(page, '#zoom-reset'), '100%');
    });
  });

  it('offers the key for a missing API key and keeps Retry busy until the pipeline reports', async () => {
    const failed = workRecordings.map((e, index) =>
      index === 0 ? { ...e, stage: 'failed', errorCode: 'missing_api_key', errorMessage: 'Add an OpenAI key' } : e,
    );
    const overrides = {
      list_recordings: { data: failed },
      open_settings: { data: null },
      retry_pipeline: { data: null },
      read_recording_file: { cases: [{ when: { doc: 'transcript' }, answer: { data: { file: 'transcript.md', path: '/x/transcript.md', content: 'We plan the week.' } } }], otherwise: { error: { code: 'document_not_found', message: 'No summary yet' } } },
    };
    await withPage(overrides, async (page, standin) => {
      await waitText(page, '#viewer', 'Add an OpenAI key');
      assert.equal(await page.getAttribute('[data-code]', 'data-code'), 'missing_api_key');
      await page.click('#failure-key');
      await page.waitForFunction(() => window.__standin__.invocations('open_settings').length === 1);
      assert.deepEqual(await standin.invocations('open_settings'), [{ tab: 'models' }]);
      assert.equal(await page.$('#failure-model'), null);

      await page.click('#failure-retry');
      await waitText(page, '#failure-retry', 'Retrying…');
      assert.equal(await page.isDisabled('#failure-retry'), true);
      assert.deepEqual(await standin.invocations('retry_pipeline'), [{ project: 'Work', folder: '20250307-0905' }]);
      await page.waitForTimeout(200);
      assert.equal(await text(page, '#failure-retry'), 'Retrying…');
      assert.equal(await text(page, '#failure-tried'), '');
      await standin.emit('pipeline-status', { project: 'Work', folder: '20250307-0905', stage: 'failed', chunk: null, output: null, errorCode: 'missing_api_key', errorMessage: 'Add an OpenAI key' });
      await waitText(page, '#failure-retry', 'Retry');
      // The same failure again at once: the panel says the click ran, on
      // the 24-hour clock of the list and the header (the browser's own
      // locale here writes 12-hour times).
      assert.match(await text(page, '#failure-tried'), /^Tried again at \d{2}:\d{2}:\d{2}$/);
      assert.match(await page.evaluate(() => new Date(2025, 0, 1, 14).toLocaleTimeString()), /PM/);

      // The transcript tab shows the failure with the transcript below it.
      await page.click('.tab:has-text("Transcript")');
      await waitText(page, '#viewer article', 'We plan the week.');
      assert.equal(await page.isVisible('#failure-retry'), true);
    });
  });

  it('after a write-again that failed, shows and names the document still on disk', async () => {
    // Written again as a prompt without a key: the kind says prompt, the
    // folder still holds the meeting's summary.md, which the core lists.
    const left = { file: 'summary.md', path: join(folder, 'summary.md'), content: '# Standup notes\n\nShip on Friday.\n' };
    const failed = workRecordings.map((e, index) =>
      index === 0
        ? { ...e, kind: 'prompt', stage: 'failed', errorCode: 'missing_api_key', errorMessage: 'Add an Anthropic key', output: 'summary.md', hasOutput: true, title: 'Standup notes' }
        : e,
    );
    const overrides = {
      list_recordings: { data: failed },
      read_recording_file: { cases: [{ when: { doc: 'output' }, answer: { data: left } }], otherwise: { data: { file: 'transcript.md', path: '/x/transcript.md', content: 'Good morning' } } },
      rewrite_recording: { data: null },
      languages: { data: [{ code: 'en', name: 'English' }] },
    };
    await withPage(overrides, async (page, standin) => {
      await waitText(page, '#viewer', 'Add an Anthropic key');
      await waitText(page, '#viewer article', 'Ship on Friday.');
      assert.equal(await text(page, '#doc-title'), 'Standup notes');
      assert.deepEqual(await page.$$eval('#viewer .tabs .tab', (all) => all.map((t) => t.textContent.trim())), ['Summary', 'Transcript']);
      assert.equal(await page.getAttribute('#copy-content', 'aria-label'), 'Copy summary.md');
      assert.equal(await page.isDisabled('#copy-content'), false);

      const menu = async () => {
        await page.click('#recording-more');
        await page.waitForFunction(() => window.__standin__.calls.some((c) => c.kind === 'popupMenu'));
        return (await standin.calls()).filter((c) => c.kind === 'popupMenu').at(-1).items;
      };
      const items = await menu();
      assert.equal(items.find((i) => i.id === 'copy-path').label, 'Copy Path of summary.md');
      assert.equal(items.find((i) => i.id === 'copy-path').enabled, true);
      assert.ok(items.some((i) => i.id === 'rewrite-meeting'));

      // Writing it as a meeting replaces that summary, edits and all.
      await standin.setMenuChoice('rewrite-meeting');
      await page.click('#recording-more');
      await waitText(page, '#dialog-title', 'Write again as a meeting?');
      const body = await text(page, '[role="alertdialog"]');
      assert.match(body, /The current summary is replaced once the new one is ready, along with any edits you made to it\./);
      assert.doesNotMatch(body, /stays in the recording's folder/);
      await page.click('#dialog-cancel');
      await page.locator('[role="alertdialog"]').waitFor({ state: 'detached' });

      // Transcribing it again writes a prompt, as its kind says; the summary
      // on disk is named as the one that stays.
      await standin.setMenuChoice('retranscribe');
      await page.click('#recording-more');
      await waitText(page, '#dialog-title', 'Transcribe again?');
      const again = await page.$$eval('[role="alertdialog"] p', (all) => all.map((p) => p.textContent.trim()));
      assert.ok(again.includes('Tolvarin transcribes the audio again and writes a new prompt. The transcript is replaced once the new one is ready, along with any edits you made to it.'), JSON.stringify(again));
      assert.ok(again.includes("The summary it has now stays in the recording's folder."), JSON.stringify(again));
      assert.doesNotMatch(again.join('\n'), /The transcript and prompt are replaced/);
    });
  });

  it('under a failure or a running job the document drops its title heading, and search does not count it', async () => {
    const doc = { file: 'transcript.md', path: join(folder, 'transcript.md'), content: '# Standup notes\n\nThe standup moves to Monday.\n' };
    const hit = { project: 'Work', folder: '20250307-0905', title: 'Standup notes', kind: 'meeting', archived: false, field: 'transcript', snippet: [] };
    const states = [
      ['failed', { stage: 'failed', errorCode: 'missing_api_key', errorMessage: 'Add an OpenAI key' }, '#failure-retry'],
      ['transcribing', { stage: 'transforming', hasOutput: false }, '#viewer [aria-label="Processing"]'],
    ];
    for (const [name, over, shown] of states) {
      const overrides = {
        list_recordings: { data: workRecordings.map((e, index) => (index === 0 ? { ...e, ...over, title: 'Standup notes' } : e)) },
        read_recording_file: { data: doc },
        search: { data: { hits: [hit], total: 1, terms: ['standup'] } },
      };
      await withPage(overrides, async (page) => {
        await page.locator(shown).waitFor();
        await page.click('.tab:has-text("Transcript")');
        await waitText(page, '#viewer article', 'The standup moves to Monday.');
        assert.equal(await page.$('#viewer article h1'), null, name);
        await page.fill('#search', 'standup');
        await waitText(page, '#matches', '1 of 1');
        assert.equal(await page.$$eval('#viewer article mark', (all) => all.length), 1, name);
      });
    }
  });

  it('keeps the tabs, the match counter and the zoom above a long document as it scrolls', async () => {
    const long = Array.from({ length: 200 }, (_, i) => `Line ${i} of the plan.`).join('\n\n');
    const doc = { file: 'summary.md', path: '/x/summary.md', content: long };
    const hit = { project: 'Work', folder: '20250307-0905', title: 'Planning', kind: 'meeting', archived: false, field: 'summary', snippet: [] };
    await withPage({ read_recording_file: { data: doc }, search: { data: { hits: [hit], total: 1, terms: ['plan'] } } }, async (page) => {
      await page.locator('#viewer article').waitFor();
      await page.fill('#search', 'plan');
      await waitText(page, '#matches', '1 of 200');
      const boxes = () =>
        page.evaluate(() => {
          const box = (selector) => {
            const r = document.querySelector(selector).getBoundingClientRect();
            return { top: Math.round(r.top), bottom: Math.round(r.bottom) };
          };
          return { tabs: box('#viewer .tabs-row'), matches: box('#matches'), zoom: box('#zoom-in'), text: box('#viewer-scroll') };
        });
      const before = await boxes();
      await page.keyboard.press('Control+Shift+G');
      await waitText(page, '#matches', '200 of 200');
      await page.$eval('#viewer-scroll', (scroller) => scroller.scrollTo(0, scroller.scrollHeight));
      assert.ok(await page.$eval('#viewer-scroll', (scroller) => scroller.scrollTop > 1000));
      assert.deepEqual(await boxes(), before);
      // The text is cut at its own edge under the row, not run on beneath it.
      assert.ok(before.text.top >= before.tabs.bottom, JSON.stringify(before));
      assert.ok(before.matches.bottom <= before.text.top && before.zoom.bottom <= before.text.top, JSON.stringify(before));
    });
  });

  it('steps through the matches with Control+G, wrapping at both ends', async () => {
    const doc = { file: 'summary.md', path: '/x/summary.md', content: 'plan one\n\nplan two\n\nPLAN three' };
    const hit = { project: 'Work', folder: '20250307-0905', title: 'Planning', kind: 'meeting', archived: false, field: 'summary', snippet: [] };
    await withPage({ read_recording_file: { data: doc }, search: { data: { hits: [hit], total: 1, terms: ['plan'] } } }, async (page) => {
      await page.locator('#viewer article').waitFor();
      await page.fill('#search', 'plan');
      await page.locator('#results .hit').first().waitFor();
      await waitText(page, '#matches', '1 of 3');
      const current = () => page.$$eval('#viewer mark.hit', (all) => all.findIndex((m) => m.classList.contains('current')));
      assert.equal(await current(), 0);
      await page.click('#viewer h1');
      await page.keyboard.press('Control+Shift+G');
      await waitText(page, '#matches', '3 of 3');
      assert.equal(await current(), 2);
      await page.keyboard.press('Control+g');
      await waitText(page, '#matches', '1 of 3');
      await page.click('#match-next');
      await waitText(page, '#matches', '2 of 3');
      assert.equal(await current(), 1);
      // A term that is not in the document.
      await page.evaluate(() => window.__standin__.answer('search', { data: { hits: [], total: 0, terms: ['zzz'] } }));
      await page.fill('#search', 'zzz');
      await waitText(page, '#matches', 'No matches here');
    });
  });

  it('shows the screenshots, steps the lightbox with keys that go no further, and gives the focus back', async () => {
    await withPage({ list_recordings: { data: withShots }, list_screenshots: { data: shots } }, async (page, standin) => {
      await page.click('#tab-shots');
      await page.locator('#shots .tile').nth(2).waitFor();
      assert.equal(await page.getAttribute('#shots .tile >> nth=1', 'aria-label'), 'Screenshot at 00:10, shot-01-10.png');
      await page.waitForFunction(() => [...document.querySelectorAll('#shots img')].every((img) => img.complete && img.naturalWidth === 1));
      assert.equal(await page.$('#copy-content'), null);
      await page.click('#shots .tile >> nth=2');
      await page.locator('#lightbox').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'shot-close');
      assert.equal(await page.getAttribute('#lightbox', 'aria-label'), 'Screenshot 3 of 3');
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.getAttribute('#lightbox', 'aria-label'), 'Screenshot 1 of 3');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await page.getAttribute('#lightbox', 'aria-label'), 'Screenshot 2 of 3');
      // Escape closes the lightbox only: the search stays as it is.
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('lightbox'));
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-file')), 'shot-01-10.png');
      assert.deepEqual(await standin.invocations('list_screenshots'), [{ project: 'Work', folder: '20250307-0905' }]);
    });
  });

  it('keeps Tab inside the lightbox', async () => {
    await withPage({ list_recordings: { data: withShots }, list_screenshots: { data: shots } }, async (page) => {
      await page.click('#tab-shots');
      await page.click('#shots .tile >> nth=0');
      await page.locator('#lightbox').waitFor();
      const focused = () => page.evaluate(() => document.activeElement?.id ?? '');
      const seen = [];
      for (let i = 0; i < 4; i += 1) {
        await page.keyboard.press('Tab');
        seen.push(await focused());
      }
      assert.deepEqual(seen, ['shot-prev', 'shot-next', 'shot-close', 'shot-prev']);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focused(), 'shot-close');
      // Focus sent to the page behind comes back.
      await page.evaluate(() => document.getElementById('search').focus());
      assert.equal(await focused(), 'shot-close');
    });
  });

  it('reloads the open Screenshots tab when a screenshot of that recording is taken', async () => {
    await withPage({ list_recordings: { data: withShots }, list_screenshots: { data: shots.slice(0, 2) } }, async (page, standin) => {
      await page.click('#tab-shots');
      await page.locator('#shots .tile').nth(1).waitFor();
      await standin.answer('list_screenshots', { data: shots });
      const taken = { project: 'Work', folder: '20250306-1400', file: 'shot-09-00.png', offsetMs: 1000, path: join(folder, 'x.png') };
      await standin.emit('screenshot-taken', taken);
      await standin.emit('screenshot-taken', { ...taken, folder: '20250307-0905', file: shots[2].file });
      await page.locator('#shots .tile').nth(2).waitFor();
      assert.equal(await text(page, '#tab-shots'), 'Screenshots 4');
      assert.deepEqual(await standin.invocations('list_screenshots'), [
        { project: 'Work', folder: '20250307-0905' },
        { project: 'Work', folder: '20250307-0905' },
      ]);
    });
  });

  it('keeps the sheet\'s own archived project listed when another one is picked', async () => {
    const overrides = {
      probe_import: { data: [{ path: '/tmp/a.m4a', file: 'a.m4a', title: null, recordedAt: '2025-03-07T09:05', durationMs: 0, bytes: 10, problem: null }] },
    };
    await withPage(overrides, async (page, standin) => {
      await page.evaluate(() => window.__standin__.setDialog({ data: ['/tmp/a.m4a'] }));
      await standin.setMenuChoice('import');
      await page.click('#archived-toggle');
      await page.click('.name[data-project="Old"]', { button: 'right' });
      await page.locator('#import-dialog').waitFor();
      assert.equal(await text(page, '#import-project'), 'Old');
      assert.deepEqual(await checkBoxLook(page, '[aria-label="Import a.m4a"]'), pageCheckBox);
      const items = async () => {
        await page.click('#import-project');
        const labels = await page.$$eval('.select-item', (all) => all.map((item) => item.textContent.trim()));
        return labels;
      };
      assert.deepEqual(await items(), ['Inbox', 'Work', 'Old', 'New project…']);
      await page.click('.select-item:has-text("Inbox")');
      await waitText(page, '#import-project', 'Inbox');
      assert.deepEqual(await items(), ['Inbox', 'Work', 'Old', 'New project…']);
    });
  });

  it('opens the import sheet for the project under a drop and appends only new paths on a second drop', async () => {
    const probe = (path, fields = {}) => ({ path, file: path.split('/').pop(), title: null, recordedAt: '2025-03-07T09:05', durationMs: 5000, bytes: 2048, problem: null, ...fields });
    const overrides = {
      probe_import: {
        cases: [{ when: { paths: ['/tmp/a.m4a'] }, answer: { data: [probe('/tmp/a.m4a', { title: 'Standup' })] } }],
        otherwise: { data: [probe('/tmp/a.m4a'), probe('/tmp/b.wav'), probe('/tmp/c.mp3', { problem: 'Not an audio file' })] },
      },
      languages: { data: [{ code: 'de', name: 'German' }, { code: 'en', name: 'English' }] },
      import_recordings: { error: { code: 'invalid_project_name', message: 'A project name cannot contain "/"' } },
    };
    await withPage(overrides, async (page, standin) => {
      const box = await page.locator('[data-project="Inbox"].name').boundingBox();
      const ratio = await page.evaluate(() => window.devicePixelRatio);
      const position = { x: Math.round((box.x + 20) * ratio), y: Math.round((box.y + 10) * ratio) };
      await standin.drop({ type: 'enter', paths: ['/tmp/a.m4a'], position });
      await standin.drop({ type: 'drop', paths: ['/tmp/a.m4a'], position });
      await page.locator('#import-dialog').waitFor();
      assert.equal(await text(page, '#import-title'), 'Import recording');
      assert.equal(await text(page, '#import-project'), 'Inbox');
      assert.equal(await page.inputValue('[aria-label="Title for a.m4a"]'), 'Standup');
      await page.click('#import-kind [data-value="prompt"]');

      // A second drop anywhere appends the new paths; the fields stay.
      await standin.drop({ type: 'enter', paths: ['/tmp/a.m4a', '/tmp/b.wav', '/tmp/c.mp3'], position: { x: 5, y: 5 } });
      await standin.drop({ type: 'drop', paths: ['/tmp/a.m4a', '/tmp/b.wav', '/tmp/c.mp3'], position: { x: 5, y: 5 } });
      await page.locator('[aria-label="Import c.mp3"]').waitFor();
      assert.deepEqual(await page.$$eval('#import-dialog li', (all) => all.map((li) => li.dataset.path)), ['/tmp/a.m4a', '/tmp/b.wav', '/tmp/c.mp3']);
      assert.equal(await page.inputValue('[aria-label="Title for a.m4a"]'), 'Standup');
      assert.equal(await page.getAttribute('#import-kind [data-value="prompt"]', 'aria-checked'), 'true');
      assert.equal(await text(page, '#import-title'), 'Import recordings');
      assert.equal(await page.isDisabled('[aria-label="Import c.mp3"]'), true);
      assert.equal(await text(page, '#import-ok'), 'Import 2 recordings');

      // The time of b.wav is edited; a.m4a's title cleared.
      await page.fill('[aria-label="Title for a.m4a"]', '  ');
      const b = page.locator('li[data-path="/tmp/b.wav"]');
      await b.locator('[aria-label="Recorded at: time"]').fill('7:30');
      await b.locator('[aria-label="Recorded at: date"]').fill('2024-02-30');
      assert.equal(await page.isDisabled('#import-ok'), true);
      await b.locator('[aria-label="Recorded at: date"]').fill('2024-02-29');
      // A refused import keeps the sheet with the message.
      await page.click('#import-ok');
      await waitText(page, '#import-error', 'A project name cannot contain "/"');
      assert.equal(await page.isVisible('#import-dialog'), true);
      const [request] = (await standin.invocations('import_recordings')).map((args) => args.request);
      assert.deepEqual(request, {
        project: 'Inbox',
        kind: 'prompt',
        language: 'auto',
        items: [
          { path: '/tmp/a.m4a', title: null, recordedAt: '2025-03-07T09:05' },
          { path: '/tmp/b.wav', title: null, recordedAt: '2024-02-29T07:30' },
        ],
      });
      assert.deepEqual(await standin.invocations('probe_import'), [{ paths: ['/tmp/a.m4a'] }, { paths: ['/tmp/a.m4a', '/tmp/b.wav', '/tmp/c.mp3'] }]);
    });
  });

  it('opens the sheet from an import offer, presetting a new project, and closes it once imported', async () => {
    const offer = { path: '/home/ada/Downloads/x.wav', file: 'x.wav', title: null, recordedAt: '2025-01-02T03:04', durationMs: 0, bytes: 4096, problem: null };
    const overrides = {
      get_settings: { data: settings({ lastProject: 'Work', language: 'en' }) },
      take_import_offers: { data: [] },
      import_recordings: { data: { project: 'Calls', folders: ['20250102-0304'], failed: [{ file: 'y.wav', message: 'unreadable' }] } },
      languages: { error: 'no list' },
    };
    await withPage(overrides, async (page, standin) => {
      await standin.answer('take_import_offers', { data: [offer] });
      await standin.emit('import-offer');
      await page.locator('#import-dialog').waitFor();
      assert.equal(await text(page, '#import-project'), 'Work');
      await page.click('#import-project');
      await page.click('.select-item:has-text("New project…")');
      await page.fill('#import-new-project', ' Calls ');
      await standin.answer('list_projects', { data: ['Calls', 'Inbox', 'Work', 'Old'] });
      await page.click('#import-ok');
      await waitText(page, '#dialog-title', 'Some files were not imported');
      await page.waitForFunction(() => !document.getElementById('import-dialog'));
      assert.equal((await standin.invocations('import_recordings'))[0].request.project, 'Calls');
      assert.match(await text(page, '#dialog-list'), /y\.wav: unreadable/);
    }, {});
  });

  it('says in words, in the pane and the banner, that a document is too large to show, and offers its folder', async () => {
    const tooLarge = { error: { code: 'io_error', message: 'too_large' } };
    const overrides = {
      read_recording_file: {
        cases: [
          { when: { folder: '20250307-0905', doc: 'transcript' }, answer: tooLarge },
          { when: { folder: '20250305-1000' }, answer: tooLarge },
        ],
        otherwise: { data: summary },
      },
      reveal_recording: { data: null },
    };
    await withPage(overrides, async (page, standin) => {
      await page.locator('#viewer article').waitFor();
      // Each document names itself: the transcript here, the prompt of a
      // prompt recording.
      const cases = [
        { name: 'transcript', open: () => page.click('.tab:has-text("Transcript")'), folder: '20250307-0905', word: 'transcript' },
        { name: 'prompt', open: () => page.click('#recordings [data-folder="20250305-1000"]'), folder: '20250305-1000', word: 'prompt' },
      ];
      for (const c of cases) {
        await c.open();
        const sentence = `This ${c.word} is too large to show: Tolvarin opens documents of up to 4 MB. Open its folder to read it in another app.`;
        await waitText(page, '#too-large', sentence);
        await waitText(page, '#error', sentence);
        for (const shown of ['#viewer', '#error']) assert.doesNotMatch(await text(page, shown), /too_large/, `${c.name} ${shown}`);
        await page.click('#too-large .open-folder');
        await page.waitForFunction((n) => window.__standin__.invocations('reveal_recording').length === n, cases.indexOf(c) + 1);
        assert.deepEqual((await standin.invocations('reveal_recording')).at(-1), { project: 'Work', folder: c.folder });
        // Its path is what opens it elsewhere: the More menu copies it.
        const copies = (await standin.calls()).filter((call) => call.kind === 'clipboard').length;
        await standin.setMenuChoice('copy-path');
        await page.click('#recording-more');
        await page.waitForFunction((n) => window.__standin__.calls.filter((call) => call.kind === 'clipboard').length > n, copies);
        const file = c.word === 'prompt' ? 'prompt.md' : 'transcript.md';
        const item = (await standin.calls()).filter((call) => call.kind === 'popupMenu').at(-1).items.find((i) => i.id === 'copy-path');
        assert.deepEqual([item.label, item.disabled ?? false], [`Copy Path of ${file}`, false], c.name);
        assert.equal((await standin.calls()).filter((call) => call.kind === 'clipboard').at(-1).text, `/home/ada/Documents/Tolvarin/Work/${c.folder}/${file}`);
      }
      // The banner speaks of the prompt just shown; over another recording
      // it would seem to speak of that one's.
      await page.click('#recordings [data-folder="20250306-1400"]');
      await page.locator('#viewer article').waitFor();
      await page.waitForFunction(() => document.getElementById('error')?.hidden === true, null, { timeout: 10000 });
    });
  });

  it('offers in the email sheet only the documents a package can take, and names a refused one in words', async () => {
    const preview = sharePreview({
      output: { file: 'summary.md', bytes: 8 * 1024 * 1024, tooLarge: true },
      transcript: { file: 'transcript.md', bytes: 4096, tooLarge: false },
      audio: null,
      shots: [],
    });
    const overrides = {
      read_recording_file: { data: summary },
      share_preview: { data: preview },
      email_recording: {
        cases: [{ when: { opts: { output: true } }, answer: { error: { code: 'io_error', message: 'too_large' } } }],
        otherwise: { data: { path: '/x/Planning.zip', file: 'Planning.zip', bytes: 10 } },
      },
    };
    await withPage(overrides, async (page, standin) => {
      await page.locator('#viewer article').waitFor();
      // The button shares the summary without a sheet: its refusal says why
      // and where the rest can be shared.
      await page.click('#share-recording');
      await waitText(page, '#error', 'The summary is too large to share: a package takes documents of up to 4 MB. Email… in the More menu shares the rest.');
      assert.doesNotMatch(await text(page, '#error'), /too_large/);
      // It is about this recording's summary: it stays over its transcript
      // and goes once another recording shows, back with this one's.
      await page.click('.tab:has-text("Transcript")');
      await page.locator('#viewer article').waitFor();
      assert.equal(await page.isVisible('#error'), true);
      await page.click('#recordings [data-folder="20250306-1400"]');
      await page.waitForFunction(() => document.getElementById('error')?.hidden === true, null, { timeout: 10000 });
      await page.click('#recordings [data-folder="20250307-0905"]');
      await page.locator('#viewer article').waitFor();

      await standin.setMenuChoice('email');
      await page.click('#recording-more');
      await page.locator('#share-dialog').waitFor();
      assert.equal(await page.isDisabled('#share-output'), true);
      assert.equal(await page.isChecked('#share-output'), false);
      assert.equal(await text(page, 'label:has(#share-output) .size'), '8.0 MB');
      assert.equal(await page.isDisabled('#share-transcript'), false);
      assert.equal(await text(page, '#share-too-large'), 'The summary is too large to share: a package takes documents of up to 4 MB.');
      // Nothing is chosen yet: the summary is not, for all the defaults say.
      assert.equal(await page.isDisabled('#share-ok'), true);
      await page.click('label:has(#share-output)', { force: true });
      assert.equal(await page.isChecked('#share-output'), false);
      await page.click('#share-transcript');
      await page.click('#share-ok');
      await waitText(page, '#toast', 'Saved “Planning.zip”. Drag it into the email.');
      assert.deepEqual((await standin.invocations('email_recording')).at(-1), {
        opts: { project: 'Work', folder: '20250307-0905', format: 'zip', output: false, transcript: true, audio: false, shots: [] },
      });
    });
  });

  it('emails with the defaults, exports only what is ticked, and warns about mail size', async () => {
    const big = 12 * 1024 * 1024;
    const preview = sharePreview({
      output: { file: 'summary.md', bytes: 2048 },
      transcript: { file: 'transcript.md', bytes: 4096 },
      audio: { file: 'audio.m4a', bytes: big },
      shots: shots.map((s) => ({ ...s, bytes: big })),
    });
    const overrides = {
      list_recordings: { data: withShots },
      read_recording_file: { data: summary },
      share_preview: { data: preview },
      email_recording: { data: { path: '/x/Planning.zip', file: 'Planning.zip', bytes: 10 } },
      export_recording: { data: { path: '/x/Planning.html', file: 'Planning.html', bytes: 10 } },
      set_share_defaults: { data: settings({ share: { format: 'html' } }) },
    };
    await withPage(overrides, async (page, standin) => {
      await page.locator('#viewer article').waitFor();
      assert.equal(await page.getAttribute('#share-recording', 'aria-label'), 'Email');
      await page.click('#share-recording');
      await waitText(page, '#toast', 'Saved “Planning.zip”. Drag it into the email.');
      assert.deepEqual(await standin.invocations('email_recording'), [
        { opts: { project: 'Work', folder: '20250307-0905', format: 'zip', output: true, transcript: false, audio: false, shots: null } },
      ]);

      // The email sheet warns above 20 MiB.
      await standin.setMenuChoice('email');
      await page.click('#recording-more');
      await page.locator('#share-dialog').waitFor();
      const menu = (await standin.calls()).filter((c) => c.kind === 'popupMenu').at(-1).items.map((i) => i.id);
      assert.deepEqual(menu, ['copy-path', 'email', 'export', 'retranscribe', 'rewrite-brainstorm', 'rewrite-prompt', 'archive', 'reveal', 'delete']);
      assert.equal(await text(page, '#share-title'), 'Email recording');
      // The same check box as the import sheet's, not the engine's own.
      assert.deepEqual(await checkBoxLook(page, '#share-output'), pageCheckBox);
      await waitText(page, '#share-warn', 'too large for most email');
      assert.doesNotMatch(await text(page, '#share-warn'), /the audio or/);
      assert.match(await text(page, '#share-warn'), /save it as a file\./);
      await page.click('#share-audio');
      await waitText(page, '#share-warn', 'Leave out the audio or some screenshots');
      await page.click('#share-cancel');
      await page.waitForFunction(() => !document.getElementById('share-dialog'));

      // Export: the web page leaves the audio out; no screenshot ticked sends [].
      await standin.setMenuChoice('export');
      await page.click('#recording-more');
      await page.locator('#share-dialog').waitFor();
      assert.equal(await page.$('#share-warn'), null);
      await page.click('#share-format [data-value="html"]');
      await waitText(page, 'label:has(#share-audio)', 'Zip only');
      assert.equal(await page.isDisabled('#share-audio'), true);
      assert.match(await text(page, 'label:has(#share-shots)'), /^Screenshots/);
      await page.click('#share-shots');
      assert.match(await text(page, 'label:has(#share-shots)'), /0 of 3/);
      await page.click('#share-output');
      await page.click('#share-transcript');
      assert.equal(await page.isDisabled('#share-ok'), false);
      await page.click('#share-ok');
      await waitText(page, '#toast', 'Exported “Planning.html”');
      assert.deepEqual(await standin.invocations('export_recording'), [
        { opts: { project: 'Work', folder: '20250307-0905', format: 'html', output: false, transcript: true, audio: false, shots: [] } },
      ]);
      assert.deepEqual(await standin.invocations('set_share_defaults'), [{ defaults: { format: 'html' } }]);
    });
  });
});
