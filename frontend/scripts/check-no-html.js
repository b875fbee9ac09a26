// Fails when the front-end's sources insert markup as HTML: every text from
// the core or a document must reach a page as a text node.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = process.argv[2] ?? 'src';
// Every way of turning a string into markup: Svelte's {@html}, the HTML
// properties and methods of elements and documents, a frame's srcdoc (an
// attribute, so in any letter case), and the parsers behind them.
const forbidden = [
  /\{@html|innerHTML|outerHTML|insertAdjacentHTML/,
  /srcdoc/i,
  /document\s*\.\s*write/,
  /createContextualFragment|DOMParser|setHTMLUnsafe|parseHTMLUnsafe/,
];

function* files(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* files(path);
    else yield path;
  }
}

let found = 0;
let scanned = 0;
for (const path of files(root)) {
  scanned += 1;
  readFileSync(path, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      if (forbidden.some((pattern) => pattern.test(line))) {
        found += 1;
        console.error(`${relative(process.cwd(), path)}:${i + 1}: ${line.trim()}`);
      }
    });
}
if (found > 0) {
  console.error(`${found} place(s) insert HTML; build the nodes and set their text instead`);
  process.exit(1);
}
console.log(`no HTML insertion in ${scanned} files`);
