// The reading zoom of the document pane and the match steps of a search,
// which the keyboard and the application menu reach as well as the viewer.

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */

export const ZOOM_STEPS = Object.freeze([0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2]);
const zoomKey = 'tolvarin.readingZoom';

export function storedZoom() {
  try {
    const text = globalThis.localStorage?.getItem(zoomKey);
    if (text === null || text === undefined) return 1;
    const value = Number(text);
    // Only one of the steps counts: anything else was not written by us.
    return ZOOM_STEPS.find((step) => Math.abs(step - value) <= 1e-6) ?? 1;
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

/**
 * The step nearest to a factor; on a tie the smaller one.
 * @param {number} factor
 */
export function nearestStep(factor) {
  let best = ZOOM_STEPS[0];
  for (const step of ZOOM_STEPS) if (Math.abs(step - factor) < Math.abs(best - factor) - 1e-9) best = step;
  return best;
}

// Wheel deltas add up until they make one step: a touchpad's many small
// deltas zoom as calmly as a mouse wheel's notches.
export class WheelStepper {
  threshold = 40;
  idleMs = 400;
  sum = 0;
  last = -Infinity;

  /**
   * Takes one delta; the step it completes (+1 in, -1 out) or 0.
   * @param {number} delta positive down
   * @param {number} [now]
   */
  push(delta, now = Date.now()) {
    if (now - this.last > this.idleMs || Math.sign(delta) !== Math.sign(this.sum)) this.sum = 0;
    this.last = now;
    this.sum += delta;
    if (Math.abs(this.sum) < this.threshold) return 0;
    const step = this.sum < 0 ? 1 : -1;
    this.sum = 0;
    return step;
  }
}
