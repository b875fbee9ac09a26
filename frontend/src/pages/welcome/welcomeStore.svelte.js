import { toAppError } from '../../lib/api/call.js';
import { commands } from '../../lib/api/commands.js';
import { readStoredStep, steps, storeStep } from './steps.js';

const storage = () => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

/** The welcome window's state and what its buttons do. */
export class WelcomeStore {
  step = $state(readStoredStep(storage()));
  direction = $state(1);
  /** @type {import('./access.js').PermissionsStatus | null} */ permissions = $state(null);
  screenAsked = $state(false);
  /** @type {string | null} */ requesting = $state(null);
  /** @type {any} */ shortcut = $state(null);
  /** @type {any} */ screenshotShortcut = $state(null);
  /** @type {string | null} */ error = $state(null);

  get last() {
    return this.step === steps.length - 1;
  }

  // The first reads; each failure leaves its part unknown.
  async load() {
    await Promise.all([
      commands.shortcutStatus().then((s) => (this.shortcut = s), () => {}),
      commands.screenshotShortcutStatus().then((s) => (this.screenshotShortcut = s), () => {}),
      this.refreshPermissions(),
    ]);
  }

  goTo(step) {
    this.direction = step > this.step ? 1 : -1;
    this.step = Math.min(Math.max(step, 0), steps.length - 1);
    storeStep(storage(), this.step);
  }

  next() {
    if (this.last) return this.finish();
    this.goTo(this.step + 1);
  }

  back() {
    this.goTo(this.step - 1);
  }

  // Finishing closes this window and brings up the main one; the page is
  // back on the first step for the next time it opens.
  async finish() {
    storeStep(storage(), 0);
    try {
      await commands.finishWelcome();
    } catch {
      // Not shown: the window stays, and finishing can be tried again.
    }
    this.direction = -1;
    this.step = 0;
  }

  async refreshPermissions() {
    try {
      this.permissions = await commands.permissionsStatus();
    } catch {
      // The next round of polling tries again.
    }
  }

  async request(kind) {
    this.requesting = kind;
    try {
      this.permissions = await commands.requestPermission(kind);
    } catch {
      // Silent: the polling shows whatever the system decided.
    } finally {
      if (kind === 'screenRecording') this.screenAsked = true;
      this.requesting = null;
    }
  }

  async saveShortcut(accelerator) {
    try {
      this.shortcut = await commands.setShortcut(accelerator);
      this.error = null;
    } catch (thrown) {
      this.error = toAppError(thrown).message;
    }
  }

  async saveScreenshotShortcut(accelerator) {
    try {
      this.screenshotShortcut = await commands.setScreenshotShortcut(accelerator);
      this.error = null;
    } catch (thrown) {
      this.error = toAppError(thrown).message;
    }
  }
}
