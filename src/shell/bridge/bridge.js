// The page bridge: the one object through which the pages reach the
// program. Injected at document start into the top frame of the program's
// own pages; the shell completes the call with the window's label.
(function (label) {
  "use strict";
  if (location.protocol !== "tolvarin:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOLVARIN__")) return;

  // Kept before any page script runs, so a page cannot reroute the bridge.
  const nativeFetch = window.fetch.bind(window);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const freeze = Object.freeze;
  const FILE_DROP_EVENT = "tolvarin://file-drop";

  async function invoke(command, args) {
    if (typeof command !== "string" || command === "") throw new TypeError("invoke needs a command name");
    const body = stringify(args === undefined || args === null ? {} : args);
    let text;
    let ok;
    try {
      const response = await nativeFetch("ipc://localhost/" + encode(command), {
        method: "POST",
        body: body,
        // A plain-text body keeps the request simple: no preflight.
        headers: { "Content-Type": "text/plain" },
        cache: "no-store",
      });
      ok = response.ok;
      text = await response.text();
    } catch (e) {
      throw new Error("IPC transport failed: " + (e && e.message ? e.message : String(e)));
    }
    let value;
    try {
      value = text === "" ? null : parse(text);
    } catch (e) {
      throw new Error("IPC answer is not JSON");
    }
    if (ok) return value === undefined ? null : value;
    throw value;
  }

  const listeners = new Map();

  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set) return;
    let payload;
    try {
      payload = payloadText === "" ? null : parse(payloadText);
    } catch (e) {
      return;
    }
    for (const callback of Array.from(set)) {
      try {
        callback(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  async function listen(event, callback) {
    if (typeof event !== "string" || typeof callback !== "function")
      throw new TypeError("listen needs an event name and a function");
    let set = listeners.get(event);
    const first = !set;
    if (first) {
      set = new Set();
      listeners.set(event, set);
    }
    // One wrapper per call, so the same function listened twice is two.
    const entry = (payload) => callback(payload);
    set.add(entry);
    if (first) {
      try {
        await invoke("plugin:event|listen", { event: event });
      } catch (e) {
        set.delete(entry);
        if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
        throw e;
      }
    }
    let done = false;
    return function unlisten() {
      if (done) return;
      done = true;
      set.delete(entry);
      if (set.size === 0 && listeners.get(event) === set) {
        listeners.delete(event);
        invoke("plugin:event|unlisten", { event: event }).catch(() => {});
      }
    };
  }

  // Pinches over the page are the shell's: the web view would magnify the
  // whole page. They come here as gesture events at the element under the
  // fingers, each with the scale since the pinch began, so that a page can
  // zoom what it chooses to; a page that does not listen keeps its size.
  const elementFromPoint = document.elementFromPoint.bind(document);
  const defineProperties = Object.defineProperties;
  const finite = Number.isFinite;
  const GestureEvent = Event;
  const GESTURES = new Set(["gesturestart", "gesturechange", "gestureend"]);
  let gestureTarget = null;

  function gesture(type, scale, x, y) {
    if (!GESTURES.has(type) || !finite(scale) || !finite(x) || !finite(y)) return;
    // The whole pinch goes to where it began, as long as that is still there.
    if (type === "gesturestart" || gestureTarget === null || !gestureTarget.isConnected)
      gestureTarget = elementFromPoint(x, y) || document.documentElement;
    const event = new GestureEvent(type, { bubbles: true, cancelable: true });
    defineProperties(event, {
      scale: { value: scale, enumerable: true },
      rotation: { value: 0, enumerable: true },
      clientX: { value: x, enumerable: true },
      clientY: { value: y, enumerable: true },
    });
    const target = gestureTarget;
    if (type === "gestureend") gestureTarget = null;
    target.dispatchEvent(event);
  }

  const api = freeze({
    platform: "linux",
    window: label,
    invoke: invoke,
    listen: listen,
    openDialog: (options) => invoke("plugin:dialog|open", { options: options || {} }),
    popupMenu: (items, at) => invoke("plugin:menu|popup", { items: items || [], at: at || null }),
    editMenu: () => invoke("plugin:menu|popup", { edit: true, items: [], at: null }),
    clipboard: freeze({
      writeText: (text) => invoke("plugin:clipboard-manager|write_text", { text: String(text) }),
      writeHtml: (html, altText) =>
        invoke("plugin:clipboard-manager|write_html", {
          html: String(html),
          altText: altText === undefined || altText === null ? null : String(altText),
        }),
    }),
    windowOps: freeze({
      minimize: () => invoke("plugin:window|minimize", {}),
      toggleMaximize: () => invoke("plugin:window|toggle_maximize", {}),
      isMaximized: () => invoke("plugin:window|is_maximized", {}),
      close: () => invoke("plugin:window|close", {}),
      startDragging: () => invoke("plugin:window|start_dragging", {}),
    }),
    onFileDrop: (callback) => listen(FILE_DROP_EVENT, callback),
    assetUrl: (path) => "asset://localhost/" + encode(String(path)),
  });

  Object.defineProperty(window, "__TOLVARIN_EVENT__", { value: deliver });
  Object.defineProperty(window, "__TOLVARIN_GESTURE__", { value: gesture });
  Object.defineProperty(window, "__TOLVARIN__", { value: api, enumerable: true });
})
