import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { settings, settingsOpener, shortcut } from './settings-answers.js';
import { answerBy, emit, eventually, invocations, setAnswer, shownAfter, windowSuite } from './windows.js';

const suite = windowSuite();
before(suite.start);
after(suite.stop);
afterEach(suite.closeAll);

const openSettings = settingsOpener(suite);
const activeTab = (page) => page.$eval('[role=tab][data-state=active]', (el) => el.id);

describe('settings window', () => {
  it('opens the tab of its address and follows settings-tab events', async () => {
    for (const [tab, shown] of [['keys', 'tab-models'], ['bogus', 'tab-general'], [undefined, 'tab-general'], ['shortcuts', 'tab-shortcuts']]) {
      const { page } = await openSettings(tab);
      assert.equal(await activeTab(page), shown, String(tab));
      await suite.closeAll();
    }
    const { page } = await openSettings();
    await emit(page, 'settings-tab', 'network');
    await eventually(() => activeTab(page), 'tab-network');
    await emit(page, 'settings-tab', 'nope');
    await page.waitForTimeout(50);
    assert.equal(await activeTab(page), 'tab-network');
    await page.click('#tab-import');
    assert.equal(await activeTab(page), 'tab-import');
    // Closed (only hidden) on a tab that had the keyboard, then asked for
    // About from a menu: the window's focus, coming back after the ask,
    // returns to the tab that has it, and a tab that takes the focus shows.
    await emit(page, 'settings-tab', 'about');
    await eventually(() => activeTab(page), 'tab-about');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'tab-about');
    await page.evaluate(() => document.activeElement?.dispatchEvent(new FocusEvent('focus')));
    await page.waitForTimeout(50);
    assert.equal(await activeTab(page), 'tab-about');
    assert.deepEqual(
      await page.$$eval('[role=tab]', (all) => all.map((t) => t.textContent.trim())),
      ['General', 'Transcription', 'Import', 'Shortcuts', 'Network', 'About'],
    );
  });

  it('in a narrow window the tab strip scrolls, keeps the chosen tab in view and never cuts a label', async () => {
    const { page } = await openSettings('about');
    const strip = () =>
      page.evaluate(() => {
        const header = document.querySelector('.settings-header').getBoundingClientRect();
        const active = document.querySelector('[role=tab][data-state=active]');
        const tab = active.getBoundingClientRect();
        return {
          active: active.id,
          inView: tab.left >= header.left - 0.5 && tab.right <= header.right + 0.5,
          // Every label on one line and drawn whole.
          labels: [...document.querySelectorAll('[role=tab] span')].every((label) => {
            const range = document.createRange();
            range.selectNodeContents(label);
            return range.getClientRects().length === 1 && label.scrollWidth <= label.clientWidth;
          }),
        };
      });
    for (const width of [360, 480]) {
      await page.setViewportSize({ width, height: 600 });
      await eventually(strip, { active: 'tab-about', inView: true, labels: true });
      await emit(page, 'settings-tab', 'general');
      await eventually(strip, { active: 'tab-general', inView: true, labels: true });
      await emit(page, 'settings-tab', 'network');
      await eventually(strip, { active: 'tab-network', inView: true, labels: true });
      await emit(page, 'settings-tab', 'about');
      await eventually(strip, { active: 'tab-about', inView: true, labels: true });
    }
    // A mouse wheel over the strip moves it sideways, both ways.
    await page.setViewportSize({ width: 360, height: 600 });
    await emit(page, 'settings-tab', 'general');
    const scrolled = () => page.$eval('.settings-header', (h) => ({ left: Math.round(h.scrollLeft), end: Math.round(h.scrollWidth - h.clientWidth) }));
    await eventually(async () => (await scrolled()).left < 20, true);
    const box = await page.locator('.settings-header').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 5000);
    await eventually(async () => {
      const at = await scrolled();
      return at.end > 100 && at.left === at.end;
    }, true);
    await page.mouse.wheel(0, -5000);
    await eventually(async () => (await scrolled()).left, 0);

    // Wide enough for every tab: centred, nothing to scroll.
    await page.setViewportSize({ width: 900, height: 600 });
    const wide = await page.$eval('.settings-header', (h) => {
      const tabs = h.querySelector('[role=tablist]').getBoundingClientRect();
      const box = h.getBoundingClientRect();
      return { scrolls: h.scrollWidth > h.clientWidth, centred: Math.abs(tabs.left - box.left - (box.right - tabs.right)) < 2 };
    });
    assert.deepEqual(wide, { scrolls: false, centred: true });
  });

  it('shows a failed load in a banner and reloads everything on focus', async () => {
    const { page } = await openSettings(undefined, { get_settings: { error: { code: 'io_error', message: 'The settings file cannot be read.' } } });
    assert.equal(await page.textContent('.banner'), 'The settings file cannot be read.');
    assert.equal(await page.getAttribute('.banner', 'title'), 'io_error');
    assert.equal(await page.textContent('#root-path'), '—');
    await setAnswer(page, 'get_settings', { data: settings() });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(() => page.$$eval('.banner', (all) => all.length), 0);
    assert.equal(await page.textContent('#root-path'), '~/Documents/Tolvarin');
    assert.equal(await page.getAttribute('#root-path', 'title'), '/home/ada/Documents/Tolvarin');
    assert.equal((await invocations(page, 'shortcut_status')).length, 2);
  });

  it('locks the folder while recording and changes it only to another folder', async () => {
    const { page } = await openSettings(undefined, { recording_status: { data: { recording: true } } });
    await answerBy(page, 'set_root', settings({ root: '$root' }));
    assert.equal(await page.isDisabled('#choose-root'), true);
    assert.match(await page.textContent('.setting-row:has(#choose-root)'), /Stop the recording to change the folder\./);
    await emit(page, 'recording-status', { recording: false });
    await eventually(() => page.isDisabled('#choose-root'), false);
    await page.evaluate(() => window.__standin__.setDialog({ data: '/home/ada/Documents/Tolvarin' }));
    await page.click('#choose-root');
    await page.waitForTimeout(100);
    assert.deepEqual(await invocations(page, 'set_root'), []);
    await page.evaluate(() => window.__standin__.setDialog({ data: '/srv/notes' }));
    await page.click('#choose-root');
    await eventually(async () => (await page.textContent('#toast')).trim(), 'Folder changed');
    assert.equal(await page.textContent('#root-path'), '/srv/notes');
    const dialog = await page.evaluate(() => window.__standin__.calls.filter((c) => c.kind === 'dialog').at(-1).options);
    assert.equal(dialog.title, 'Choose the Tolvarin folder');
    assert.equal(dialog.defaultPath, '/home/ada/Documents/Tolvarin');
    assert.equal(await page.textContent('#show-templates'), 'Open Folder');
  });

  it('the login-item switch flips at once and shows what the system reports after a failure', async () => {
    const { page } = await openSettings(undefined, {
      set_autostart: { held: true },
    });
    await page.click('#autostart');
    assert.equal(await page.getAttribute('#autostart', 'aria-checked'), 'true');
    assert.equal(await page.isDisabled('#autostart'), true);
    await page.evaluate(() =>
      window.__standin__.release('set_autostart', { answer: { error: { code: 'io_error', message: 'The autostart folder is read-only.' } } }),
    );
    await eventually(() => page.getAttribute('#autostart', 'aria-checked'), 'false');
    assert.match(await page.textContent('.setting-row:has(#autostart)'), /The autostart folder is read-only\./);
    assert.equal(await page.isDisabled('#autostart'), false);
  });

  it('auto-import: a cancelled picker saves nothing; a chosen folder shows the folder rows', async () => {
    const { page } = await openSettings('import');
    await answerBy(page, 'set_watch', settings({ watchDir: '$dir', watchOn: '$on', watchKind: '$kind' }));
    await page.click('#watch-on');
    await eventually(async () => (await page.evaluate(() => window.__standin__.calls.filter((c) => c.kind === 'dialog'))).length, 1);
    await page.waitForTimeout(100);
    assert.deepEqual(await invocations(page, 'set_watch'), []);
    assert.equal(await page.getAttribute('#watch-on', 'aria-checked'), 'false');
    assert.equal(await page.$$eval('#watch-folder', (all) => all.length), 0);

    await page.evaluate(() => window.__standin__.setDialog({ data: '/home/ada/Incoming' }));
    await page.click('#watch-on');
    await eventually(() => invocations(page, 'set_watch'), [{ dir: '/home/ada/Incoming', on: true, kind: 'meeting' }]);
    await page.waitForSelector('#watch-folder');
    assert.equal((await page.textContent('#watch-folder')).trim(), '~/Incoming');
    assert.equal(await page.textContent('#reveal-watch'), 'Open folder');

    // "Other folder…" cancelled: the select shows the saved folder again.
    await page.evaluate(() => window.__standin__.setDialog({ data: null }));
    await page.click('#watch-folder');
    await page.getByRole('option', { name: 'Other folder…' }).click();
    await eventually(async () => (await page.textContent('#watch-folder')).trim(), '~/Incoming');
    assert.equal((await invocations(page, 'set_watch')).length, 1);

    // As wide as its choices: no empty track after the last one.
    const track = await page.$eval('#watch-kind', (group) => Math.round(group.getBoundingClientRect().right - group.lastElementChild.getBoundingClientRect().right));
    assert.ok(track <= 4, `${track}px after the last choice`);
    await page.click('#watch-kind [data-value=prompt]');
    await eventually(async () => (await invocations(page, 'set_watch')).at(-1), { dir: '/home/ada/Incoming', on: true, kind: 'prompt' });
    await page.click('#watch-on');
    await eventually(async () => (await invocations(page, 'set_watch')).at(-1), { dir: '/home/ada/Incoming', on: false, kind: 'prompt' });
    await eventually(() => page.$$eval('#watch-folder', (all) => all.length), 0);
    assert.equal(await page.textContent('.setting-row:has(#offer-downloads) .row-label'), 'Downloads');
  });

  it('help popovers show their paragraphs with option headings', async () => {
    const { page } = await openSettings('import');
    await page.click('#help-auto-import');
    await page.waitForSelector('#help-auto-import-text');
    const help = await page.$$eval('#help-auto-import-text p', (all) => all.map((p) => [p.className.split(' ')[0], p.textContent]));
    assert.equal(help.length, 4);
    assert.deepEqual(help[1], ['help-heading', 'Audio files']);
    assert.match(help[2][1], /^\.m4a, \.mp4, .*\.oga\. AAC files are copied as they are; the rest are converted\.$/);
    assert.doesNotMatch(help.map((h) => h[1]).join(' '), /iPhone|iCloud|AirDrop|OneDrive/);
    assert.equal(await page.getAttribute('#help-auto-import', 'aria-label'), 'About Auto-import');
  });

  it('help popovers open where their whole text fits, and scroll, visibly, only where it fits nowhere', async () => {
    // Where the popover went, how far from its button, and whether its text
    // is cut: then the text scrolls, says so with a fade and takes the focus.
    const place = (page, id) =>
      page.evaluate((button) => {
        const b = document.getElementById(button).getBoundingClientRect();
        const text = document.getElementById(`${button}-text`);
        const box = text.closest('[data-side]');
        const c = box.getBoundingClientRect();
        const gap = box.dataset.side === 'top' ? b.top - c.bottom : c.top - b.bottom;
        const scrolls = text.scrollHeight > text.clientHeight;
        return {
          side: box.dataset.side,
          gap: Math.round(gap),
          inside: c.top >= 16 && c.bottom <= innerHeight - 16,
          scrolls,
          shown: scrolls === (text.classList.contains('more') && text.tabIndex === 0),
        };
      }, id);
    const cases = [
      // Room above for the whole text.
      { tab: 'general', id: 'help-show-templates', size: { width: 760, height: 620 }, side: 'top', scrolls: false },
      // The first rows of a tab: too little room above, the whole text below.
      { tab: 'general', id: 'help-choose-root', size: { width: 760, height: 620 }, side: 'bottom', scrolls: false },
      { tab: 'network', id: 'help-proxy', size: { width: 640, height: 520 }, side: 'bottom', scrolls: false },
      { tab: 'models', id: 'help-engine', size: { width: 640, height: 520 }, side: 'bottom', scrolls: false },
      // A window too low for the text on either side.
      { tab: 'models', id: 'help-engine', size: { width: 640, height: 300 }, side: 'bottom', scrolls: true },
    ];
    for (const c of cases) {
      const where = `${c.id} at ${c.size.width}×${c.size.height}`;
      const { page } = await openSettings(c.tab);
      await page.setViewportSize(c.size);
      await page.locator(`#${c.id}`).scrollIntoViewIfNeeded();
      await page.click(`#${c.id}`);
      await page.waitForSelector(`#${c.id}-text`);
      await eventually(async () => ({ where, ...(await place(page, c.id)) }), { where, side: c.side, gap: 15, inside: true, scrolls: c.scrolls, shown: true });
      if (c.scrolls) {
        // Scrolled to its end, the fade goes: nothing more is hidden.
        await page.$eval(`#${c.id}-text`, (text) => text.scrollTo(0, text.scrollHeight));
        await eventually(async () => [where, await page.$eval(`#${c.id}-text`, (text) => text.classList.contains('more'))], [where, false]);
      }
      await suite.closeAll();
    }
  });

  it('a long folder path is shortened in its middle, keeping the part that tells it apart whole', async () => {
    const { page } = await openSettings('general');
    await answerBy(page, 'get_settings', settings({ root: '/home/ada/Documents/a/rather/long/path/that/cannot/fit/in/the/box/Tolvarin' }));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(async () => (await page.textContent('#templates-path')).includes('rather'), true);
    const templates = await page.getAttribute('#templates-path', 'title');
    const own = templates.slice(templates.indexOf('/Tolvarin/'));
    assert.match(own, /^\/Tolvarin\/\.templates/);
    // The default window, the smallest one and a narrow tile.
    for (const width of [760, 640, 480]) {
      await page.setViewportSize({ width, height: 640 });
      const shown = () =>
        page.$eval('#templates-path', (path) => {
          const [head, tail] = path.children;
          const textWidth = (node) => {
            const range = document.createRange();
            range.selectNodeContents(node);
            return range.getBoundingClientRect().width;
          };
          // The characters drawn before the ellipsis are whole ones, so
          // what is left of the start's box beside them and the ellipsis
          // is less than a pixel: no blank before the kept end.
          const perChar = textWidth(head) / head.textContent.length;
          const canvas = document.createElement('canvas').getContext('2d');
          canvas.font = getComputedStyle(head).font;
          const ellipsis = canvas.measureText('…').width;
          const box = head.getBoundingClientRect().width;
          const drawn = Math.floor((box - ellipsis) / perChar + 1e-3);
          return {
            whole: path.textContent,
            headCut: textWidth(head) > box + 0.5 && getComputedStyle(head).textOverflow === 'ellipsis',
            tail: tail.textContent,
            // Not a fraction of a pixel narrower than its text: that too
            // draws an ellipsis in place of its last letters.
            tailWhole: tail.getBoundingClientRect().width >= textWidth(tail) - 0.01,
            noGap: box - ellipsis - drawn * perChar < 1,
            title: path.title,
          };
        });
      await eventually(shown, {
        whole: `~/Documents/a/rather/long/path/that/cannot/fit/in/the/box${own}`,
        headCut: true,
        tail: own,
        tailWhole: true,
        noGap: true,
        title: templates,
      });
    }
  });

  it('a folder path fills the room its row gives it from the first layout on, and grows back when the window widens', async () => {
    // The page is laid out while its window is still hidden, with almost no
    // width, and shown at its own size afterwards.
    const { page } = await openSettings('general', undefined, { viewport: { width: 120, height: 640 } });
    // Whether each path is shortened, and how much of its box its row gives.
    const paths = () =>
      page.$$eval('#root-path, #templates-path', (all) =>
        all.map((path) => {
          const head = path.children[0];
          const room = path.parentElement.getBoundingClientRect().width;
          return { id: path.id, cut: head.scrollWidth > head.clientWidth, fills: room - path.getBoundingClientRect().width < 30 };
        }),
      );
    const whole = [
      { id: 'root-path', cut: false, fills: true },
      { id: 'templates-path', cut: false, fills: true },
    ];
    await page.setViewportSize({ width: 900, height: 640 });
    await eventually(paths, whole);
    assert.equal(await page.textContent('#root-path'), '~/Documents/Tolvarin');

    // The smallest window shortens the longer path; the default one shows
    // it whole again.
    await page.setViewportSize({ width: 640, height: 640 });
    await eventually(paths, [
      { id: 'root-path', cut: false, fills: true },
      { id: 'templates-path', cut: true, fills: true },
    ]);
    await page.setViewportSize({ width: 900, height: 640 });
    await eventually(paths, whole);
  });

  it('a refused shortcut shows in the note while the recorder keeps the old one', async () => {
    const { page } = await openSettings('shortcuts', {
      set_shortcut: { error: { code: 'shortcut_unavailable', message: 'Shift+Q needs Control or Alt.' } },
    });
    await answerBy(page, 'set_screenshot_shortcut', { accelerator: '$accelerator', registered: false, error: null });
    await page.click('#shortcut');
    await page.keyboard.press('Shift+KeyQ');
    await eventually(async () => (await page.textContent('.setting-row:has(#shortcut) .row-note')).trim(), 'Shift+Q needs Control or Alt.');
    assert.match(await page.getAttribute('#shortcut', 'aria-label'), /^Quick start shortcut: CommandOrControl\+Shift\+Space\./);
    await page.click('#screenshot-shortcut');
    await page.keyboard.press('Control+Alt+KeyP');
    await eventually(() => page.getAttribute('#screenshot-shortcut', 'aria-label'), 'Screenshot shortcut: CommandOrControl+Alt+P. Press to change.');
    assert.equal(await page.$$eval('.setting-row:has(#screenshot-shortcut) .row-note', (all) => all.length), 0);
  });

  it('shortcut notes: checking, not registered with the core reason', async () => {
    const { page } = await openSettings('shortcuts', {
      shortcut_status: shortcut('Alt+Space', false, { code: 'shortcut_unavailable', message: 'Alt+Space is held by another application.' }),
      screenshot_shortcut_status: { error: { code: 'io_error', message: 'x' } },
    });
    assert.equal((await page.textContent('.setting-row:has(#shortcut) .row-note')).trim(), 'Alt+Space is held by another application.');
    assert.equal((await page.textContent('.setting-row:has(#screenshot-shortcut) .row-note')).trim(), 'Checking shortcut…');
    assert.equal(await page.isDisabled('#screenshot-shortcut'), true);
  });

  it('the shortcut fields say how this desktop takes the keys, and show the command where the desktop binds it', async () => {
    const status = (way, accelerator, registered, command = null, error = null) => ({ data: { accelerator, registered, error, way, command } });
    const quickNote = '.setting-row:has(#help-shortcut) .row-note';
    const shotNote = '.setting-row:has(#help-screenshot-shortcut) .row-note';
    const cases = [
      {
        name: 'X11: the program holds the keys',
        quick: status('hotkey', 'Alt+Space', true),
        shot: status('hotkey', 'Control+Shift+S', false),
        notes: [null, null],
        help: 'Click the field and press a new combination to change it. If another app already uses a combination, Tolvarin says so.',
      },
      {
        name: 'GNOME: a keyboard shortcut of the desktop',
        quick: status('desktopBinding', 'Alt+Space', true, '/usr/bin/tolvarin --toggle-recording'),
        shot: status('desktopBinding', 'Control+Shift+S', false, '/usr/bin/tolvarin --screenshot'),
        notes: ['Saved as a GNOME keyboard shortcut.', "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends."],
        help: /under Custom Shortcuts in GNOME's keyboard settings/,
      },
      {
        name: 'GNOME while recording: the same words, true at all times',
        quick: status('desktopBinding', 'Alt+Space', true, '/usr/bin/tolvarin --toggle-recording'),
        shot: status('desktopBinding', 'Control+Shift+S', true, '/usr/bin/tolvarin --screenshot'),
        notes: ['Saved as a GNOME keyboard shortcut.', "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends."],
      },
      {
        name: 'GNOME refused: the reason, not the claim',
        quick: status('desktopBinding', 'Alt+Space', false, '/usr/bin/tolvarin --toggle-recording', {
          code: 'shortcut_unavailable',
          message: "Could not register Alt+Space: GNOME's keyboard settings are not installed",
        }),
        shot: status('desktopBinding', 'Control+Shift+S', false, '/usr/bin/tolvarin --screenshot'),
        notes: ["Could not register Alt+Space: GNOME's keyboard settings are not installed", "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends."],
      },
      {
        name: 'another Wayland desktop: the command, no recorder',
        quick: status('command', 'CommandOrControl+Shift+Space', false, '/usr/bin/tolvarin --toggle-recording'),
        shot: status('command', 'Control+Shift+S', false, "'/opt/My Apps/tolvarin' --screenshot"),
        notes: [
          'Your desktop binds the key: add this command to its keyboard shortcuts.',
          'Your desktop binds the key: add this command to its keyboard shortcuts. It takes a screenshot while you record.',
        ],
        commands: ['/usr/bin/tolvarin --toggle-recording', "'/opt/My Apps/tolvarin' --screenshot"],
        help: /This desktop lets no program choose its own keys\./,
      },
    ];
    const noteOf = (page, selector) => page.$$eval(selector, (all) => (all[0] ? all[0].textContent.trim() : null));
    for (const c of cases) {
      const { page } = await openSettings('shortcuts', { shortcut_status: c.quick, screenshot_shortcut_status: c.shot });
      assert.deepEqual([await noteOf(page, quickNote), await noteOf(page, shotNote)], c.notes, c.name);
      const commands = await page.$$eval('code[id$=-command]', (all) => all.map((code) => code.textContent));
      assert.deepEqual(commands, c.commands ?? [], c.name);
      assert.equal(await page.$$eval('button.recorder', (all) => all.length), c.commands ? 0 : 2, c.name);
      if (c.help) {
        await page.click('#help-shortcut');
        const help = await page.textContent('#help-shortcut-text');
        if (typeof c.help === 'string') assert.ok(help.includes(c.help), `${c.name}: ${help}`);
        else assert.match(help, c.help, c.name);
        // Closed again as the user would: an open bubble that follows its
        // button after the window is resized below could come to lie over
        // the Copy button by the time it is clicked.
        await page.keyboard.press('Escape');
        await page.waitForSelector('#help-shortcut-text', { state: 'detached' });
      }
      if (c.commands) {
        // Drawn as typed: monospace, no ligature joins "--" into a dash.
        const style = await page.$eval('#shortcut-command', (code) => {
          const s = getComputedStyle(code);
          return [s.fontVariantLigatures, s.fontFamily.toLowerCase().includes('mono')];
        });
        assert.deepEqual(style, ['none', true]);
        // In a narrow tile each command stays one line, as it is typed: a
        // break at its blank would read as two commands.
        await page.setViewportSize({ width: 360, height: 640 });
        const lines = await page.$$eval('code[id$=-command]', (all) =>
          all.map((code) => {
            const range = document.createRange();
            range.selectNodeContents(code);
            return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
          }),
        );
        assert.deepEqual(lines, [1, 1], c.name);
        await shownAfter(page, '#screenshot-shortcut', 'Copied', () => page.click('#screenshot-shortcut'));
        const copied = await page.evaluate(() => window.__standin__.calls.filter((call) => call.kind === 'clipboard').map((call) => call.text));
        assert.deepEqual(copied, ["'/opt/My Apps/tolvarin' --screenshot"]);
        assert.equal(await page.getAttribute('#screenshot-shortcut', 'aria-label'), 'Copy the screenshot command');
      }
      await suite.closeAll();
    }
  });

  it('at the default size a long command shows whole, with its Copy button under it', async () => {
    const command = '/home/ada/.local/bin/tolvarin --toggle-recording';
    const { page } = await openSettings('shortcuts', {
      shortcut_status: { data: { accelerator: 'CommandOrControl+Shift+Space', registered: false, error: null, way: 'command', command } },
      screenshot_shortcut_status: { data: { accelerator: 'Control+Shift+S', registered: false, error: null, way: 'command', command: '/usr/bin/tolvarin --screenshot' } },
    });
    await page.setViewportSize({ width: 760, height: 620 });
    const shown = () =>
      page.evaluate(() => {
        const place = (id) => {
          const code = document.getElementById(`${id}-command`);
          const button = document.getElementById(id).getBoundingClientRect();
          const box = code.getBoundingClientRect();
          return { whole: code.scrollWidth <= code.clientWidth, under: button.top >= box.bottom - 0.5, inside: button.right <= code.closest('.command-line').getBoundingClientRect().right + 0.5 };
        };
        return { quick: place('shortcut'), shot: place('screenshot-shortcut') };
      });
    // The short one keeps its button beside it.
    await eventually(shown, { quick: { whole: true, under: true, inside: true }, shot: { whole: true, under: false, inside: true } });
    assert.equal(await page.textContent('#shortcut-command'), command);
  });

  it('the hot corner saves each change, and is disabled with the reason where unsupported', async () => {
    const { page } = await openSettings('shortcuts');
    await answerBy(page, 'set_hot_corner', { supported: true, reason: null, config: '$cfg' });
    await page.click('#hotcorner-enabled');
    await eventually(() => invocations(page, 'set_hot_corner'), [{ cfg: { enabled: true, corner: 'top-left', modifier: 'alt' } }]);
    await page.click('#hotcorner-modifier');
    assert.deepEqual(await page.$$eval('[role=option]', (all) => all.map((o) => o.textContent.trim())), ['Alt', 'Ctrl', 'Shift']);
    await page.getByRole('option', { name: 'Ctrl' }).click();
    await eventually(async () => (await invocations(page, 'set_hot_corner')).at(-1), { cfg: { enabled: true, corner: 'top-left', modifier: 'ctrl' } });
    await suite.closeAll();

    const wayland = await openSettings('shortcuts', {
      hot_corner_status: { data: { supported: false, reason: 'wayland', config: { enabled: false, corner: 'top-left', modifier: 'alt' } } },
    });
    for (const id of ['#hotcorner-enabled', '#hotcorner-corner', '#hotcorner-modifier'])
      assert.equal(await wayland.page.isDisabled(id), true, id);
    assert.equal(
      (await wayland.page.textContent('.setting-row:has(#hotcorner-enabled) .row-note')).trim(),
      'Hot corner is not available on Wayland',
    );
  });
});
