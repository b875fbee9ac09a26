import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { answerBy, eventually, invocations, setAnswer, shownAfter, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const status = (accelerator) => ({ data: { accelerator, registered: true, error: null } });
const answers = (over = {}) => ({
  shortcut_status: status('CommandOrControl+Shift+Space'),
  screenshot_shortcut_status: status('Control+Shift+S'),
  permissions_status: { data: { microphone: 'granted', screenRecording: 'granted' } },
  finish_welcome: { data: null },
  ...over,
});

async function openWelcome(stored, over) {
  const opened = await suite.open('/welcome.html', 'welcome', { answers: answers(over) });
  if (stored !== undefined) {
    await opened.page.evaluate((value) => localStorage.setItem('tolvarin.welcomeStep', value), stored);
    await opened.page.reload();
    await opened.page.waitForSelector('html[data-ready]');
  }
  return opened;
}

const shownStep = (page) => page.$eval('.step-frame', (el) => el.dataset.step);
const stored = (page) => page.evaluate(() => localStorage.getItem('tolvarin.welcomeStep'));
const visible = (page, selector) => page.$$eval(selector, (all) => all.length > 0);

describe('welcome window', () => {
  it('opens on the stored step, and on the first for anything else', async () => {
    for (const [value, step] of [['2', 'access'], ['1', 'shortcuts'], ['7', 'welcome'], ['1.5', 'welcome'], ['x', 'welcome']]) {
      const { page } = await openWelcome(value);
      assert.equal(await shownStep(page), step, `stored ${value}`);
      await suite.closeAll();
    }
  });

  it('steps with Return and the buttons, storing each step, and Start finishes', async () => {
    const { page } = await openWelcome();
    assert.equal(await shownStep(page), 'welcome');
    assert.equal(await visible(page, '#welcome-back'), false);
    assert.equal(await visible(page, '#welcome-skip'), true);
    assert.equal(await page.getAttribute('.dots', 'aria-label'), 'Step 1 of 3');

    await page.keyboard.press('Enter');
    assert.equal(await shownStep(page), 'shortcuts');
    assert.equal(await stored(page), '1');
    assert.equal(await page.getAttribute('.dots', 'aria-label'), 'Step 2 of 3');

    // Return on a recorder starts its listening and leaves the step alone.
    await page.focus('#welcome-shortcut');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#welcome-shortcut'), 'Press the new shortcut…');
    await page.keyboard.press('Escape');
    assert.equal(await shownStep(page), 'shortcuts');

    await page.click('#welcome-back');
    assert.equal(await shownStep(page), 'welcome');
    assert.equal(await stored(page), null);
    await page.click('#welcome-next');
    await page.click('#welcome-next');
    assert.equal(await shownStep(page), 'access');
    assert.equal(await stored(page), '2');
    assert.equal(await visible(page, '#welcome-skip'), false);
    assert.equal(await page.textContent('#welcome-start'), 'Start');

    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('Enter');
    await eventually(() => invocations(page, 'finish_welcome'), [{}]);
    await eventually(() => shownStep(page), 'welcome');
    assert.equal(await stored(page), null);
  });

  it('Skip finishes, and a failed finish still goes back to the first step', async () => {
    const { page } = await openWelcome('1', { finish_welcome: { error: { code: 'io_error', message: 'no' } } });
    await page.click('#welcome-skip');
    await eventually(() => invocations(page, 'finish_welcome'), [{}]);
    await eventually(() => shownStep(page), 'welcome');
    assert.equal(await stored(page), null);
    assert.equal(await page.$$eval('[role=alert]', (all) => all.length), 0);
  });

  it('slides a new step in over 220 ms, and at once when motion is reduced', async () => {
    // What the step transition asks of the animation engine.
    const durations = async (page) => {
      await page.evaluate(() => {
        window.__durations = [];
        const animate = Element.prototype.animate;
        Element.prototype.animate = function (keyframes, options) {
          if (this.classList.contains('step-frame')) window.__durations.push(options?.duration);
          return animate.call(this, keyframes, options);
        };
      });
      await page.click('#welcome-next');
      return page.evaluate(() => window.__durations);
    };
    const { page } = await openWelcome();
    // The engine may be handed an empty first frame; the slide itself is 220 ms.
    assert.deepEqual((await durations(page)).filter((d) => d !== 0), [220]);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    const reduced = await durations(page);
    assert.ok(reduced.every((d) => d === 0), String(reduced));
  });

  it('draws the two shortcut recorders as one column of equal width', async () => {
    // One shortcut much longer than the other.
    const { page } = await openWelcome('1', { shortcut_status: status('CommandOrControl+Alt+Shift+Space') });
    await page.setViewportSize({ width: 880, height: 620 });
    await page.locator('#welcome-screenshot-shortcut').waitFor();
    const box = (id) => page.locator(id).boundingBox();
    const [quick, shot] = [await box('#welcome-shortcut'), await box('#welcome-screenshot-shortcut')];
    assert.deepEqual([Math.round(quick.x), Math.round(quick.width)], [Math.round(shot.x), Math.round(shot.width)]);
    await page.screenshot({ path: `${process.env.TOLVARIN_HARNESS_OUT ?? '/tmp'}/welcome-shortcuts-880x620.png` });
  });

  it('shows a refused shortcut and keeps the old one until a save succeeds', async () => {
    const { page } = await openWelcome('1', {
      set_shortcut: { error: { code: 'shortcut_unavailable', message: 'Another application holds Alt+Q.' } },
    });
    await answerBy(page, 'set_screenshot_shortcut', { accelerator: '$accelerator', registered: false, error: null });
    await page.click('#welcome-shortcut');
    await page.keyboard.press('Alt+KeyQ');
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.textContent('[role=alert]'), 'Another application holds Alt+Q.');
    assert.match(await page.getAttribute('#welcome-shortcut', 'aria-label'), /CommandOrControl\+Shift\+Space/);
    assert.deepEqual(await invocations(page, 'set_shortcut'), [{ accelerator: 'Alt+Q' }]);

    await page.click('#welcome-screenshot-shortcut');
    await page.keyboard.press('Control+Alt+KeyS');
    await eventually(() => page.$$eval('[role=alert]', (all) => all.length), 0);
    assert.match(await page.getAttribute('#welcome-screenshot-shortcut', 'aria-label'), /Control\+Alt\+S/);
  });

  it('each shortcut row says under its own title how this desktop takes the keys', async () => {
    const status = (way, accelerator, registered, command) => ({ data: { accelerator, registered, error: null, way, command } });
    // The note of each row, by the row's title; the commands drawn; the recorders left.
    const shown = (page) =>
      page.$$eval('.step .row', (rows) =>
        rows.map((row) => [
          row.querySelector('strong')?.textContent,
          row.querySelector('.way')?.textContent ?? null,
          row.querySelector('code')?.textContent ?? null,
          row.querySelectorAll('button.recorder').length,
        ]),
      );
    const cases = [
      {
        name: 'X11',
        over: {},
        rows: [
          ['Record', null, null, 1],
          ['Screenshot', null, null, 1],
        ],
      },
      {
        name: 'GNOME',
        over: {
          shortcut_status: status('desktopBinding', 'Alt+Space', true, '/usr/bin/tolvarin --toggle-recording'),
          screenshot_shortcut_status: status('desktopBinding', 'Control+Shift+S', false, '/usr/bin/tolvarin --screenshot'),
        },
        rows: [
          ['Record', 'Saved as a GNOME keyboard shortcut.', null, 1],
          ['Screenshot', "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends.", null, 1],
        ],
      },
      {
        name: 'another Wayland desktop',
        over: {
          shortcut_status: status('command', 'CommandOrControl+Shift+Space', false, '/usr/bin/tolvarin --toggle-recording'),
          screenshot_shortcut_status: status('command', 'Control+Shift+S', false, '/usr/bin/tolvarin --screenshot'),
        },
        rows: [
          ['Record', 'Your desktop binds the key: add this command to its keyboard shortcuts.', '/usr/bin/tolvarin --toggle-recording', 0],
          [
            'Screenshot',
            'Your desktop binds the key: add this command to its keyboard shortcuts. It takes a screenshot while you record.',
            '/usr/bin/tolvarin --screenshot',
            0,
          ],
        ],
      },
    ];
    for (const c of cases) {
      const { page } = await openWelcome('1', c.over);
      assert.deepEqual(await shown(page), c.rows, c.name);
      if (c.name === 'another Wayland desktop') {
        await shownAfter(page, '#welcome-shortcut', 'Copied', () => page.click('#welcome-shortcut'));
        const copied = await page.evaluate(() => window.__standin__.calls.filter((call) => call.kind === 'clipboard').map((call) => call.text));
        assert.deepEqual(copied, ['/usr/bin/tolvarin --toggle-recording']);
        assert.equal(await shownStep(page), 'shortcuts');
      }
      await suite.closeAll();
    }
  });

  it('polls the permissions only while the access step shows, and on focus', async () => {
    const { page } = await openWelcome('2', {
      permissions_status: { data: { microphone: 'granted', screenRecording: 'denied' } },
    });
    await page.waitForSelector('[data-kind=screenRecording]');
    assert.equal(await page.textContent('#access-heading'), 'Your mic is ready. Allow screenshots below.');
    const row = await page.textContent('[data-kind=screenRecording]');
    assert.match(row, /The desktop refused screenshots\. Allow asks it again\./);
    assert.match(row, /Off/);
    assert.equal(await visible(page, '#allow-screenRecording'), true);

    const count = async () => (await invocations(page, 'permissions_status')).length;
    const first = await count();
    await new Promise((resolve) => setTimeout(resolve, 2300));
    assert.ok((await count()) - first >= 2, 'polled every second');

    // Coming back to the window reads it at once.
    await setAnswer(page, 'permissions_status', { data: { microphone: 'granted', screenRecording: 'granted' } });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(() => page.textContent('#access-heading'), 'All set. Press Start.');
    assert.equal(await page.$$eval('.check', (all) => all.length), 2);

    await page.click('#welcome-back');
    const left = await count();
    await new Promise((resolve) => setTimeout(resolve, 1300));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.equal(await count(), left);
  });

  it('the shortcut and access steps fit a 316-pixel tile: the rows wrap, nothing is cut, covered or scrolls sideways', async () => {
    for (const step of ['1', '2']) {
      const { page } = await openWelcome(step, {
        shortcut_status: status('CommandOrControl+Alt+Shift+Space'),
        permissions_status: { data: { microphone: 'denied', screenRecording: 'denied' } },
      });
      await page.waitForSelector(step === '1' ? '#welcome-screenshot-shortcut' : '#allow-screenRecording');
      for (const width of [316, 880]) {
        const where = `step ${step} at ${width}`;
        await page.setViewportSize({ width, height: 620 });
        const fit = await page.evaluate(() => {
          const stage = document.querySelector('.stage');
          const rows = [...document.querySelectorAll('.step-frame .row')];
          const inside = (outer, inner) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
          const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
          const textRects = (node) => {
            const range = document.createRange();
            range.selectNodeContents(node);
            return [...range.getClientRects()];
          };
          return {
            sideways: stage.scrollWidth > stage.clientWidth || document.documentElement.scrollWidth > innerWidth,
            cut: rows.flatMap((row) => {
              const box = row.getBoundingClientRect();
              const words = [...row.querySelectorAll('strong, .muted')];
              const controls = [...row.querySelectorAll('.state, button')];
              // Every word of the title and the reason inside the row and
              // clear of the controls; the controls inside the row.
              return [
                ...words.filter((w) => !textRects(w).every((r) => inside(box, r) && controls.every((c) => !meet(r, c.getBoundingClientRect())))),
                ...controls.filter((c) => !inside(box, c.getBoundingClientRect())),
              ].map((part) => part.textContent.trim());
            }),
            // The reason keeps a readable width beside its icon.
            narrowest: Math.min(...rows.map((row) => row.querySelector('.muted').getBoundingClientRect().width)),
          };
        });
        assert.deepEqual({ sideways: fit.sideways, cut: fit.cut }, { sideways: false, cut: [] }, where);
        assert.ok(fit.narrowest > 100, `${where}: ${fit.narrowest}`);
      }
      await suite.closeAll();
    }
  });

  it('on a desktop that binds the keys, the shortcut step fits a narrow tile: each command line scrolls in its own box', async () => {
    const status = (accelerator, command) => ({ data: { accelerator, registered: false, error: null, way: 'command', command } });
    const program = '/home/ada/.local/opt/tolvarin-1.0.0/bin/tolvarin';
    const { page } = await openWelcome('1', {
      shortcut_status: status('CommandOrControl+Shift+Space', `${program} --toggle-recording`),
      screenshot_shortcut_status: status('Control+Shift+S', `${program} --screenshot`),
    });
    await page.waitForSelector('#welcome-screenshot-shortcut-command');
    for (const width of [426, 316, 880]) {
      await page.setViewportSize({ width, height: 620 });
      const fit = await page.evaluate(() => {
        const inside = (outer, inner) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
        const textInside = (outer, node) => {
          const range = document.createRange();
          range.selectNodeContents(node);
          return [...range.getClientRects()].every((r) => inside(outer, r));
        };
        const stage = document.querySelector('.stage');
        const view = stage.getBoundingClientRect();
        const rows = [...document.querySelectorAll('.step-frame .row')];
        return {
          sideways: stage.scrollWidth > stage.clientWidth || document.documentElement.scrollWidth > innerWidth,
          // The title and the line under it read whole.
          words: [...document.querySelectorAll('.step-frame h1, .step-frame .lead')].every((w) => textInside(view, w)),
          // Each command and its Copy button inside its row, inside the window.
          commands: rows.every((row) => {
            const box = row.getBoundingClientRect();
            return inside(view, box) && [...row.querySelectorAll('code, button')].every((c) => inside(box, c.getBoundingClientRect()));
          }),
          // A command too long for its box is still all there, to scroll to.
          whole: [...document.querySelectorAll('code')].map((c) => c.textContent),
        };
      });
      assert.deepEqual(fit, {
        sideways: false,
        words: true,
        commands: true,
        whole: [`${program} --toggle-recording`, `${program} --screenshot`],
      }, `at ${width}`);
      await page.screenshot({ path: `${process.env.TOLVARIN_HARNESS_OUT ?? '/tmp'}/welcome-commands-${width}x620.png` });
    }
  });

  it('asks for a permission that was never asked for, one request at a time', async () => {
    const { page } = await openWelcome('2', {
      permissions_status: { data: { microphone: 'notAsked', screenRecording: 'granted' } },
      request_permission: { held: true },
    });
    await page.waitForSelector('#allow-microphone');
    assert.equal(await page.textContent('#access-heading'), 'Tolvarin needs your mic. Allow it below.');
    assert.equal(await page.textContent('#allow-microphone'), 'Allow');
    assert.match(await page.textContent('.step-frame'), /Later works too: Welcome to Tolvarin in the gear menu\./);
    await page.click('#allow-microphone');
    await eventually(() => page.getAttribute('#allow-microphone', 'aria-busy'), 'true');
    assert.equal(await page.isDisabled('#allow-microphone'), true);
    await setAnswer(page, 'permissions_status', { data: { microphone: 'granted', screenRecording: 'granted' } });
    await page.evaluate(() =>
      window.__standin__.release('request_permission', { answer: { data: { microphone: 'granted', screenRecording: 'granted' } } }),
    );
    await eventually(() => page.textContent('#access-heading'), 'All set. Press Start.');
    assert.deepEqual(await invocations(page, 'request_permission'), [{ kind: 'microphone' }]);
  });
});
