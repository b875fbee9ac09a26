import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, beforeEach, afterEach, describe, it } from 'node:test';
import { launchBrowser, openPage, startAssetServer } from './browser.js';
import { buildHarness } from './harness.js';

let server;
let browser;
let opened;
let page;
let harness;

before(async () => {
  harness = await buildHarness();
  server = await startAssetServer(harness);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  if (harness) rmSync(harness, { recursive: true, force: true });
});
beforeEach(async () => {
  opened = await openPage(browser, `${server.origin}/harness/controls.html`, { window: 'main' });
  page = opened.page;
  await page.waitForSelector('#kind');
});
afterEach(async () => {
  assert.deepEqual(await opened.violations(), []);
  assert.deepEqual(opened.problems, []);
  await opened.close();
});

const log = () => page.evaluate(() => window.__log);
const focusedId = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.dataset?.value || document.activeElement?.dataset?.id || document.activeElement?.tagName);
const box = (selector) => page.locator(selector).boundingBox();

describe('Segmented', () => {
  it('moves the choice with the arrows, wrapping, and keeps one tab stop', async () => {
    await page.focus('#before');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(), 'meeting');
    for (const key of ['ArrowRight', 'ArrowDown', 'ArrowRight', 'ArrowLeft', 'ArrowUp']) await page.keyboard.press(key);
    assert.equal(await focusedId(), 'brainstorm');
    assert.deepEqual(await log(), ['kind:brainstorm', 'kind:prompt', 'kind:meeting', 'kind:prompt', 'kind:brainstorm']);
    const radios = await page.$$eval('#kind [role=radio]', (all) =>
      all.map((r) => [r.dataset.value, r.getAttribute('aria-checked'), r.tabIndex, r.title]),
    );
    assert.deepEqual(radios, [
      ['meeting', 'false', -1, 'Meeting'],
      ['brainstorm', 'true', 0, 'Brainstorm'],
      ['prompt', 'false', -1, 'Write a prompt'],
    ]);
    await page.click('#kind [data-value=brainstorm]');
    await page.click('#kind [data-value=prompt]');
    assert.deepEqual((await log()).slice(5), ['kind:prompt']);
  });
});

describe('Select', () => {
  it('opens below the trigger and chooses with the keyboard', async () => {
    await page.click('#language');
    const list = page.getByRole('listbox');
    await list.waitFor();
    const [trigger, content] = [await box('#language'), await list.boundingBox()];
    assert.ok(Math.abs(content.y - (trigger.y + trigger.height + 6)) <= 1, `list at ${content.y}`);
    assert.ok(Math.abs(content.x - trigger.x) <= 1);
    assert.ok(content.width >= trigger.width - 0.5);
    const ticked = await page.$$eval('[role=option]', (all) => all.filter((o) => o.querySelector('svg')).map((o) => o.textContent.trim()));
    assert.deepEqual(ticked, ['German']);
    const highlighted = () => page.$eval('[role=option][data-highlighted]', (o) => o.textContent.trim()).catch(() => '');
    for (let i = 0; i < 5 && (await highlighted()) !== 'English'; i += 1) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await list.waitFor({ state: 'detached' });
    assert.deepEqual(await log(), ['language:en']);
    assert.equal((await page.textContent('#language')).trim(), 'English');
    assert.equal(await focusedId(), 'language');
  });

  it('closes on Escape and on an outside click without a change; disabled items cannot be chosen', async () => {
    await page.click('#language');
    await page.getByRole('listbox').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('listbox').waitFor({ state: 'detached' });
    assert.equal(await focusedId(), 'language');
    await page.click('#language');
    await page.getByRole('option', { name: 'French' }).click({ force: true });
    await page.mouse.click(600, 600);
    await page.getByRole('listbox').waitFor({ state: 'detached' });
    assert.deepEqual(await log(), []);
    assert.equal((await page.textContent('#language')).trim(), 'German');
  });
});

describe('MenuHost', () => {
  it('focuses the first enabled item, moves among enabled items and gives the focus back on Escape', async () => {
    await page.click('#menu-anchor');
    await page.getByRole('menu').waitFor();
    assert.equal(await page.getAttribute('#menu-anchor', 'aria-expanded'), 'true');
    assert.equal(await focusedId(), 'rename');
    const walk = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']) {
      await page.keyboard.press(key);
      walk.push(await focusedId());
    }
    assert.deepEqual(walk, ['reveal', 'trash', 'rename', 'trash']);
    assert.equal(await page.textContent('[data-id=reveal] kbd'), 'Ctrl+R');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal(await focusedId(), 'menu-anchor');
    assert.equal(await page.getAttribute('#menu-anchor', 'aria-expanded'), 'false');
    assert.deepEqual(await log(), []);
  });

  it('runs the chosen item after closing; an outside press and Tab close it', async () => {
    await page.click('#menu-anchor');
    await page.click('[data-id=archive]', { force: true });
    await page.click('[data-id=trash]');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.deepEqual(await log(), ['menu:trash']);
    await page.click('#menu-anchor');
    await page.mouse.click(600, 600);
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.click('#menu-anchor');
    await page.keyboard.press('Tab');
    await page.getByRole('menu').waitFor({ state: 'detached' });
  });

  it('hangs below its anchor, stays inside the window and opens upward at the bottom', async () => {
    await page.click('#menu-anchor');
    const [anchor, menu] = [await box('#menu-anchor'), await box('[role=menu]')];
    assert.deepEqual([menu.x, menu.y], [anchor.x, anchor.y + anchor.height + 4]);
    assert.ok(menu.width >= 200);
    await page.keyboard.press('Escape');
    await page.click('#menu-far-right');
    assert.equal((await box('[role=menu]')).x, 900 - 216);
    await page.keyboard.press('Escape');
    await page.click('#menu-bottom');
    const [bottomAnchor, above] = [await box('#menu-bottom'), await box('[role=menu]')];
    assert.ok(Math.abs(above.y + above.height - (bottomAnchor.y - 4)) <= 1, `menu ends at ${above.y + above.height}`);
  });
});

describe('ShortcutRecorder', () => {
  it('records a shortcut from the keyboard and keeps every press from the page', async () => {
    await page.evaluate(() => document.addEventListener('keydown', (e) => window.__log.push(`page:${e.key}`)));
    await page.focus('#shortcut');
    assert.equal(await page.getAttribute('#shortcut', 'aria-label'), 'Quick start shortcut: CommandOrControl+Shift+Space. Press to change.');
    assert.deepEqual(await page.$$eval('#shortcut kbd', (all) => all.map((k) => k.textContent)), ['Ctrl+', 'Shift+', 'Space']);
    await page.keyboard.press('Space');
    assert.equal(await page.textContent('#shortcut'), 'Press the new shortcut…');
    await page.keyboard.press('Shift');
    await page.keyboard.press('a');
    assert.ok(await page.$('#shortcut.listening'));
    await page.keyboard.press('Control+Alt+KeyK');
    assert.deepEqual(await log(), ['page: ', 'shortcut:CommandOrControl+Alt+K']);
    assert.deepEqual(await page.$$eval('#shortcut kbd', (all) => all.map((k) => k.textContent)), ['Ctrl+', 'Alt+', 'K']);
  });

  it('stops listening on Escape, a second click or losing the focus, without a change', async () => {
    await page.click('#shortcut');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('#shortcut.listening'), null);
    await page.click('#shortcut');
    await page.click('#shortcut');
    assert.equal(await page.$('#shortcut.listening'), null);
    await page.focus('#shortcut');
    await page.keyboard.press('Enter');
    assert.ok(await page.$('#shortcut.listening'));
    await page.focus('#before');
    assert.equal(await page.$('#shortcut.listening'), null);
    await page.focus('#shortcut');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+Shift+Space');
    assert.deepEqual(await log(), []);
  });
});
