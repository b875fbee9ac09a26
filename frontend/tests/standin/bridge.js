// A stand-in for the page bridge the shell injects, with scripted answers.
// The function must stay self-contained: browser tests inject its source
// text into each page before the page's own scripts run.
//
// config:
//   window        the window label ("main" by default)
//   answers       command name → { data } (resolves), { error } (rejects with
//                 the value as it is) or { fault } (rejects with an Error);
//                 an unknown command is refused with the IPC layer's text
//   dialog        the answer of openDialog, same forms
//   menuChoice    the id popupMenu resolves to (null: dismissed)
//   maximized     what windowOps.isMaximized answers
//   removable     lets a jsdom test replace the object between cases
//
// The test side is target.__standin__: calls (every call in order),
// emit(event, payload), drop(event), answer(command, answer).
export function installBridgeStandIn(target, config = {}) {
  const answers = { ...(config.answers ?? {}) };
  const calls = [];
  const listeners = new Map();
  const queued = new Map();
  const dropListeners = new Set();
  let maximized = config.maximized ?? false;

  const settle = (answer) =>
    new Promise((resolve, reject) =>
      setTimeout(() => {
        if (answer === undefined) resolve(null);
        else if ('fault' in answer) reject(new Error(answer.fault));
        else if ('error' in answer) reject(answer.error);
        else resolve(answer.data ?? null);
      }, 0),
    );
  const record = (kind, detail) => calls.push({ kind, ...detail });

  function invoke(command, args) {
    record('invoke', { command, args: JSON.parse(JSON.stringify(args ?? {})) });
    if (!(command in answers)) return settle({ error: `command ${command} not found` });
    return settle(answers[command]);
  }

  function listen(event, callback) {
    record('listen', { event });
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    const entry = { callback };
    set.add(entry);
    const waiting = queued.get(event) ?? [];
    queued.delete(event);
    for (const payload of waiting) setTimeout(() => callback(payload), 0);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    const copy = payload === undefined ? null : JSON.parse(JSON.stringify(payload));
    if (!set || set.size === 0) {
      queued.set(event, [...(queued.get(event) ?? []), copy]);
      return;
    }
    for (const entry of [...set]) entry.callback(copy);
  }

  const op = (name, value) => () => {
    record('window', { op: name });
    return settle({ data: value?.() ?? null });
  };

  const bridge = {
    platform: 'linux',
    window: config.window ?? 'main',
    invoke,
    listen,
    openDialog(options) {
      record('dialog', { options: JSON.parse(JSON.stringify(options ?? {})) });
      return settle(config.dialog ?? { data: null });
    },
    popupMenu(items, at) {
      record('popupMenu', { items: JSON.parse(JSON.stringify(items)), at });
      return settle({ data: config.menuChoice ?? null });
    },
    editMenu() {
      record('editMenu', {});
      return settle({ data: null });
    },
    clipboard: Object.freeze({
      writeText(text) {
        record('clipboard', { text });
        return settle({ data: null });
      },
      writeHtml(html, altText) {
        record('clipboard', { html, altText });
        return settle({ data: null });
      },
    }),
    windowOps: Object.freeze({
      minimize: op('minimize'),
      toggleMaximize: op('toggleMaximize', () => {
        maximized = !maximized;
        return null;
      }),
      isMaximized: op('isMaximized', () => maximized),
      close: op('close'),
      startDragging: op('startDragging'),
    }),
    onFileDrop(callback) {
      dropListeners.add(callback);
      return Promise.resolve(() => dropListeners.delete(callback));
    },
    assetUrl(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };

  Object.defineProperty(target, '__TOLVARIN__', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: config.removable === true,
    enumerable: false,
  });
  target.__standin__ = {
    calls,
    emit,
    drop(event) {
      for (const callback of [...dropListeners]) callback(event);
    },
    answer(command, answer) {
      answers[command] = answer;
    },
  };
}
