// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const script = join(dirname(fileURLToPath(import.meta.url)), '../../scripts/check-no-html.js');
// Each test starts Node once, which takes seconds on a busy machine.
const kNodeRunTimeout = 30_000;
let dirs = [];

function check(files) {
  const dir = mkdtempSync(join(tmpdir(), 'no-html-'));
  dirs.push(dir);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  return spawnSync(process.execPath, [script, dir], { encoding: 'utf8' });
}

afterEach(() => {
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  dirs = [];
});

describe('check-no-html', () => {
  it('refuses every way of inserting a string as markup', () => {
    const cases = [
      ['Svelte {@html}', 'page/Note.svelte', '<p>{@html note}</p>'],
      ['innerHTML', 'lib/a.js', 'el.innerHTML = text;'],
      ['outerHTML', 'lib/a.js', 'el.outerHTML = text;'],
      ['insertAdjacentHTML', 'lib/a.js', "el.insertAdjacentHTML('beforeend', text);"],
      ['srcdoc attribute', 'page/Preview.svelte', '<iframe srcdoc={html} title="x"></iframe>'],
      ['srcdoc in another case', 'page/Preview.svelte', '<iframe SRCDOC={html} title="x"></iframe>'],
      ['srcdoc property', 'lib/a.js', 'frame.srcdoc = html;'],
      ['document.write', 'lib/a.js', 'document.write(html);'],
      ['document.writeln', 'lib/a.js', 'document.writeln(html);'],
      ['document . write spaced', 'lib/a.js', 'document . write(html);'],
      ['createContextualFragment', 'lib/a.js', 'document.createRange().createContextualFragment(html);'],
      ['DOMParser', 'lib/a.js', "new DOMParser().parseFromString(html, 'text/html');"],
      ['setHTMLUnsafe', 'lib/a.js', 'el.setHTMLUnsafe(html);'],
      ['parseHTMLUnsafe', 'lib/a.js', 'Document.parseHTMLUnsafe(html);'],
    ];
    // One file per case, checked in one run: each must be named.
    const files = Object.fromEntries(cases.map(([, file, line], i) => [`${i}/${file}`, `const ok = 1;\n${line}\n`]));
    const result = check(files);
    expect(result.status).toBe(1);
    cases.forEach(([name, file], i) => expect(result.stderr, name).toContain(`${i}/${file}:2:`));
    expect(result.stderr).toContain(`${cases.length} place(s) insert HTML`);
  }, kNodeRunTimeout);

  it('passes text nodes and words that only look alike', () => {
    const result = check({
      'lib/a.js': "el.textContent = text;\nconst writer = 'document';\nconst html = 'a';\n",
      'page/Note.svelte': '<p>{note}</p>\n<p>Written documents</p>\n',
    });
    expect(result.stderr).toBe('');
    expect(result.status).toBe(0);
    expect(result.stdout).toContain('no HTML insertion in 2 files');
  }, kNodeRunTimeout);
});
