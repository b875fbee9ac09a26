// The shared module every page loads: the command bindings, the event
// listeners, pickers, menus, platform helpers and page setup.
import './global.css';

export { bindings } from './bindings.gen.js';
export { callCommand, toAppError, unwrap } from './call.js';
export { commands } from './commands.js';
export { currentPlatform, isInShell, isMacOrWindows, joinPath, modifierLabel, trashName } from './env.js';
export * from './events.js';
export { setInWindowMenu, showEditMenu, showPopupMenu } from './menus.js';
export { importExtensions, isImportablePath, pickFolder, pickImportFiles } from './pickers.js';
export { setupPage } from './setupPage.js';
export { assetUrl, onFileDrop, windowOps, writeClipboardHtml, writeClipboardText } from './platform.js';
