import { toAppError } from './call.js';
import { openDialog } from './platform.js';

export const importExtensions = Object.freeze([
  'm4a', 'mp4', 'm4b', 'mp3', 'wav', 'aif', 'aiff', 'aifc', 'caf', 'flac', 'ogg', 'oga',
]);

async function dialog(options) {
  try {
    return await openDialog(options);
  } catch (thrown) {
    throw toAppError(thrown);
  }
}

export async function pickImportFiles() {
  const chosen = await dialog({
    title: 'Import audio',
    multiple: true,
    directory: false,
    filters: [{ name: 'Audio', extensions: [...importExtensions] }],
  });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function pickFolder(start, title = 'Choose the Tolvarin folder') {
  const chosen = await dialog({ title, directory: true, multiple: false, defaultPath: start ?? undefined });
  return typeof chosen === 'string' ? chosen : undefined;
}

// A file without an extension is offered too: the core's probe decides.
export function isImportablePath(path) {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return name.length > 0;
  return importExtensions.includes(name.slice(dot + 1).toLowerCase());
}
