// The one place that touches the shell's page bridge. Everything else in the
// front-end goes through these functions, so a page outside the shell (or a
// test) only has to provide the same object.

function bridgeOrNull() {
  try {
    const bridge = /** @type {any} */ (globalThis.window)?.__TOLVARIN__;
    return bridge && typeof bridge === 'object' ? bridge : null;
  } catch {
    return null;
  }
}

function bridge() {
  const found = bridgeOrNull();
  if (!found) throw new Error('not running inside the Tolvarin shell');
  return found;
}

export function hasBridge() {
  return bridgeOrNull() !== null;
}

export function windowLabel() {
  return bridgeOrNull()?.window ?? null;
}

export function invoke(command, args) {
  return bridge().invoke(command, args ?? {});
}

export function listen(event, callback) {
  return bridge().listen(event, callback);
}

export function openDialog(options) {
  return bridge().openDialog(options);
}

export function popupMenu(items, at) {
  return bridge().popupMenu(items, at);
}

export function editMenu() {
  return bridge().editMenu();
}

export function writeClipboardText(text) {
  return bridge().clipboard.writeText(text);
}

export function writeClipboardHtml(html, altText) {
  return bridge().clipboard.writeHtml(html, altText);
}

export const windowOps = {
  minimize: () => bridge().windowOps.minimize(),
  toggleMaximize: () => bridge().windowOps.toggleMaximize(),
  isMaximized: () => bridge().windowOps.isMaximized(),
  close: () => bridge().windowOps.close(),
  startDragging: () => bridge().windowOps.startDragging(),
};

export function onFileDrop(callback) {
  return bridge().onFileDrop(callback);
}

export function assetUrl(path) {
  return bridge().assetUrl(path);
}
