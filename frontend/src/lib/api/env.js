import { hasBridge } from './platform.js';

export function currentPlatform() {
  const nav = globalThis.navigator;
  const text = `${nav?.userAgent ?? ''} ${nav?.platform ?? ''}`;
  if (/mac|darwin/i.test(text)) return 'macos';
  if (/Windows|Win32|Win64/.test(text)) return 'windows';
  return 'linux';
}

export function isInShell() {
  try {
    return hasBridge();
  } catch {
    return false;
  }
}

export function isMacOrWindows() {
  const platform = currentPlatform();
  return platform === 'macos' || platform === 'windows';
}

// Fixed once: the platform does not change under a running page.
export const modifierLabel = currentPlatform() === 'macos' ? '⌘' : 'Ctrl+';

export function trashName(platform) {
  return platform === 'windows' ? 'Recycle Bin' : 'Trash';
}

export function joinPath(folder, name, platform) {
  const separator = platform === 'windows' ? '\\' : '/';
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}
