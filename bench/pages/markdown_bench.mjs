// Draws a 4 MiB transcript with highlighted matches in Chromium, as the main
// window does, and prints the median of several rounds (the goal: under one
// second). Run through scripts/bench.sh markdown_bench.
import { launchBrowser, openPage, startAssetServer } from '../../frontend/tests/e2e/browser.js';
import { buildHarness } from '../../frontend/tests/e2e/harness.js';

const words = ['café', 'meeting', 'the', 'budget', 'Ђорђе', 'review', 'and', '**notes**', '`code`', 'next'];
function transcript(size) {
  const lines = [];
  let length = 0;
  for (let i = 0; length < size; i += 1) {
    let line = `**[${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}]** `;
    for (let w = 0; w < 30; w += 1) line += `${words[(i * 7 + w * 3) % words.length]} `;
    lines.push(line, '');
    length += line.length + 2;
  }
  return lines.join('\n').slice(0, size);
}

const server = await startAssetServer(await buildHarness());
const browser = await launchBrowser();
try {
  const opened = await openPage(browser, `${server.origin}/harness/markdown.html`, { window: 'main' });
  await opened.page.waitForFunction(() => window.__ready === true);
  const source = transcript(4_194_304);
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
} finally {
  await browser.close();
  await server.stop();
}
