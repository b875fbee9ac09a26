import { currentPlatform, isInShell } from './env.js';
import { showEditMenu } from './menus.js';

// Keys whose default in the web view would zoom, print, find, view the
// source or reload the page. A plain reload (Ctrl+R) stays available.
const blockedWithCommand = new Set(['+', '=', '-', '0', 'p', 'f', 'g', 'u']);

// In the shell on Linux the application menu's zoom shortcuts are Control
// with these keys, and the menu gets only the keys a page leaves alone; the
// web view there has no zoom of its own to block.
const menuZoomKeys = new Set(['=', '-', '0']);

function isBlockedKey(event, menuOwnsZoom) {
  const command = event.metaKey || event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === 'F5') return true;
  if (menuOwnsZoom && event.ctrlKey && menuZoomKeys.has(key)) return false;
  if (command && blockedWithCommand.has(key)) return true;
  return command && event.shiftKey && key === 'r';
}

function isEditable(target) {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])') !== null;
}

// Runs once per page before it mounts; the teardown removes the listeners
// and leaves the root element's classes.
export function setupPage(doc) {
  const root = doc.documentElement;
  const inShell = isInShell();
  root.classList.add(`platform-${currentPlatform()}`);
  if (inShell) root.classList.add('native');

  const onContextMenu = (event) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (!inShell) return;
    const selection = doc.getSelection?.()?.toString() ?? '';
    if (isEditable(event.target) || selection.length > 0) showEditMenu()?.catch?.(() => {});
  };
  const cancel = (event) => event.preventDefault();
  const menuOwnsZoom = inShell && currentPlatform() === 'linux';
  const onKeyDown = (event) => {
    if (isBlockedKey(event, menuOwnsZoom)) event.preventDefault();
  };
  const onWheel = (event) => {
    if (event.ctrlKey) event.preventDefault();
  };

  const listeners = [
    ['contextmenu', onContextMenu, undefined],
    ['dragover', cancel, undefined],
    ['drop', cancel, undefined],
    ['dragstart', cancel, undefined],
    ['keydown', onKeyDown, undefined],
    ['wheel', onWheel, { passive: false }],
  ];
  for (const [type, handler, options] of listeners) doc.addEventListener(type, handler, options);
  return () => {
    for (const [type, handler] of listeners) doc.removeEventListener(type, handler);
  };
}
