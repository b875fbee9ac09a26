// The page's one notice: a new one replaces the shown one and restarts the
// timer. A notice with an action stays at least 6 s so it can be acted on.
const actionMinimumMs = 6000;

function createToast() {
  /** @type {ReturnType<typeof setTimeout> | null} */
  let timer = null;
  /** @type {{ text: string | null, action: { label: string, run: () => void } | null }} */
  const state = $state({ text: null, action: null });

  function stopTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function clear() {
    stopTimer();
    state.text = null;
    state.action = null;
  }

  return {
    get text() {
      return state.text;
    },
    get action() {
      return state.action;
    },
    /** @param {string} text @param {number} [ms] @param {{ label: string, run: () => void } | null} [action] */
    show(text, ms = 4000, action = null) {
      stopTimer();
      state.text = text;
      state.action = action ?? null;
      timer = setTimeout(clear, action ? Math.max(ms, actionMinimumMs) : ms);
    },
    act() {
      const action = state.action;
      clear();
      action?.run();
    },
    clear,
  };
}

export const toast = createToast();
