// First paint of the main window's lists in Debian's Chromium, against the
// bridge stand-in: a project of 10,000 recordings next to one of 10 (the
// same page, the same answers apart from the list), and 100 search hits.
// Also the time a click on a row takes to show as selected in the big list,
// which says whether the page stays responsive with it.
//
// Run: bash scripts/bench.sh main_page_bench (builds serve_assets with the
// page bundle), or directly with TOLVARIN_SERVE_ASSETS set:
//   node bench/pages/main_page_bench.mjs
// Figures are medians of alternating runs, in ms from the moment the
// stand-in releases the answer (the list of recordings, or the search hits)
// to the first frame drawn with the rows. They include the answer's JSON
// copy (as the shell's bridge parses it), the store's update, and layout and
// paint; they leave out the browser's start, the page load and the other
// start-up commands, which do not depend on the list's length.
// The recordings column draws only the rows near its visible part, so the
// figure for 10,000 stays close to the one for 10.
import { launchBrowser, openPage, startAssetServer } from '../../frontend/tests/e2e/browser.js';
import { entry, libraryAnswers } from '../../frontend/tests/fixtures/library.js';

const runs = Number(process.env.BENCH_RUNS ?? 7);

function recordings(count) {
  const list = [];
  for (let i = 0; i < count; i += 1) {
    const day = String(1 + (i % 28)).padStart(2, '0');
    const minute = String(i % 60).padStart(2, '0');
    list.push(entry(`2025${String(1 + (Math.floor(i / 28) % 12)).padStart(2, '0')}${day}-10${minute}-${i}`, { title: `Recording ${i}` }));
  }
  return list;
}

function hits(count) {
  return Array.from({ length: count }, (_, i) => ({
    project: 'Work',
    folder: `20250307-0905-${i}`,
    title: `Hit ${i}`,
    kind: 'meeting',
    archived: false,
    field: 'transcript',
    snippet: [
      { text: 'we talked about the ', hit: false },
      { text: 'plan', hit: true },
      { text: ' for the next quarter and what the team needs before it can start', hit: false },
    ],
  }));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Milliseconds from the release of the recordings answer until the rows
// are in the list and a frame with them has been drawn; then the time a
// click on a row in the middle takes to show as selected.
async function listPaint(browser, origin, count) {
  const opened = await openPage(browser, `${origin}/`, { window: 'main', answers: libraryAnswers({ list_recordings: { held: true } }) });
  try {
    const { page } = opened;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForFunction(() => window.__standin__.held('list_recordings').length === 1);
    const painted = await page.evaluate(
      (answer) =>
        new Promise((resolve) => {
          const start = performance.now();
          window.__standin__.release('list_recordings', { answer });
          const check = () => {
            if (document.querySelector('#recordings [data-folder][aria-current="true"]'))
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            else requestAnimationFrame(check);
          };
          check();
        }),
      { data: recordings(count) },
    );
    const click = await page.evaluate(async () => {
      const rows = document.querySelectorAll('#recordings [data-folder]');
      const row = /** @type {HTMLElement} */ (rows[Math.floor(rows.length / 2)]);
      const start = performance.now();
      row.click();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return row.getAttribute('aria-current') === 'true' ? performance.now() - start : NaN;
    });
    if (opened.problems.length) throw new Error(opened.problems.join('\n'));
    return { painted, click };
  } finally {
    await opened.close();
  }
}

// Milliseconds from the search answer's release to 100 drawn hits.
async function hitsPaint(browser, origin) {
  const opened = await openPage(browser, `${origin}/`, { window: 'main', answers: libraryAnswers({ search: { held: true } }) });
  try {
    const { page } = opened;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('#recordings [data-folder]').first().waitFor();
    await page.fill('#search', 'plan');
    await page.waitForFunction(() => window.__standin__.held('search').length === 1);
    return await page.evaluate(
      (answer) =>
        new Promise((resolve) => {
          const start = performance.now();
          window.__standin__.release('search', { answer });
          const check = () => {
            if (document.querySelectorAll('#results .hit').length === 100)
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            else requestAnimationFrame(check);
          };
          check();
        }),
      { data: { hits: hits(100), total: 250, terms: ['plan'] } },
    );
  } finally {
    await opened.close();
  }
}

const server = await startAssetServer();
const browser = await launchBrowser();
try {
  const small = [];
  const large = [];
  const search = [];
  for (let i = 0; i < runs; i += 1) {
    small.push(await listPaint(browser, server.origin, 10));
    large.push(await listPaint(browser, server.origin, 10000));
    search.push(await hitsPaint(browser, server.origin));
  }
  const smallPaint = median(small.map((r) => r.painted));
  const largePaint = median(large.map((r) => r.painted));
  console.log(`runs: ${runs} (alternating)`);
  console.log(`first paint, 10 recordings:       ${smallPaint.toFixed(1)} ms`);
  console.log(`first paint, 10,000 recordings:   ${largePaint.toFixed(1)} ms  (x${(largePaint / smallPaint).toFixed(2)})`);
  console.log(`row click to selection, 10:       ${median(small.map((r) => r.click)).toFixed(1)} ms`);
  console.log(`row click to selection, 10,000:   ${median(large.map((r) => r.click)).toFixed(1)} ms`);
  console.log(`100 search hits, answer to paint: ${median(search).toFixed(1)} ms`);
} finally {
  await browser.close();
  await server.stop();
}
