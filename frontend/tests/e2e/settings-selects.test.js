import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { settings, settingsOpener } from './settings-answers.js';
import { eventually, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const openSettings = settingsOpener(suite);

// Every list opens where the window has room for it: each of its options can
// be reached by the pointer, in the default window and the smallest one.
describe('settings: the lists of the selects', () => {
  const sizes = [
    { width: 760, height: 620 },
    { width: 640, height: 520 },
  ];
  // Answers that show every select: the watched folder on, the hot corner on.
  const over = {
    get_settings: { data: settings({ watchDir: '/home/ada/Incoming', watchOn: true, language: 'auto' }) },
    languages: { data: [{ code: 'en', name: 'English' }, { code: 'de', name: 'German' }] },
    hot_corner_status: { data: { supported: true, reason: null, config: { enabled: true, corner: 'top-left', modifier: 'alt' } } },
  };

  for (const size of sizes) {
    it(`every option of every select can be clicked at ${size.width}×${size.height}`, async () => {
      const { page } = await openSettings('general', over);
      await page.setViewportSize(size);
      const seen = [];
      for (const tab of await page.$$eval('[role=tab]', (all) => all.map((t) => t.id))) {
        await page.click(`#${tab}`);
        await page.waitForSelector(`#${tab}[data-state=active]`);
        const selects = await page.$$eval('.select-trigger', (all) => all.filter((t) => t.getClientRects().length > 0).map((t) => t.id));
        for (const id of selects) {
          const where = `${size.width}×${size.height} ${tab} #${id}`;
          seen.push(id);
          await page.locator(`#${id}`).scrollIntoViewIfNeeded();
          await page.click(`#${id}`);
          await page.waitForSelector('[role=listbox]');
          const count = await page.$$eval('[role=listbox] [role=option]', (all) => all.length);
          assert.ok(count > 0, where);
          for (let index = 0; index < count; index += 1) {
            // An option of a list that scrolls comes into view within the list.
            const reach = await page.evaluate((i) => {
              const option = document.querySelectorAll('[role=listbox] [role=option]')[i];
              option.scrollIntoView({ block: 'nearest' });
              const box = option.getBoundingClientRect();
              const x = box.left + box.width / 2;
              const y = box.top + box.height / 2;
              const inside = box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;
              return { label: option.textContent.trim(), inside, hit: document.elementFromPoint(x, y)?.closest('[role=option]') === option };
            }, index);
            assert.deepEqual({ inside: reach.inside, hit: reach.hit }, { inside: true, hit: true }, `${where} "${reach.label}"`);
          }
          await page.keyboard.press('Escape');
          await page.waitForSelector('[role=listbox]', { state: 'detached' });
        }
      }
      // The lowest control of the Transcription tab is among them.
      assert.ok(seen.includes('shot-links'), seen.join(' '));
    });

    it(`a long list opens with the chosen item in view at ${size.width}×${size.height}`, async () => {
      const languages = Array.from({ length: 60 }, (_, i) => ({ code: `l${i}`, name: `Language ${String(i).padStart(2, '0')}` }));
      for (const chosen of ['l45', 'l59', 'auto']) {
        const { page } = await openSettings('models', { ...over, get_settings: { data: settings({ language: chosen }) }, languages: { data: languages } });
        await page.setViewportSize(size);
        await page.locator('#language').scrollIntoViewIfNeeded();
        await page.click('#language');
        await page.waitForSelector('[role=listbox] [role=option][data-selected]');
        // Where the list settles once it has found its room.
        const seen = () =>
          page.evaluate(() => {
            const option = document.querySelector('[role=listbox] [role=option][data-selected]');
            const list = document.querySelector('.select-content').getBoundingClientRect();
            const box = option.getBoundingClientRect();
            return { label: option.textContent.trim(), inView: box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5 };
          });
        const label = chosen === 'auto' ? 'Detect automatically' : `Language ${chosen.slice(1)}`;
        await eventually(seen, { label, inView: true });
        await suite.closeAll();
      }
    });
  }
});
