// The script packages that a build of the pages carries, with their licence
// texts, written into the build folder beside the pages. A program built
// from a prebuilt front-end has no node_modules to read the texts from; its
// licence list takes them from here (src/shell/CMakeLists.txt). No page
// loads the file, and the program does not embed it.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

export const scriptPackagesFile = '.notices/script-packages.json';

// The names a package's licence file goes by, in the order the notice tool
// looks for them (src/shell/notices/generator/notice_sources.cpp).
const licenceFiles = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'LICENCE', 'license'];

/** @param {string} folder */
function licenceText(folder) {
  for (const name of licenceFiles) {
    try {
      return readFileSync(join(folder, name), 'utf8');
    } catch {
      // not under this name
    }
  }
  return null;
}

/**
 * The lock file's shipped packages as the lock lists them, each with the
 * licence text it installed as `licenseText` when it has one.
 * @param {string} root the front-end's folder, with package-lock.json and node_modules
 */
export function scriptPackages(root) {
  const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));
  /** @type {Record<string, object>} */
  const packages = {};
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    // The root entry is the front-end itself; development tools build the
    // pages but are not shipped in them.
    if (path === '' || entry.dev) continue;
    const text = licenceText(join(root, path));
    packages[path] = text === null ? entry : { ...entry, licenseText: text };
  }
  return { lockfileVersion: lock.lockfileVersion, packages };
}

/**
 * @param {string} root the front-end's folder
 * @returns {import('vite').Plugin}
 */
export function scriptPackagesPlugin(root) {
  return {
    name: 'tolvarin-script-packages',
    apply: 'build',
    writeBundle(options) {
      const out = join(/** @type {string} */ (options.dir), scriptPackagesFile);
      mkdirSync(dirname(out), { recursive: true });
      writeFileSync(out, `${JSON.stringify(scriptPackages(root), null, 1)}\n`);
    },
  };
}
