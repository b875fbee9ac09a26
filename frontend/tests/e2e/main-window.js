// What the main window's browser tests share: one asset server and one
// browser per file, and a page opened with the library's answers whose
// road must end free of errors and policy violations.
import assert from 'node:assert/strict';
import { libraryAnswers } from '../fixtures/library.js';
import { launchBrowser, openPage, startAssetServer } from './browser.js';

export function mainWindowSuite({ assetRoot } = {}) {
  const suite = { server: null, browser: null };
  suite.start = async () => {
    suite.server = await startAssetServer(undefined, assetRoot);
    suite.browser = await launchBrowser();
  };
  suite.stop = async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  };
  // Opens the page with these answers; the road runs in `road`.
  suite.withPage = async (overrides, road, config = {}) => {
    const opened = await openPage(suite.browser, `${suite.server.origin}/`, {
      window: 'main',
      answers: libraryAnswers(overrides),
      ...(assetRoot ? { assetBase: suite.server.assetBase } : {}),
      ...config,
    });
    try {
      const { page } = opened;
      const standin = {
        invocations: (command) => page.evaluate((c) => window.__standin__.invocations(c), command),
        emit: (event, payload) => page.evaluate(([e, p]) => window.__standin__.emit(e, p), [event, payload]),
        answer: (command, answer) => page.evaluate(([c, a]) => window.__standin__.answer(c, a), [command, answer]),
        release: (command, options) => page.evaluate(([c, o]) => window.__standin__.release(c, o), [command, options]),
        held: (command) => page.evaluate((c) => window.__standin__.held(c), command),
        commands: () => page.evaluate(() => window.__standin__.calls.filter((c) => c.kind === 'invoke').map((c) => c.command)),
        calls: () => page.evaluate(() => window.__standin__.calls),
        drop: (event) => page.evaluate((e) => window.__standin__.drop(e), event),
        setClipboard: (answer) => page.evaluate((a) => window.__standin__.setClipboard(a), answer),
        setMenuChoice: (id) => page.evaluate((c) => window.__standin__.setMenuChoice(c), id),
      };
      await page.locator('#recordings, #results').first().waitFor();
      await road(page, standin, opened);
      assert.deepEqual(opened.problems, []);
      assert.deepEqual(await opened.violations(), []);
    } finally {
      await opened.close();
    }
  };
  return suite;
}

export const text = (page, selector) => page.$eval(selector, (element) => element.textContent.replace(/\s+/g, ' ').trim());
export const waitText = (page, selector, wanted) =>
  page.waitForFunction(
    ([s, w]) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').includes(w),
    [selector, wanted],
    { timeout: 15000 },
  );

// Keeps every text the element under `selector` shows from now on, so a mark
// that shows for a moment is seen however late a loaded machine looks.
export const watchTexts = (page, selector) =>
  page.evaluate((s) => {
    const seen = (window.__seenTexts ??= {});
    const list = (seen[s] = []);
    const note = () => {
      const now = document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? '';
      if (list.at(-1) !== now) list.push(now);
    };
    note();
    new MutationObserver(note).observe(document.body, { childList: true, characterData: true, subtree: true });
  }, selector);
export const waitSeen = (page, selector, wanted) =>
  page.waitForFunction(
    ([s, w]) => window.__seenTexts?.[s]?.some((t) => t.includes(w)),
    [selector, wanted],
    { timeout: 15000 },
  );
