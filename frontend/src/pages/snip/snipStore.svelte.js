import { bindings } from '../../lib/api/bindings.gen.js';
import { assetUrl } from '../../lib/api/platform.js';
import { areaOf, dragRect, isDrag } from './geometry.js';

// How long a decoded image gets to reach the screen before the core shows
// the window.
const settleMs = 30;

/** One screenshot session at a time: the frozen screen and the drag over it. */
export class SnipStore {
  /** @type {{ id: number, path: string } | null} */ session = $state(null);
  /** @type {string | null} */ src = $state(null);
  // The session whose image shows: a new session draws a new image element,
  // so its load is heard even when the core reuses the file name.
  /** @type {number | null} */ shownId = $state(null);
  /** @type {{ x: number, y: number } | null} */ start = $state(null);
  /** @type {{ x: number, y: number } | null} */ point = $state(null);
  width = $state(globalThis.innerWidth ?? 0);
  height = $state(globalThis.innerHeight ?? 0);
  naturalWidth = $state(0);
  naturalHeight = $state(0);

  dragging = $derived(this.start !== null && this.point !== null && isDrag(this.start, this.point));
  rect = $derived(this.dragging && this.start && this.point ? dragRect(this.start, this.point, this.width, this.height) : null);

  /** A session announced twice is taken once, so a drag in progress stays. */
  take(session) {
    if (!session || (this.session && this.session.id === session.id)) return;
    this.start = null;
    this.point = null;
    this.session = session;
    this.naturalWidth = 0;
    this.naturalHeight = 0;
    this.src = assetUrl(session.path);
    this.shownId = session.id;
  }

  async loadWaiting() {
    try {
      const session = await bindings.snipSession();
      if (session) this.take(session);
    } catch {
      // The snip-open event brings the next session.
    }
  }

  /** The image of the current session has loaded: decode it, then ask to be shown. */
  async imageLoaded(image) {
    const id = this.session?.id;
    if (id === undefined) return;
    try {
      await image.decode();
    } catch {
      // Shown all the same: a frozen screen that draws late beats none.
    }
    this.naturalWidth = image.naturalWidth;
    this.naturalHeight = image.naturalHeight;
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    if (this.session?.id === id) bindings.snipReady(id).catch(() => {});
  }

  press(point) {
    if (!this.session) return;
    this.start = point;
    this.point = point;
  }

  move(point) {
    if (!this.session) return;
    this.point = point;
  }

  release(point) {
    if (!this.session || !this.start) return;
    this.finish(areaOf(this.start, point, this.width, this.height));
  }

  /** @param {import('./geometry.js').SnipArea | null} area null cancels */
  finish(area) {
    const session = this.session;
    if (!session) return;
    this.session = null;
    this.start = null;
    this.point = null;
    bindings.snipFinish(session.id, area).catch(() => {});
  }

  resize(width, height) {
    this.width = width;
    this.height = height;
  }
}
