// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { scriptPackages } from '../../scripts/script-packages.js';

let dirs = [];
afterEach(() => {
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  dirs = [];
});

/** @param {Record<string, string>} files */
function frontEnd(files) {
  const dir = mkdtempSync(join(tmpdir(), 'script-packages-'));
  dirs.push(dir);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  return dir;
}

// What a build of the pages lists for the licence list of a program built
// without node_modules: the shipped packages as the lock has them, each with
// the licence text it installed.
describe('script packages of a front-end build', () => {
  it('lists the shipped packages with their installed licence texts, and no development tool', () => {
    const lock = {
      lockfileVersion: 3,
      packages: {
        '': { name: 'tolvarin-frontend', version: '0.1.0' },
        'node_modules/svelte': { version: '5.0.0', license: 'MIT', integrity: 'sha512-AAEC' },
        'node_modules/svelte/node_modules/aria-query': { version: '5.3.1', license: 'Apache-2.0' },
        'node_modules/is-reference': { version: '3.0.3', license: 'MIT' },
        'node_modules/vite': { version: '6.0.0', license: 'MIT', dev: true },
      },
    };
    const root = frontEnd({
      'package-lock.json': JSON.stringify(lock),
      'node_modules/svelte/LICENSE.md': 'svelte text',
      'node_modules/svelte/node_modules/aria-query/LICENSE': 'aria text',
      'node_modules/vite/LICENSE': 'vite text',
    });
    expect(scriptPackages(root)).toEqual({
      lockfileVersion: 3,
      packages: {
        'node_modules/svelte': { version: '5.0.0', license: 'MIT', integrity: 'sha512-AAEC', licenseText: 'svelte text' },
        'node_modules/svelte/node_modules/aria-query': { version: '5.3.1', license: 'Apache-2.0', licenseText: 'aria text' },
        'node_modules/is-reference': { version: '3.0.3', license: 'MIT' },
      },
    });
  });
});
