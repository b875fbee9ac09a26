// Images in a recording's documents are its own screenshots, and nothing
// else: only a file named like one, looked up in the document's own folder.
const shotName = /^shot-[a-z0-9-]{1,55}\.png$/;

/**
 * @param {string | null} folder the document's folder; none resolves nothing
 * @param {(path: string) => string} toAssetUrl the shell's conversion of a local path
 * @returns {import('./inline.js').ImageResolver}
 */
export function screenshotResolver(folder, toAssetUrl) {
  if (!folder) return () => null;
  const base = folder.replace(/[\\/]+$/, '');
  const separator = base.includes('\\') && !base.includes('/') ? '\\' : '/';
  return (_alt, target) => {
    let name = target.trim();
    if (name.startsWith('<') && name.endsWith('>')) name = name.slice(1, -1);
    try {
      name = decodeURIComponent(name);
    } catch {
      return null;
    }
    const last = name.split(/[\\/]/).pop() ?? '';
    if (!shotName.test(last)) return null;
    return toAssetUrl(base + separator + last);
  };
}

/**
 * The folder of a file's path, or null.
 * @param {string | null | undefined} path
 */
export function folderOf(path) {
  if (!path) return null;
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : null;
}
