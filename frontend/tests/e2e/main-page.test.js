import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { entry, recordingIn, settings, status, workRecordings } from '../fixtures/library.js';
import { mainWindowSuite, text, waitText } from './main-window.js';

// The main window's roads in Chromium, against the bridge stand-in.
describe('main window', () => {
  const suite = mainWindowSuite();
  before(suite.start);
  after(suite.stop);
  const withPage = suite.withPage;

  it('opens the remembered project with its first recording selected', async () => {
    await withPage({}, async (page) => {
      await page.locator('[data-folder="20250307-0905"][aria-current="true"]').waitFor();
      await waitText(page, '#doc-title', 'Planning');
      assert.equal(await page.getAttribute('[data-project="Work"].name', 'aria-current'), 'true');
      const rows = await page.$$eval('#recordings [data-folder]', (all) => all.map((row) => row.getAttribute('data-folder')));
      assert.deepEqual(rows, workRecordings.map((e) => e.folder));
      // Old is archived: listed under the closed group only.
      assert.equal(await page.$('#archived-projects'), null);
      assert.equal(await text(page, '#archived-toggle'), 'Archived 1');
      await page.click('#archived-toggle');
      await page.locator('#archived-projects .name[data-project="Old"]').waitFor();
      // While the open project is archived its group cannot be closed.
      await page.click('#archived-projects .name[data-project="Old"]');
      await page.locator('[data-folder="20240101-0900"][aria-current="true"]').waitFor();
      await page.click('#archived-toggle');
      assert.equal(await page.getAttribute('#archived-toggle', 'aria-expanded'), 'true');
      // The click asked to close it: leaving the archived project does.
      await page.click('.name[data-project="Work"]');
      await page.waitForFunction(() => !document.getElementById('archived-projects'));
    });
  });

  it('shows pipeline progress in the row and reloads when the job ends', async () => {
    const working = workRecordings.map((e) => (e.folder === '20250306-1400' ? { ...e, stage: 'transcribing', hasOutput: false } : e));
    await withPage({ list_recordings: { data: working } }, async (page, standin) => {
      const row = '[data-folder="20250306-1400"]';
      await page.locator(row).waitFor();
      const progress = { project: 'Work', folder: '20250306-1400', stage: 'transcribing', output: null, errorCode: null, errorMessage: null };
      for (const [index, width] of [
        [1, '0%'],
        [3, '50%'],
      ]) {
        await standin.emit('pipeline-status', { ...progress, chunk: { index, total: 4 } });
        await waitText(page, row, `Transcribing · ${index} of 4`);
        assert.equal(await page.$eval(`${row} .bar span`, (bar) => bar.style.width), width);
      }
      const loads = (await standin.invocations('list_recordings')).length;
      await standin.answer('list_recordings', { data: workRecordings });
      await standin.emit('pipeline-status', { ...progress, stage: 'done', chunk: null });
      await page.waitForFunction((r) => !document.querySelector(`${r} .bar`), row);
      assert.ok((await standin.invocations('list_recordings')).length > loads);
    });
  });

  it('sends one search after fast typing and marks the matched words', async () => {
    const hits = [
      { project: 'Work', folder: '20250306-1400', title: 'Retro', kind: 'brainstorm', archived: false, field: 'transcript', snippet: [{ text: 'we ', hit: false }, { text: 'plan', hit: true }, { text: ' <b>the</b> week', hit: false }] },
      { project: 'Old', folder: '20240101-0900', title: null, kind: null, archived: true, field: 'title', snippet: [] },
    ];
    await withPage({ search: { data: { hits, total: 140, terms: ['plan'] } } }, async (page, standin) => {
      await page.click('[data-folder="20250306-1400"]');
      await page.keyboard.press('Control+f');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'search');
      // Four keys 20 ms apart, typed inside the page so that a busy test
      // machine cannot stretch the gaps past the delay.
      await page.evaluate(async () => {
        const field = document.getElementById('search');
        for (const text of ['p', 'pl', 'pla', 'plan']) {
          field.value = text;
          field.dispatchEvent(new InputEvent('input', { bubbles: true, data: text.at(-1), inputType: 'insertText' }));
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      });
      await page.locator('#results .hit').first().waitFor();
      assert.deepEqual(await standin.invocations('search'), [
        { request: { query: 'plan', kinds: [], project: null, archivedOnly: false, limit: 100 } },
      ]);
      assert.deepEqual(await page.$$eval('#results mark', (all) => all.map((m) => m.textContent)), ['plan']);
      // Markup in a snippet stays text.
      assert.equal(await page.$('#results .snippet b'), null);
      assert.equal(await text(page, '#results .more'), 'Showing the best 2 of 140 matches');
      assert.equal(await text(page, '#results li:nth-child(2) .title'), 'Untitled recording');

      // Arrow Down from the field reaches the first hit, Up from it the field.
      await page.focus('#search');
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-folder')), '20250306-1400');
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-folder')), '20240101-0900');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'search');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Escape');
      await page.locator('#recordings').waitFor();
      assert.equal(await page.inputValue('#search'), '');
    });
  });

  it('opens a hit in its project with the transcript view', async () => {
    const hit = { project: 'Old', folder: '20240101-0900', title: 'Old talk', kind: 'meeting', archived: false, field: 'transcript', snippet: [] };
    await withPage({ search: { data: { hits: [hit], total: 1, terms: ['old'] } } }, async (page, standin) => {
      await page.fill('#search', 'old');
      await page.click('#results .hit');
      await page.locator('#results .hit[aria-current="true"]').waitFor();
      await page.locator('#archived-projects [data-project="Old"][aria-current="true"]').waitFor();
      const reads = await standin.invocations('read_recording_file');
      assert.deepEqual(reads.at(-1), { project: 'Old', folder: '20240101-0900', doc: 'transcript' });
    });
  });

  it('shows the project menu and runs its commands', async () => {
    await withPage({ reveal_project: { data: null }, reveal_templates: { data: null } }, async (page, standin) => {
      const menuOf = async (project, choice) => {
        await page.evaluate((c) => window.__standin__.setMenuChoice(c), choice);
        await page.hover(`[data-project="${project}"].name`);
        await page.click(`.more[data-project="${project}"]`);
        await page.waitForFunction(() => window.__standin__.calls.some((c) => c.kind === 'popupMenu'));
        const calls = await standin.calls();
        const popups = calls.filter((c) => c.kind === 'popupMenu');
        return popups.at(-1).items.map((item) => `${item.separatorBefore ? '| ' : ''}${item.label}`);
      };
      assert.deepEqual(await menuOf('Work', 'reveal'), ['Import Audio…', '| Rename…', 'Open Folder', 'Open Templates Folder', '| Archive Project', '| Delete Project…']);
      await page.waitForFunction(() => window.__standin__.invocations('reveal_project').length === 1);
      assert.deepEqual(await standin.invocations('reveal_project'), [{ name: 'Work' }]);
      assert.deepEqual(await menuOf('Inbox', 'templates'), ['Import Audio…', '| Rename…', 'Open Folder', 'Open Templates Folder', '| Delete Project…']);
      await page.waitForFunction(() => window.__standin__.invocations('reveal_templates').length === 1);
      assert.deepEqual(await standin.invocations('reveal_templates'), [{ project: 'Inbox' }]);
    });
  });

  it('renames a project through the dialog, and refuses to delete one that records', async () => {
    const overrides = {
      rename_project: { data: ['Inbox', 'Jobs', 'Old'] },
      project_activity: { cases: [{ when: { name: 'Inbox' }, answer: { data: 'recording' } }], otherwise: { data: 'idle' } },
      list_recordings: { cases: [{ when: { project: 'Jobs' }, answer: { data: workRecordings } }, { when: { project: 'Work' }, answer: { data: workRecordings } }], otherwise: { data: [] } },
    };
    await withPage(overrides, async (page, standin) => {
      await page.evaluate(() => window.__standin__.setMenuChoice('rename'));
      await page.click('[data-project="Work"].name', { button: 'right' });
      await page.locator('#dialog-input').waitFor();
      assert.equal(await page.inputValue('#dialog-input'), 'Work');
      await page.fill('#dialog-input', '  Jobs ');
      await page.keyboard.press('Enter');
      await page.locator('[data-project="Jobs"].name[aria-current="true"]').waitFor();
      assert.deepEqual(await standin.invocations('rename_project'), [{ from: 'Work', to: 'Jobs' }]);
      await waitText(page, '#toast', 'Renamed to “Jobs”');

      await page.evaluate(() => window.__standin__.setMenuChoice('delete'));
      await page.click('[data-project="Inbox"].name', { button: 'right' });
      await waitText(page, '#dialog-title', 'Project is recording');
      assert.equal(await page.$('#dialog-cancel'), null);
      await page.click('#dialog-ok');
      await page.waitForFunction(() => !document.querySelector('#dialog-title'));
      assert.deepEqual(await standin.invocations('trash_project'), []);
    });
  });

  it('keeps the add form and the rename dialog open with the core\'s refusal', async () => {
    const refusal = { error: { code: 'invalid_project_name', message: 'A project name cannot contain "/"' } };
    await withPage({ create_project: refusal, rename_project: refusal }, async (page, standin) => {
      await page.click('#add-project');
      await page.locator('#new-project:focus').waitFor();
      await page.keyboard.type('a/b');
      await page.keyboard.press('Enter');
      await waitText(page, '#add-project-form .hint', 'A project name cannot contain "/"');
      assert.equal(await page.getAttribute('#new-project', 'aria-invalid'), 'true');
      await page.keyboard.type('c');
      await waitText(page, '#add-project-form .hint', 'Enter to create · Esc to cancel');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('add-project-form') && document.activeElement?.id === 'add-project');

      await page.evaluate(() => window.__standin__.setMenuChoice('rename'));
      await page.click('[data-project="Work"].name', { button: 'right' });
      await page.locator('#dialog-input').waitFor();
      await page.fill('#dialog-input', 'a/b');
      await page.click('#dialog-ok');
      await waitText(page, '#dialog-error', 'A project name cannot contain "/"');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'dialog-input');
      assert.equal(await page.isDisabled('#dialog-ok'), false);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('dialog-input'));
      assert.deepEqual(await standin.invocations('rename_project'), [{ from: 'Work', to: 'a/b' }]);
    });
  });

  it('archives a recording from its menu and undoes it from the notice', async () => {
    const archivedList = workRecordings.map((e) => (e.folder === '20250307-0905' ? { ...e, archived: true } : e));
    const overrides = {
      set_recording_archived: {
        cases: [{ when: { archived: true }, answer: { data: archivedList } }],
        otherwise: { data: workRecordings },
      },
    };
    await withPage(overrides, async (page, standin) => {
      const row = '#recordings .row[data-folder="20250307-0905"]';
      await page.locator(`${row}[aria-current="true"]`).waitFor();
      await page.evaluate(() => window.__standin__.setMenuChoice('archive'));
      await page.click(row, { button: 'right' });
      await page.locator('#archived-recordings').waitFor();
      const popup = (await standin.calls()).filter((c) => c.kind === 'popupMenu').at(-1);
      assert.deepEqual(popup.items.map((item) => [item.label, item.enabled]), [['Archive', true], ['Delete Recording…', true]]);
      // The recording that took its place is selected; the archived one is in the closed group.
      await page.locator('#recordings .row[data-folder="20250306-1400"][aria-current="true"]').waitFor();
      assert.equal(await page.$(row), null);
      await waitText(page, '#toast', 'Archived the recording');
      await page.click('#toast-action');
      await page.locator(`${row}[aria-current="true"]`).waitFor();
      assert.deepEqual((await standin.invocations('set_recording_archived')).map((a) => a.archived), [true, false]);
    });
  });

  it('saves the chosen kind before starting, then shows the stage with its timer and meter', async () => {
    const overrides = { set_last: { held: true } };
    await withPage(overrides, async (page, standin) => {
      await page.click('#kind-seg [data-value="prompt"]');
      await page.click('#toggle');
      await waitText(page, '#toggle', 'Starting…');
      assert.deepEqual(await standin.invocations('start_recording'), []);
      await standin.answer('recording_status', { data: recordingIn('Work', '20250308-1000', { kind: 'prompt', elapsedMs: 5000 }) });
      await standin.answer('list_recordings', { data: [entry('20250308-1000', { title: null, kind: 'prompt' }), ...workRecordings] });
      await standin.release('set_last', { answer: { data: settings({ lastType: 'prompt' }) } });
      await page.locator('section[aria-label="Recording"]').waitFor();
      const order = (await standin.commands()).filter((c) => c === 'set_last' || c === 'start_recording');
      assert.deepEqual(order, ['set_last', 'start_recording']);
      assert.deepEqual(await standin.invocations('set_last'), [{ project: 'Work', kind: 'prompt' }]);

      await waitText(page, 'section[aria-label="Recording"] .line', 'Recording prompt · Work');
      await waitText(page, '[aria-current="true"][data-folder="20250308-1000"]', 'Recording…');
      assert.match(await text(page, 'section[aria-label="Recording"] [role="timer"]'), /^00:0[5-9]$/);
      await page.waitForFunction(() => document.querySelector('section[aria-label="Recording"] [role="timer"]').textContent !== '00:05', null, { timeout: 10000 });
      assert.equal(await text(page, '.caption'), 'The prompt appears here when you stop.');

      for (const mic of [0.02, 0.5]) await standin.emit('recording-level', { mic, system: null });
      const bars = await page.$$eval('.meter .bar', (all) => all.map((bar) => [bar.style.height, bar.classList.contains('quiet')]));
      assert.equal(bars.length, 40);
      assert.deepEqual(bars.slice(-3), [['4px', true], ['5px', true], ['30px', false]]);

      // Discard asks for a second press.
      await page.click('#stage-discard');
      await waitText(page, '#stage-discard', 'Discard recording?');
      assert.deepEqual(await standin.invocations('discard_recording'), []);
      await standin.answer('recording_status', { data: status() });
      await page.click('#stage-discard');
      await page.waitForFunction(() => !document.querySelector('section[aria-label="Recording"]'));
      assert.deepEqual(await standin.invocations('discard_recording'), [{}]);
      await waitText(page, '#toast', 'Recording discarded');
    });
  });

  it('takes a double click on the record button as one start', async () => {
    await withPage({}, async (page, standin) => {
      await standin.answer('recording_status', { data: recordingIn('Work', '20250308-1000') });
      await standin.answer('list_recordings', { data: [entry('20250308-1000', { title: null }), ...workRecordings] });
      // The second press lands the moment the button says Stop again, from
      // inside the page, so that a busy machine cannot stretch the gap.
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const button = document.getElementById('toggle');
            const observer = new MutationObserver(() => {
              if (button.getAttribute('aria-label') !== 'Stop recording') return;
              observer.disconnect();
              button.click();
              resolve(null);
            });
            observer.observe(button, { attributes: true });
            button.click();
          }),
      );
      await page.locator('section[aria-label="Recording"]').waitFor();
      assert.deepEqual(await standin.invocations('start_recording'), [{}]);
      assert.deepEqual(await standin.invocations('stop_recording'), []);
      assert.equal(await page.getAttribute('#toggle', 'aria-label'), 'Stop recording');
    });
  });

  it('shows a recording of another project in the dock and opens it from there', async () => {
    await withPage({ recording_status: { data: recordingIn('Inbox', '20250308-1000', { elapsedMs: 61000 }) } }, async (page) => {
      await waitText(page, '#show-recording', 'in Inbox');
      assert.equal(await page.getAttribute('#show-recording', 'title'), 'Show Inbox');
      assert.equal(await page.getAttribute('#toggle', 'aria-label'), 'Stop recording');
      assert.equal(await page.$('section[aria-label="Recording"]'), null);
      await page.click('#show-recording');
      await page.locator('section[aria-label="Recording"]').waitFor();
      // The pulsing dots stop when the system asks for less motion.
      const animation = () => page.$eval('#dock-live .dot', (dot) => getComputedStyle(dot).animationName);
      assert.equal(await animation(), 'pulse');
      await page.emulateMedia({ reducedMotion: 'reduce' });
      assert.equal(await animation(), 'none');
    });
  });

  it('takes "kind:prompt" from the menu except while the settings window is open', async () => {
    await withPage({}, async (page, standin) => {
      await standin.emit('settings-open', true);
      await page.locator('.scrim').waitFor();
      await standin.emit('menu-action', 'kind:prompt');
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(await page.getAttribute('#kind-seg [data-value="meeting"]', 'aria-checked'), 'true');
      assert.deepEqual(await standin.invocations('set_last'), []);
      await standin.emit('settings-open', false);
      await standin.emit('menu-action', 'kind:prompt');
      await page.locator('#kind-seg [data-value="prompt"][aria-checked="true"]').waitFor();
      assert.deepEqual(await standin.invocations('set_last'), [{ project: 'Work', kind: 'prompt' }]);
    });
  });

  it('imports files dropped on a project row into that project', async () => {
    const candidate = { path: '/tmp/talk.m4a', file: 'talk.m4a', title: null, recordedAt: '2025-03-07T09:05:00', durationMs: 5000, bytes: 2048, problem: null };
    const overrides = {
      probe_import: { data: [candidate] },
      import_recordings: { data: { project: 'Inbox', folders: ['20250307-0905'], failed: [] } },
    };
    await withPage(overrides, async (page, standin) => {
      const box = await page.locator('[data-project="Inbox"].name').boundingBox();
      const ratio = await page.evaluate(() => window.devicePixelRatio);
      const position = { x: Math.round((box.x + 20) * ratio), y: Math.round((box.y + 10) * ratio) };
      const paths = ['/tmp/talk.m4a', '/tmp/readme.txt'];
      await page.evaluate((e) => window.__standin__.drop(e), { type: 'enter', paths, position });
      await page.locator('.row.target').waitFor();
      await page.evaluate((e) => window.__standin__.drop(e), { type: 'drop', paths, position });
      await page.locator('#import-dialog').waitFor();
      assert.deepEqual(await standin.invocations('probe_import'), [{ paths: ['/tmp/talk.m4a'] }]);
      assert.equal(await text(page, '#import-project'), 'Inbox');
      await page.click('#import-ok');
      await page.locator('[data-project="Inbox"].name[aria-current="true"]').waitFor();
      const [request] = (await standin.invocations('import_recordings')).map((args) => args.request);
      assert.equal(request.project, 'Inbox');
      assert.deepEqual(request.items, [{ path: '/tmp/talk.m4a', title: null, recordedAt: '2025-03-07T09:05:00' }]);
      await waitText(page, '#toast', 'Importing 1 recording into Inbox');
    });
  });
  // The smallest window and the default one.
  const sizes = [
    { width: 900, height: 600 },
    { width: 1120, height: 720 },
  ];
  const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
  const inside = (inner, outer) =>
    inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  it('leaves the record button its clicks while a notice shows', async () => {
    const archivedList = workRecordings.map((e) => (e.folder === '20250307-0905' ? { ...e, archived: true } : e));
    for (const size of sizes) {
      await withPage({ set_recording_archived: { data: archivedList } }, async (page, standin) => {
        await page.setViewportSize(size);
        await page.evaluate(() => window.__standin__.setMenuChoice('archive'));
        await page.click('#recordings .row[data-folder="20250307-0905"]', { button: 'right' });
        await waitText(page, '#toast', 'Archived the recording');
        const toggle = await page.locator('#toggle').boundingBox();
        const notice = await page.locator('#toast').boundingBox();
        assert.equal(overlaps(notice, await page.locator('#start-form').boundingBox()), false, `${size.width}`);
        // What the notice covers takes clicks too; only its button is its own.
        const hit = ({ x, y }) => page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('#toast, #toast-action')?.id ?? null, [x, y]);
        assert.equal(await hit(centre(notice)), null);
        assert.equal(await hit(centre(await page.locator('#toast-action').boundingBox())), 'toast-action');
        const at = centre(toggle);
        assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('#toggle') !== null, [at.x, at.y]), true);
        await page.mouse.click(at.x, at.y);
        await page.waitForFunction(() => window.__standin__.invocations('start_recording').length === 1);
      });
    }
  });

  it('keeps Discard under the pointer when it asks, so a second click there discards', async () => {
    const live = recordingIn('Work', '20250308-1000', { elapsedMs: 16000 });
    const overrides = {
      recording_status: { data: live },
      list_recordings: { data: [entry('20250308-1000', { title: null, screenshots: 2 }), ...workRecordings] },
    };
    for (const size of sizes) {
      await withPage(overrides, async (page, standin) => {
        await page.setViewportSize(size);
        await page.locator('#stage-screenshot').waitFor();
        const before = await page.locator('#stage-discard').boundingBox();
        const others = async () => Promise.all(['#stage-screenshot', '#stage-stop'].map((id) => page.locator(id).boundingBox()));
        const othersBefore = await others();
        const at = centre(before);
        await page.mouse.click(at.x, at.y);
        await waitText(page, '#stage-discard', 'Discard recording?');
        assert.deepEqual(await page.locator('#stage-discard').boundingBox(), before, `${size.width}`);
        assert.deepEqual(await others(), othersBefore, `${size.width}`);
        await standin.answer('recording_status', { data: status() });
        await page.mouse.click(at.x, at.y);
        await page.waitForFunction(() => window.__standin__.invocations('discard_recording').length === 1);
      });
    }
  });

  it('keeps the stage header on one line, and a snip moves no button', async () => {
    const project = 'Standup notes for the platform and infrastructure teams of the northern office';
    const live = recordingIn(project, '20250308-1000', { elapsedMs: 16000 });
    const recordings = (screenshots) => ({ data: [entry('20250308-1000', { title: null, screenshots }), ...workRecordings] });
    const overrides = {
      get_settings: { data: settings({ lastProject: project }) },
      list_projects: { data: ['Inbox', project] },
      archived_projects: { data: [] },
      recording_status: { data: live },
      list_recordings: recordings(0),
    };
    for (const size of sizes) {
      await withPage(overrides, async (page, standin) => {
        await page.setViewportSize(size);
        const where = `${size.width}×${size.height}`;
        await page.locator('#stage-screenshot').waitFor();
        const header = await page.$eval('section[aria-label="Recording"] .line', (line) => {
          // The lines its words are drawn on, by the tops of the text's boxes.
          const tops = new Set();
          const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const rect of range.getClientRects()) if (rect.width > 0) tops.add(Math.round(rect.top));
          }
          const stage = line.closest('section').getBoundingClientRect();
          const box = line.getBoundingClientRect();
          return { lines: tops.size, within: box.left >= stage.left && box.right <= stage.right };
        });
        assert.deepEqual(header, { lines: 1, within: true }, where);
        assert.equal(await page.getAttribute('section[aria-label="Recording"] .line', 'title'), project);

        const buttons = () => Promise.all(['#stage-screenshot', '#stage-discard', '#stage-stop'].map((id) => page.locator(id).boundingBox()));
        const before = await buttons();
        await standin.answer('list_recordings', recordings(1));
        await standin.emit('screenshot-taken', { project, folder: '20250308-1000', file: 'shot-00m05s.png', offsetMs: 5000, path: '/x/shot-00m05s.png' });
        await waitText(page, '#stage-screenshot', '1');
        assert.equal(await page.getAttribute('#stage-screenshot .badge', 'aria-label'), '1 taken');
        assert.deepEqual(await buttons(), before, where);

        // Armed, Discard takes the alert colour. The button fades into it,
        // so the colour is read once the fade has ended, however slow the
        // machine; a button that never reaches it fails with what it shows.
        await page.click('#stage-discard');
        await waitText(page, '#stage-discard', 'Discard recording?');
        const alert = 'rgb(242, 85, 90)';
        const settled = await page
          .waitForFunction(
            (expected) => getComputedStyle(document.querySelector('#stage-discard')).backgroundColor === expected,
            alert,
            { timeout: 10_000 },
          )
          .then(() => true, () => false);
        const colours = await page.$eval('#stage-discard', (button) => [
          getComputedStyle(button).backgroundColor,
          getComputedStyle(document.documentElement).getPropertyValue('--alert').trim(),
        ]);
        assert.ok(settled, `armed Discard shows ${colours[0]}, the alert colour is ${colours[1]}`);
        assert.equal(colours[0], alert, `${colours[1]}`);
        await page.screenshot({ path: `${process.env.TOLVARIN_HARNESS_OUT ?? '/tmp'}/stage-${size.width}x${size.height}.png` });
      });
    }
  });

  it('fits the dock and the document header in the smallest and the default window', async () => {
    for (const size of sizes) {
      for (const kind of ['meeting', 'brainstorm', 'prompt']) {
        await withPage({ get_settings: { data: settings({ lastType: kind }) } }, async (page) => {
          await page.setViewportSize(size);
          await waitText(page, '#doc-title', 'Planning');
          const where = `${size.width}×${size.height} ${kind}`;
          const dock = await page.locator('#start-form').boundingBox();
          const column = await page.locator('#start-form').evaluate((form) => {
            const box = form.offsetParent.getBoundingClientRect();
            return { x: box.x, y: box.y, width: box.width, height: box.height };
          });
          assert.ok(inside(await page.locator('#toggle').boundingBox(), dock), where);
          assert.ok(inside(await page.locator('#kind-seg').boundingBox(), dock), where);
          assert.ok(inside(dock, column), where);
          // The chosen kind's word shows whole.
          assert.equal(await page.$eval('#kind-seg .checked .label', (label) => label.scrollWidth <= label.clientWidth), true, where);
          // The subtitle takes one line.
          const lines = await page.$eval('#viewer .subtitle', (p) => {
            const range = document.createRange();
            range.selectNodeContents(p);
            return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
          });
          assert.equal(lines, 1, where);
        });
      }
    }
  });

  it('opens About, Welcome and the update check from the gear menu', async () => {
    await withPage({ menu_command: { data: null }, open_settings: { data: null } }, async (page, standin) => {
      const labels = () => page.$$eval('[role="menu"] [role="menuitem"]', (all) => all.map((item) => item.querySelector('.item-label').textContent));
      await page.click('#open-settings');
      await page.locator('[role="menu"]').waitFor();
      assert.deepEqual(await labels(), ['Settings…', 'About Tolvarin', 'Welcome to Tolvarin…', 'Check for Updates…', 'Quit']);
      // The menu opens above the button it hangs from.
      const menu = await page.locator('[role="menu"]').boundingBox();
      assert.ok(menu.y + menu.height <= (await page.locator('#open-settings').boundingBox()).y);
      for (const label of ['About Tolvarin', 'Welcome to Tolvarin…', 'Check for Updates…']) {
        if (!(await page.$('[role="menu"]'))) await page.click('#open-settings');
        await page.click(`[role="menu"] [role="menuitem"]:has-text("${label}")`);
        await page.waitForFunction(() => !document.querySelector('[role="menu"]'));
      }
      await page.click('#open-settings');
      await page.click('[role="menu"] [role="menuitem"]:has-text("Settings…")');
      await page.waitForFunction(() => window.__standin__.invocations('open_settings').length === 1);
      assert.deepEqual(await standin.invocations('menu_command'), [{ id: 'about' }, { id: 'welcome' }, { id: 'check-updates' }]);
      assert.deepEqual(await standin.invocations('open_settings'), [{ tab: null }]);
    });
  });

  // The desktop may store an answer at any time; the Stage's button follows
  // at the next recording, and at the next focus of the window.
  const permissionCases = [
    { name: 'an answer stored during the run', first: 'denied', then: 'granted', shown: true },
    { name: 'a desktop whose portal asks at the first screenshot', first: 'notAsked', then: 'notAsked', shown: true },
    { name: 'a refusal stored during the run', first: 'granted', then: 'denied', shown: false },
  ];
  for (const c of permissionCases) {
    it(`follows the screen permission at the next recording: ${c.name}`, async () => {
      const permissions = (access) => ({ data: { microphone: 'granted', screenRecording: access } });
      const live = recordingIn('Work', '20250308-1000');
      await withPage({ permissions_status: permissions(c.first), list_recordings: { data: [entry('20250308-1000', { title: null }), ...workRecordings] } }, async (page, standin) => {
        await standin.answer('permissions_status', permissions(c.then));
        await standin.answer('recording_status', { data: live });
        await standin.emit('recording-status', live);
        await page.locator('section[aria-label="Recording"]').waitFor();
        await page.waitForFunction((shown) => (document.getElementById('stage-screenshot') !== null) === shown, c.shown);
      });
    });
  }

  it('reads the permission again when the window gains the focus and after a screenshot', async () => {
    const permissions = (access) => ({ data: { microphone: 'granted', screenRecording: access } });
    const live = recordingIn('Work', '20250308-1000');
    const overrides = {
      permissions_status: permissions('denied'),
      recording_status: { data: live },
      list_recordings: { data: [entry('20250308-1000', { title: null }), ...workRecordings] },
      take_screenshot: { data: null },
    };
    await withPage(overrides, async (page, standin) => {
      await page.locator('section[aria-label="Recording"]').waitFor();
      assert.equal(await page.$('#stage-screenshot'), null);
      await standin.answer('permissions_status', permissions('granted'));
      await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
      await page.locator('#stage-screenshot').waitFor();
      await standin.answer('permissions_status', permissions('denied'));
      await page.click('#stage-screenshot');
      await page.waitForFunction(() => !document.getElementById('stage-screenshot'));
    });
  });
});
