// The main window's own key rules. Inside the shell on Linux and macOS the
// application menu owns the other shortcuts; they come back as menu-action.
import { setZoom, stepMatch, zoomBy } from './zoom.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */

/** @param {Element | null} element */
export function isTextField(element) {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) return !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

/** @param {MainStore} store */
const modalOpen = (store) => store.dialog !== null || store.shareDialog !== null || store.importSheet !== null || store.settingsOpen;

/**
 * @param {MainStore} store
 * @param {KeyboardEvent} event
 * @param {{ focusSearch: () => void }} page
 * @returns {boolean} whether the key was taken
 */
export function handleKey(store, event, page) {
  const focused = document.activeElement;
  const typing = isTextField(focused);
  if (event.key === 'Escape') {
    if (store.searchActive && !modalOpen(store) && !typing) {
      store.clearSearch();
      return true;
    }
    return false;
  }
  const mod = event.ctrlKey || event.metaKey;
  if (!mod || event.altKey || modalOpen(store)) return false;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === '+') {
    zoomBy(store, 1);
    return true;
  }
  if (key === 'f' && !event.shiftKey) {
    page.focusSearch();
    return true;
  }
  if (key === 'g') {
    if (store.matchCount <= 0) return false;
    stepMatch(store, event.shiftKey ? -1 : 1);
    return true;
  }
  if (key === 'e' && !event.shiftKey) {
    if (typing && focused?.id !== 'search') return false;
    store.toggleSelectedArchived();
    return true;
  }
  if (store.inShell && store.platform !== 'windows') return false;
  if (store.inShell && !event.shiftKey && (key === 'q' || key === 'w')) {
    store.menuCommand(key === 'q' ? 'quit-app' : 'close-window');
    return true;
  }
  if (typing) return false;
  const actions = {
    r: () => !event.shiftKey && store.toggleRecording(),
    n: () => store.openAddForm(),
    i: () => store.chooseImport(store.activeProject),
    ',': () => store.openSettings(null),
    '=': () => zoomBy(store, 1),
    '-': () => zoomBy(store, -1),
    0: () => setZoom(store, 1),
    1: () => !store.status.recording && store.pickKind('meeting'),
    2: () => !store.status.recording && store.pickKind('brainstorm'),
    3: () => !store.status.recording && store.pickKind('prompt'),
  };
  const action = actions[key];
  if (!action) return false;
  action();
  return true;
}
