// The main window's Markdown in Debian's Chromium and, when
// TOLVARIN_WEBKIT_TIMER names the timer tool, in WebKitGTK. Run through
// scripts/bench.sh markdown_bench, or directly with TOLVARIN_SERVE_ASSETS
// set: node bench/pages/markdown_bench.mjs [shape name filter]. On a loaded
// machine every figure grows; compare the shapes with the ordinary
// transcript of the same run.
//
// 1. The renderer alone: a 4 MiB transcript drawn whole (no window bound)
//    with highlighted matches, into a bare page; building the nodes and the
//    marks, without layout (the goal: under one second).
// 2. The main window, from the moment the bridge stand-in releases the
//    document's answer to the second frame after the document is in the
//    page: the answer's JSON copy, the store, drawing, marking, layout and
//    paint, for an ordinary transcript and for 4 MiB shapes that build the
//    most elements or the longest unbroken lines (the goal: under two
//    seconds each). "drawn" is when the article holds the document, "laid
//    out" after a forced layout, "shown" after two frames. The browser's
//    start, the page load and sending the document into the page are left
//    out. Medians of BENCH_RUNS rounds (default 3) per shape.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchBrowser, openPage, startAssetServer } from '../../frontend/tests/e2e/browser.js';
import { buildHarness } from '../../frontend/tests/e2e/harness.js';
import { libraryAnswers } from '../../frontend/tests/fixtures/library.js';
import { transcript } from '../../frontend/tests/shared/markdown-cases.js';
import { installBridgeStandIn } from '../../frontend/tests/standin/bridge.js';

const cap = 4_194_304;
const runs = Number(process.env.BENCH_RUNS ?? 3);
const only = process.argv[2] ?? '';
const webkitTimer = process.env.TOLVARIN_WEBKIT_TIMER;
const run = promisify(execFile);

const filled = (unit) => unit.repeat(Math.ceil(cap / unit.length)).slice(0, cap);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function rendererAlone(browser, origin) {
  const opened = await openPage(browser, `${origin}/harness/markdown.html`, { window: 'main' });
  await opened.page.waitForFunction(() => window.__ready === true);
  const source = transcript(cap);
  const rows = [
    ['4 MiB transcript, no terms', []],
    ['4 MiB transcript, terms cafe + budget', ['cafe', 'budget']],
    ['4 MiB transcript, term dj (Cyrillic)', ['dj']],
  ];
  for (const [name, terms] of rows) {
    const times = [];
    let marks = 0;
    for (let round = 0; round < 5; round += 1) {
      const result = await opened.page.evaluate(([s, t]) => window.__timeMarkdown(s, t), [source, terms]);
      times.push(result.ms);
      marks = result.marks;
    }
    times.sort((a, b) => a - b);
    console.log(`${name}: median ${times[2].toFixed(0)} ms (min ${times[0].toFixed(0)}, max ${times[4].toFixed(0)}), ${marks} marks`);
  }
  await opened.close();
}

// The documents of the main window's part: a name, the content and the
// search terms that are active when it shows (none, or one search).
const shapes = [
  ['hour-long meeting, 150 KB transcript', () => transcript(150_000), []],
  ['hour-long meeting, 150 KB, term "the"', () => transcript(150_000), ['the']],
  ['4 MiB transcript', () => transcript(cap), []],
  ['4 MiB of small tables', () => filled('| a | b |\n|---|---|\n| 1 | 2 |\n\n'), []],
  ['4 MiB task list', () => filled('- [ ] open task\n- [x] done task\n'), []],
  ['4 MiB of tables inside lists', () => filled('- item\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n'), []],
  ['4 MiB of ![[]()', () => filled('![[]()'), []],
  ['4 MiB of *a **b** c*', () => filled('*a **b** c* '), []],
  ['4 MiB of "a", then NULs', () => 'a'.repeat(cap - 4096) + '\0'.repeat(4096), []],
  ['2 MiB of "a", 2 MiB of NULs', () => 'a'.repeat(cap / 2) + '\0'.repeat(cap / 2), []],
  ['4 MiB of "a"', () => 'a'.repeat(cap), []],
  ['4 MiB of "a b ", term "a"', () => filled('a b '), ['a']],
];

// One round, run inside the page: the viewer asks for the document (the
// first load, or the other tab after the first round), the search terms are
// typed before the answer comes, then the answer is released and the page
// timed until it shows. Self-contained: the WebKitGTK timer runs its text.
async function showRound({ answer, terms, round }) {
  const until = (test, what) =>
    new Promise((resolve, reject) => {
      const given = performance.now();
      const check = () => {
        if (test()) resolve();
        else if (performance.now() - given > 30000) reject(new Error(`the page never showed ${what}`));
        else setTimeout(check, 10);
      };
      check();
    });
  if (round > 0) {
    const label = round % 2 === 1 ? 'Transcript' : 'Summary';
    [...document.querySelectorAll('#viewer .tab')].find((tab) => tab.textContent.trim() === label).click();
  }
  await until(
    // While a search is on, the results stand where the recordings were.
    () =>
      document.querySelector('#recordings [data-folder], #results .hit') &&
      window.__standin__.held('read_recording_file').length === 1,
    `the recording's document asked for (round ${round})`,
  );
  if (round === 0 && terms.length > 0) {
    const search = document.querySelector('#search');
    search.value = terms.join(' ');
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await until(() => document.querySelector('#results .hit'), 'the search hit');
  }
  return new Promise((resolve) => {
    const start = performance.now();
    window.__standin__.release('read_recording_file', { answer });
    const check = () => {
      const article = document.querySelector('#viewer article.markdown');
      if (!article || article.childNodes.length === 0 || (terms.length > 0 && !document.querySelector('#matches'))) {
        requestAnimationFrame(check);
        return;
      }
      const drawn = performance.now() - start;
      void document.body.offsetHeight;
      article.getBoundingClientRect();
      const laid = performance.now() - start;
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          resolve({
            drawn,
            laid,
            shown: performance.now() - start,
            elements: article.getElementsByTagName('*').length,
            marks: article.getElementsByTagName('mark').length,
            cut: document.querySelector('#viewer .cut-notice') !== null,
          }),
        ),
      );
    };
    check();
  });
}

const hit = { project: 'Work', folder: '20250307-0905', title: 'Planning', kind: 'meeting', archived: false, field: 'summary', snippet: [] };
const config = (terms) => ({
  window: 'main',
  answers: libraryAnswers({ read_recording_file: { held: true }, search: { data: { hits: [hit], total: 1, terms } } }),
});
const answerOf = (content) => ({ data: { file: 'summary.md', path: '/x/summary.md', content } });

function report(engine, name, results) {
  const last = results.at(-1);
  const figure = (key) => `${median(results.map((r) => r[key])).toFixed(0)}`.padStart(6);
  console.log(
    `${engine} ${name.padEnd(38)} drawn ${figure('drawn')} ms, laid out ${figure('laid')} ms, shown ${figure('shown')} ms;` +
      ` ${last.elements} elements, ${last.marks} marks${last.cut ? ', cut with the notice' : ''}`,
  );
}

async function chromiumRounds(browser, origin, content, terms) {
  const opened = await openPage(browser, `${origin}/`, config(terms));
  try {
    await opened.page.setViewportSize({ width: 1280, height: 800 });
    const results = [];
    for (let round = 0; round < runs; round += 1) {
      results.push(await opened.page.evaluate(showRound, { answer: answerOf(content), terms, round }));
    }
    if (opened.problems.length) throw new Error(opened.problems.join('\n'));
    return results;
  } finally {
    await opened.close();
  }
}

// WebKitGTK, the program's own engine, through the timer tool: one fresh
// web view per round, under Xvfb unless a display is set.
async function webkitRounds(origin, content, terms) {
  const folder = mkdtempSync(join(tmpdir(), 'tolvarin-webkit-bench-'));
  try {
    const init = join(folder, 'init.js');
    const body = join(folder, 'body.js');
    writeFileSync(init, `(${installBridgeStandIn.toString()})(window, ${JSON.stringify(config(terms))});`);
    writeFileSync(body, `return await (${showRound.toString()})(${JSON.stringify({ answer: answerOf(content), terms, round: 0 })});`);
    const results = [];
    for (let round = 0; round < runs; round += 1) {
      const command = process.env.DISPLAY ? [webkitTimer] : ['xvfb-run', '-a', webkitTimer];
      // Asynchronous: the asset server may live in this process.
      const { stdout } = await run(command[0], [...command.slice(1), `${origin}/`, init, body], { timeout: 600_000 });
      results.push(JSON.parse(stdout.trim().split('\n').at(-1)));
    }
    return results;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function mainWindow(browser, origin) {
  for (const [name, make, terms] of shapes) {
    if (!name.includes(only)) continue;
    const content = make();
    report('Chromium ', name, await chromiumRounds(browser, origin, content, terms));
    if (webkitTimer) report('WebKitGTK', name, await webkitRounds(origin, content, terms));
  }
}

const server = await startAssetServer(await buildHarness());
const browser = await launchBrowser();
try {
  if (only === '') {
    console.log('-- the renderer alone, whole documents, no layout');
    await rendererAlone(browser, server.origin);
  }
  console.log(`-- the main window, answer to shown, median of ${runs}`);
  await mainWindow(browser, server.origin);
} finally {
  await browser.close();
  await server.stop();
}
