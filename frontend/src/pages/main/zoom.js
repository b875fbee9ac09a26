// The reading zoom of the document pane and the match steps of a search,
// which the keyboard and the application menu reach as well as the viewer.

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */

export const ZOOM_STEPS = Object.freeze([0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2]);
const zoomKey = 'tolvarin.readingZoom';

export function storedZoom() {
  try {
    const value = Number(globalThis.localStorage?.getItem(zoomKey));
    return Number.isFinite(value) && value >= ZOOM_STEPS[0] && value <= ZOOM_STEPS[ZOOM_STEPS.length - 1] ? value : 1;
  } catch {
    return 1;
  }
}

/** @param {MainStore} store @param {number} factor */
export function setZoom(store, factor) {
  store.zoom = factor;
  try {
    if (factor === 1) globalThis.localStorage?.removeItem(zoomKey);
    else globalThis.localStorage?.setItem(zoomKey, String(factor));
  } catch {
    // The zoom still applies for this session.
  }
}

/** @param {MainStore} store @param {number} direction +1 in, -1 out */
export function zoomBy(store, direction) {
  const current = store.zoom;
  const next =
    direction > 0
      ? (ZOOM_STEPS.find((step) => step > current + 1e-9) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1])
      : ([...ZOOM_STEPS].reverse().find((step) => step < current - 1e-9) ?? ZOOM_STEPS[0]);
  setZoom(store, next);
}

/** @param {MainStore} store @param {number} direction +1 or -1 */
export function stepMatch(store, direction) {
  if (store.matchCount <= 0) return;
  store.matchIndex = (store.matchIndex + direction + store.matchCount) % store.matchCount;
}
