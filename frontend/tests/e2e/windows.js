// What the page tests of the small windows share: one asset server and one
// browser per test file, and a page opened as a given window that has
// finished its first load.
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startAssetServer } from './browser.js';

export function windowSuite({ assetRoot } = {}) {
  const suite = { server: null, browser: null, opened: [] };
  suite.start = async () => {
    suite.server = await startAssetServer(undefined, assetRoot);
    suite.browser = await launchBrowser();
  };
  suite.stop = async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  };
  // Opens `path` as `window` with these answers and waits for data-ready;
  // `viewport` is the window's first size.
  suite.open = async (path, window, config = {}, { ready = true, viewport } = {}) => {
    const opened = await openPage(suite.browser, suite.server.origin + path, { window, ...config }, { viewport });
    suite.opened.push(opened);
    if (ready) await opened.page.waitForSelector('html[data-ready]');
    return opened;
  };
  // Every page ends clean: nothing refused by the policy, no script error.
  suite.closeAll = async () => {
    const all = suite.opened.splice(0);
    for (const opened of all) {
      const violations = await opened.violations().catch(() => []);
      await opened.close();
      assert.deepEqual(violations, []);
      assert.deepEqual(opened.problems, []);
    }
  };
  return suite;
}

export const invocations = (page, command) => page.evaluate((name) => window.__standin__.invocations(name), command);
export const emit = (page, event, payload) =>
  page.evaluate(([name, value]) => window.__standin__.emit(name, value), [event, payload]);
export const setAnswer = (page, command, answer) =>
  page.evaluate(([name, value]) => window.__standin__.answer(name, value), [command, answer]);

// Runs `act` and waits until the text of `selector` has read `expected` at
// some moment since, however briefly: a label that shows for two seconds
// can come and go between two polls on a loaded machine.
export async function shownAfter(page, selector, expected, act, timeout = 20000) {
  await page.$eval(
    selector,
    (element, text) => {
      element.__shown = element.textContent === text;
      new MutationObserver(() => {
        if (element.textContent === text) element.__shown = true;
      }).observe(element, { subtree: true, childList: true, characterData: true });
    },
    expected,
  );
  await act();
  await eventually(() => page.$eval(selector, (element) => element.__shown === true), true, timeout);
}

// Polls until `read` gives `expected` (deep), or fails with the last value.
export async function eventually(read, expected, timeout = 20000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await read();
    try {
      assert.deepEqual(last, expected);
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Answers a command with `template`, where a text "$name" stands for the
// argument of that name (functions cannot travel in the page's config).
export const answerBy = (page, command, template) =>
  page.evaluate(
    ([name, shape]) => {
      const fill = (value, args) => {
        if (typeof value === 'string' && value.startsWith('$')) return args[value.slice(1)];
        if (Array.isArray(value)) return value.map((v) => fill(v, args));
        if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v, args)]));
        return value;
      };
      window.__standin__.answer(name, (args) => ({ data: fill(shape, args) }));
    },
    [command, template],
  );
