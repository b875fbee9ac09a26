import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { emit, eventually, invocations, setAnswer, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const popupAnswers = (over = {}) => ({
  get_settings: { data: { lastProject: 'Team', lastType: 'meeting' } },
  list_projects: { data: ['Inbox', 'Team'] },
  quick_start: { data: null },
  quick_cancel: { data: null },
  ...over,
});

const openPopup = (over) => suite.open('/popup.html', 'popup', { answers: popupAnswers(over) });

const rows = (page) =>
  page.$$eval('#qp-list [role=option]', (all) => all.map((o) => `${o.getAttribute('aria-selected') === 'true' ? '>' : ' '}${o.textContent.trim()}`));
const field = 'input[role=combobox]';

describe('quick-start popup', () => {
  it('starts on the last project, selected, and filters as the user types', async () => {
    const { page } = await openPopup();
    assert.deepEqual(await rows(page), ['>Team']);
    assert.deepEqual(
      await page.$eval(field, (el) => [el.value, el.selectionStart, el.selectionEnd, document.activeElement === el]),
      ['Team', 0, 4, true],
    );
    await page.keyboard.type('in');
    assert.deepEqual(await rows(page), ['>Create “in”', ' Inbox']);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await rows(page), [' Create “in”', '>Inbox']);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await rows(page), [' Create “in”', '>Inbox'], 'no wrap at the end');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await rows(page), ['>Create “in”', ' Inbox'], 'no wrap at the start');
    for (const typed of ['Inbox', 'inbox ']) {
      await page.fill(field, typed);
      assert.deepEqual(await rows(page), ['>Inbox'], typed);
    }
    assert.equal(await page.getAttribute(field, 'aria-activedescendant'), 'qp-opt-0');
  });

  it('Return starts a new project in the chosen kind; Control+2 and the chip arrows choose the kind', async () => {
    const { page } = await openPopup();
    await page.fill(field, 'Roadmap');
    await page.keyboard.press('Control+2');
    assert.equal(await page.getAttribute('[role=radio][aria-checked=true]', 'data-value'), 'brainstorm');
    await page.focus('[role=radio][data-value=brainstorm]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.value), 'meeting', 'wraps to Meeting');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.value), 'prompt');
    // Return on a chip submits too.
    await page.keyboard.press('Enter');
    await eventually(() => invocations(page, 'quick_start'), [{ project: 'Roadmap', kind: 'prompt' }]);
  });

  it('clicking a row starts it; an empty list says so and Return does nothing', async () => {
    const { page } = await openPopup({ get_settings: { data: { lastProject: null, lastType: 'prompt' } }, list_projects: { data: [] } });
    assert.equal(await page.textContent('#qp-list'), 'Type a project name');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    assert.deepEqual(await invocations(page, 'quick_start'), []);
    await page.fill(field, 'Solo');
    await page.click('#qp-opt-0');
    await eventually(() => invocations(page, 'quick_start'), [{ project: 'Solo', kind: 'prompt' }]);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'combobox');
  });

  it('shows a refused start and puts the focus back into the field', async () => {
    const { page } = await openPopup({
      quick_start: { error: { code: 'invalid_project_name', message: 'A project name cannot contain "/".' } },
    });
    await page.fill(field, 'a/b');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=alert]:not([hidden])');
    assert.equal(await page.textContent('[role=alert]'), 'A project name cannot contain "/".');
    await eventually(() => page.evaluate(() => document.activeElement.getAttribute('role')), 'combobox');
    assert.equal(await page.isDisabled(field), false);
    await page.keyboard.type('c');
    assert.equal(await page.isHidden('[role=alert]'), true, 'typing clears the error');
  });

  it('the whole window drags it, except its controls and the scroll bar of the list', async () => {
    const many = Array.from({ length: 30 }, (_, i) => `Project ${i}`);
    const { page } = await openPopup({ list_projects: { data: many }, get_settings: { data: { lastProject: '', lastType: 'meeting' } } });
    const drags = () => page.evaluate(() => window.__standin__.calls.filter((c) => c.kind === 'window' && c.op === 'startDragging').length);
    const box = async (selector) => /** @type {{ x: number, y: number, width: number, height: number }} */ (await page.locator(selector).boundingBox());
    const popup = await box('.popup');
    // The padding at the window's corner and the hint line move the window.
    await page.mouse.click(popup.x + 4, popup.y + 4);
    await page.click('.hint');
    await eventually(drags, 2);
    // The field, a chip and a row keep their own clicks.
    await page.click(field);
    await page.click('[role=radio][data-value=brainstorm]');
    const list = await box('#qp-list');
    // The list scrolls: its right edge is its scroll bar.
    await page.mouse.click(list.x + list.width - 2, list.y + 20);
    await page.waitForTimeout(100);
    assert.equal(await drags(), 2);
    assert.equal(await page.getAttribute('[role=radio][aria-checked=true]', 'data-value'), 'brainstorm');
    assert.equal(await page.$eval('.popup', (el) => el.getBoundingClientRect().height === window.innerHeight), true);
  });

  it('Escape cancels', async () => {
    const { page } = await openPopup();
    await page.keyboard.press('Escape');
    await eventually(() => invocations(page, 'quick_cancel'), [{}]);
  });

  it('reloads on every opening; of two quick openings only the later one applies', async () => {
    const { page } = await openPopup();
    await page.fill(field, 'typed over');
    await setAnswer(page, 'get_settings', { held: true });
    await emit(page, 'quick-popup-open', null);
    await emit(page, 'quick-popup-open', null);
    await eventually(() => page.evaluate(() => window.__standin__.held('get_settings').length), 2);
    await page.evaluate(() => {
      window.__standin__.release('get_settings', { index: 1, answer: { data: { lastProject: 'Inbox', lastType: 'brainstorm' } } });
    });
    await eventually(() => page.inputValue(field), 'Inbox');
    await page.evaluate(() => {
      window.__standin__.release('get_settings', { index: 0, answer: { data: { lastProject: 'Team', lastType: 'prompt' } } });
    });
    await page.waitForTimeout(100);
    assert.equal(await page.inputValue(field), 'Inbox');
    assert.equal(await page.getAttribute('[role=radio][aria-checked=true]', 'data-value'), 'brainstorm');
    assert.deepEqual(await page.$eval(field, (el) => [el.selectionStart, el.selectionEnd]), [0, 5]);
  });
});

const recording = (over = {}) => ({
  recording: true,
  project: 'Team',
  kind: 'meeting',
  dir: '/home/ada/Documents/Tolvarin/Team/20250307-0905',
  elapsedMs: 0,
  capture: 'micSystem',
  ...over,
});

async function openPill(status, over = {}) {
  const opened = await suite.open('/pill.html', 'pill', {
    answers: {
      recording_status: { data: status },
      permissions_status: { data: { microphone: 'granted', screenRecording: 'granted' } },
      quick_stop: { data: null },
      take_screenshot: { data: null },
      ...over,
    },
  });
  // The page's clock is the test's from here on.
  await opened.page.clock.install({ time: new Date('2026-03-07T09:05:00Z') });
  await opened.page.reload();
  await opened.page.waitForSelector('html[data-ready]');
  // Paused from here, so a busy machine's own seconds never reach the page;
  // the status arrives again at that moment.
  const now = await opened.page.evaluate(() => Date.now());
  await opened.page.clock.pauseAt(now + 1000);
  await emit(opened.page, 'recording-status', status);
  return opened;
}

const timer = (page) => page.textContent('#pill-timer');

describe('recording pill', () => {
  it('runs its clock from 59:59 to 1:00:00, freezes it after Stop and empties it when the recording ends', async () => {
    const { page } = await openPill(recording({ elapsedMs: 3_599_000 }));
    assert.equal(await timer(page), '59:59');
    await page.clock.runFor(1000);
    assert.equal(await timer(page), '1:00:00');
    await page.click('#pill-stop');
    await eventually(() => invocations(page, 'quick_stop'), [{}]);
    assert.equal(await page.isDisabled('#pill-stop'), true);
    await page.clock.runFor(5000);
    assert.equal(await timer(page), '1:00:00');
    await emit(page, 'recording-status', recording({ recording: false }));
    assert.equal(await timer(page), '');
    assert.equal(await page.isDisabled('#pill-stop'), true);
  });

  it('a failed stop lets Stop be pressed again', async () => {
    const { page } = await openPill(recording(), { quick_stop: { error: { code: 'io_error', message: 'no' } } });
    await page.click('#pill-stop');
    await page.clock.runFor(10);
    await eventually(() => page.isDisabled('#pill-stop'), false);
    await page.clock.runFor(2000);
    assert.equal(await timer(page), '00:02');
  });

  it('marks a recording without system audio', async () => {
    for (const [capture, shown] of [['micOnly', true], [null, true], ['micSystem', false]]) {
      const { page } = await openPill(recording({ capture }));
      assert.equal(await page.isVisible('text=mic only'), shown, String(capture));
      await suite.closeAll();
    }
  });

  it('counts the screenshots of this recording and starts again for a new folder', async () => {
    const status = recording();
    const { page } = await openPill(status);
    await page.click('#pill-screenshot');
    await eventually(() => invocations(page, 'take_screenshot'), [{}]);
    await emit(page, 'screenshot-taken', { folder: status.dir, file: 'shot-1.png' });
    await emit(page, 'screenshot-taken', { folder: '/elsewhere', file: 'shot-1.png' });
    await emit(page, 'screenshot-taken', { folder: status.dir, file: 'shot-2.png' });
    assert.equal(await page.textContent('#pill-screenshot .count'), '2');
    await emit(page, 'recording-status', recording({ dir: `${status.dir}-2` }));
    assert.equal(await page.$$eval('#pill-screenshot .count', (all) => all.length), 0);
  });

  it('offers the screenshot button only where screenshots work', async () => {
    const { page } = await openPill(recording(), {
      permissions_status: { data: { microphone: 'granted', screenRecording: 'denied' } },
    });
    assert.equal(await page.$$eval('#pill-screenshot', (all) => all.length), 0);
    assert.equal(await page.isVisible('#pill-stop'), true);
  });

  // The desktop stores an answer whenever the user gives one, in another
  // window or at a first screenshot: the pill reads it again at the next
  // recording, at a focus and after a screenshot.
  // The page's clock is paused: the stand-in's answers need it to run.
  const shotButtons = async (page) => {
    await page.clock.runFor(10);
    return page.$$eval('#pill-screenshot', (all) => all.length);
  };
  const permissionCases = [
    { name: 'an answer stored during the run', first: 'denied', then: 'granted', shown: true },
    { name: 'a desktop whose portal asks at the first screenshot', first: 'denied', then: 'notAsked', shown: true },
    { name: 'a refusal stored during the run', first: 'granted', then: 'denied', shown: false },
  ];
  for (const c of permissionCases) {
    it(`follows the screen permission at the next recording: ${c.name}`, async () => {
      const status = recording();
      const { page } = await openPill(status, { permissions_status: { data: { microphone: 'granted', screenRecording: c.first } } });
      assert.equal(await page.$$eval('#pill-screenshot', (all) => all.length), c.first === 'denied' ? 0 : 1);
      await setAnswer(page, 'permissions_status', { data: { microphone: 'granted', screenRecording: c.then } });
      // The same recording going on reads nothing.
      const reads = (await invocations(page, 'permissions_status')).length;
      await emit(page, 'recording-status', recording({ elapsedMs: 2000 }));
      await emit(page, 'recording-status', recording({ recording: false }));
      assert.equal((await invocations(page, 'permissions_status')).length, reads);
      await emit(page, 'recording-status', recording({ dir: `${status.dir}-2` }));
      await eventually(() => shotButtons(page), c.shown ? 1 : 0);
    });
  }

  it('reads the permission again when the window gains the focus and after a screenshot', async () => {
    const { page } = await openPill(recording(), { permissions_status: { data: { microphone: 'granted', screenRecording: 'denied' } } });
    await setAnswer(page, 'permissions_status', { data: { microphone: 'granted', screenRecording: 'granted' } });
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    await eventually(() => shotButtons(page), 1);
    await setAnswer(page, 'permissions_status', { data: { microphone: 'granted', screenRecording: 'denied' } });
    await page.click('#pill-screenshot');
    await eventually(() => shotButtons(page), 0);
  });

  it('lets go of the focus when a recording ends, so no ring shows on the next one', async () => {
    const status = recording();
    const { page } = await openPill(status);
    await page.focus('#pill-stop');
    await page.keyboard.press('Enter');
    await eventually(() => invocations(page, 'quick_stop'), [{}]);
    await emit(page, 'recording-status', recording({ recording: false }));
    await emit(page, 'recording-status', recording({ dir: `${status.dir}-2` }));
    await eventually(() => page.isDisabled('#pill-stop'), false);
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    assert.equal(await page.$$eval(':focus-visible', (all) => all.length), 0);
  });

  it('the stop button comes back unlit on the next recording, though the pointer never left it', async () => {
    const status = recording();
    const { page } = await openPill(status);
    const stopColour = () => page.$eval('#pill-stop', (button) => getComputedStyle(button).backgroundColor);
    const unlit = await stopColour();
    await page.hover('#pill-stop');
    await eventually(async () => (await stopColour()) !== unlit, true);
    await page.click('#pill-stop');
    await eventually(() => invocations(page, 'quick_stop'), [{}]);
    // The window hides under the pointer and shows again for the next one.
    await emit(page, 'recording-status', recording({ recording: false }));
    await emit(page, 'recording-status', recording({ dir: `${status.dir}-2` }));
    await eventually(() => page.isDisabled('#pill-stop'), false);
    assert.equal(await page.$eval('#pill-stop', (button) => button.matches(':hover')), true);
    // Compared once any fade has run its course.
    await eventually(() => page.$eval('#pill-stop', (button) => button.getAnimations().length), 0);
    assert.equal(await stopColour(), unlit);
    // A move over it lights it again.
    const box = await page.locator('#pill-stop').boundingBox();
    await page.mouse.move(box.x + box.width / 2 + 1, box.y + box.height / 2);
    await eventually(async () => (await stopColour()) !== unlit, true);
  });

  it('an event that arrived first wins over the answer to the first read', async () => {
    const { page } = await suite.open(
      '/pill.html',
      'pill',
      { answers: { recording_status: { held: true }, permissions_status: { data: { microphone: 'granted' } } } },
      { ready: false },
    );
    // The page's clock is the test's and stands still: however slow the
    // machine, the timer shows what the event said.
    await page.clock.install({ time: new Date('2026-03-07T09:05:00Z') });
    await page.reload();
    // Paused a little after whatever the page's clock reads now: a reload on a
    // loaded machine can take longer than any fixed second.
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(new Date(now + 5_000));
    await eventually(() => page.evaluate(() => window.__standin__.held('recording_status').length), 1);
    await emit(page, 'recording-status', recording({ elapsedMs: 65_000 }));
    await page.evaluate(() =>
      window.__standin__.release('recording_status', { answer: { data: { recording: false, elapsedMs: 0 } } }),
    );
    await eventually(async () => {
      await page.clock.runFor(10);
      return page.evaluate(() => 'ready' in document.documentElement.dataset);
    }, true);
    assert.equal(await timer(page), '01:05');
  });
});
