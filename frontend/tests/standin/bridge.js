// A stand-in for the page bridge the shell injects, with scripted answers.
// The function must stay self-contained: browser tests inject its source
// text into each page before the page's own scripts run, so the config must
// be plain JSON there (functions can be given later from page.evaluate).
//
// An answer is one of:
//   { data }            resolves with data
//   { error }           rejects with the value as it is (an AppError record)
//   { fault }           rejects with an Error
//   { held: true }      stays pending until the test releases it
//   { cases: [{ when, answer }], otherwise }
//                       the first case whose `when` is a subset of the
//                       arguments (deep, by JSON value) answers; else otherwise
//   a function (args, call) returning one of the above (set at run time)
//
// config:
//   window        the window label ("main" by default)
//   platform      the platform the bridge reports ("linux" by default)
//   answers       command name → answer; an unknown command is refused with
//                 the IPC layer's text
//   dialog        the answer of openDialog (default { data: null })
//   menuChoice    the id popupMenu resolves to (null: dismissed)
//   clipboard     the answer of both clipboard writes (default { data: null })
//   maximized     what windowOps.isMaximized answers
//   assetBase     where assetUrl points (a test server's prefix); without
//                 it assetUrl gives the shell's asset: address
//   removable     lets a jsdom test replace the object between cases
//
// The test side is target.__standin__: calls (every call in order),
// emit(event, payload), drop(event), answer(command, answer),
// setDialog(answer), setMenuChoice(id), setClipboard(answer),
// held(command) (the pending calls of a command, oldest first),
// release(command, { index, answer }) (settles one pending call: by default
// the oldest, with { data: null }), invocations(command) (the args of each
// invoke of that command), listening(event) (how many listeners).
export function installBridgeStandIn(target, config = {}) {
  const answers = { ...(config.answers ?? {}) };
  const calls = [];
  const listeners = new Map();
  const queued = new Map();
  const dropListeners = new Set();
  const pending = [];
  let maximized = config.maximized ?? false;
  let dialog = config.dialog ?? { data: null };
  let menuChoice = config.menuChoice ?? null;
  let clipboard = config.clipboard ?? { data: null };

  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  function contains(whole, part) {
    if (part === null || typeof part !== 'object') return JSON.stringify(whole) === JSON.stringify(part);
    if (whole === null || typeof whole !== 'object') return false;
    if (Array.isArray(part)) return JSON.stringify(whole) === JSON.stringify(part);
    return Object.keys(part).every((key) => contains(whole[key], part[key]));
  }

  function choose(answer, args, call) {
    let chosen = answer;
    for (let depth = 0; depth < 8; depth += 1) {
      if (typeof chosen === 'function') chosen = chosen(args, call);
      else if (chosen && typeof chosen === 'object' && Array.isArray(chosen.cases)) {
        const hit = chosen.cases.find((entry) => contains(args ?? {}, entry.when ?? {}));
        chosen = hit ? hit.answer : chosen.otherwise;
      } else break;
    }
    return chosen;
  }

  const settle = (answer, resolve, reject) =>
    setTimeout(() => {
      if (answer === undefined || answer === null) resolve(null);
      else if ('fault' in answer) reject(new Error(answer.fault));
      else if ('error' in answer) reject(copy(answer.error));
      else resolve(copy(answer.data) ?? null);
    }, 0);

  // One place every scripted answer goes through, so that held answers and
  // answers by arguments work for commands, dialogs, menus and the clipboard.
  function respond(name, answer, args, call) {
    return new Promise((resolve, reject) => {
      const chosen = choose(answer, args, call);
      if (chosen && typeof chosen === 'object' && chosen.held === true) {
        pending.push({ name, args, call, resolve, reject });
        return;
      }
      settle(chosen, resolve, reject);
    });
  }

  const record = (kind, detail) => {
    const call = { kind, ...detail };
    calls.push(call);
    return call;
  };

  function invoke(command, args) {
    const call = record('invoke', { command, args: copy(args ?? {}) });
    if (!(command in answers)) return respond(command, { error: `command ${command} not found` }, call.args, call);
    return respond(command, answers[command], call.args, call);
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
    const value = payload === undefined ? null : copy(payload);
    if (!set || set.size === 0) {
      queued.set(event, [...(queued.get(event) ?? []), value]);
      return;
    }
    for (const entry of [...set]) entry.callback(value);
  }

  const op = (name, value) => () => {
    const call = record('window', { op: name });
    return respond(`window.${name}`, { data: value?.() ?? null }, {}, call);
  };

  const bridge = {
    platform: config.platform ?? 'linux',
    window: config.window ?? 'main',
    invoke,
    listen,
    openDialog(options) {
      const call = record('dialog', { options: copy(options ?? {}) });
      return respond('dialog', dialog, call.options, call);
    },
    popupMenu(items, at) {
      const call = record('popupMenu', { items: copy(items), at });
      return respond('menu', { data: menuChoice }, { items: call.items }, call);
    },
    editMenu() {
      const call = record('editMenu', {});
      return respond('editMenu', { data: null }, {}, call);
    },
    clipboard: Object.freeze({
      writeText(text) {
        const call = record('clipboard', { text });
        return respond('clipboard', clipboard, { text }, call);
      },
      writeHtml(html, altText) {
        const call = record('clipboard', { html, altText });
        return respond('clipboard', clipboard, { html, altText }, call);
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
      if (config.assetBase) return `${config.assetBase}${encodeURIComponent(path)}`;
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
    setDialog(answer) {
      dialog = answer;
    },
    setMenuChoice(id) {
      menuChoice = id;
    },
    setClipboard(answer) {
      clipboard = answer;
    },
    held(name) {
      return pending.filter((entry) => entry.name === name).map((entry) => entry.args);
    },
    release(name, { index = 0, answer = { data: null } } = {}) {
      const mine = pending.filter((entry) => entry.name === name);
      const entry = mine[index];
      if (!entry) throw new Error(`no held call of ${name} at ${index}`);
      pending.splice(pending.indexOf(entry), 1);
      settle(choose(answer, entry.args, entry.call), entry.resolve, entry.reject);
    },
    invocations(command) {
      return calls.filter((call) => call.kind === 'invoke' && call.command === command).map((call) => call.args);
    },
    listening(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}
