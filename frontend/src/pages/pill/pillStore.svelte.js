import { commands } from '../../lib/api/commands.js';
import { formatDuration, isMicOnly, screenshotsOffered } from '../../lib/viewmodel/index.js';

const idle = { recording: false, project: null, kind: null, dir: null, elapsedMs: 0, capture: null };

/** The recording pill: the running clock, the marks and the two buttons. */
export class PillStore {
  /** @type {any} */ status = $state({ ...idle });
  arrivedAt = 0;
  now = 0;
  label = $state('');
  stopPressed = $state(false);
  screenshotRunning = $state(false);
  count = $state(0);
  /** @type {string | null} */ countDir = null;
  // Whether the camera button shows (`screenshotsOffered`).
  canScreenshot = $state(false);
  #permissionReads = 0;

  micOnly = $derived(this.status.recording === true && isMicOnly(this.status.capture ?? null));

  constructor(now = Date.now()) {
    this.arrivedAt = now;
    this.now = now;
  }

  apply(status, now = Date.now()) {
    const next = { ...idle, ...(status ?? {}) };
    // The desktop may have stored an answer since the last recording.
    const started = next.recording === true && (!this.status.recording || next.dir !== this.status.dir);
    // Screenshots are counted per recording folder.
    if (next.dir !== this.countDir) {
      this.countDir = next.dir;
      this.count = 0;
    }
    this.status = next;
    this.arrivedAt = now;
    this.now = now;
    if (!next.recording) this.stopPressed = false;
    this.#draw();
    if (started) this.readCapabilities();
  }

  tick(now = Date.now()) {
    this.now = now;
    this.#draw();
  }

  // After Stop the label stays where it was until the recording has ended.
  #draw() {
    if (!this.status.recording) this.label = '';
    else if (!this.stopPressed) this.label = formatDuration((this.status.elapsedMs ?? 0) + this.now - this.arrivedAt);
  }

  screenshotTaken(taken) {
    if (taken?.folder && taken.folder === this.status.dir) this.count += 1;
  }

  async stop() {
    if (this.stopPressed || !this.status.recording) return;
    this.stopPressed = true;
    try {
      await commands.quickStop();
    } catch {
      this.stopPressed = false;
    }
  }

  async screenshot() {
    if (this.screenshotRunning || !this.status.recording) return;
    this.screenshotRunning = true;
    try {
      await commands.takeScreenshot();
    } catch {
      // Silent: a cancelled or failed screenshot leaves nothing to say.
    }
    this.screenshotRunning = false;
    await this.readCapabilities();
  }

  // A status event is newer than an answer that was asked for before it.
  #heard = false;

  heard(status) {
    this.#heard = true;
    this.apply(status);
  }

  // The status and the permission are read together; a recording start in
  // the status starts a newer read, which the first load waits for as well.
  async load() {
    await Promise.all([
      commands.recordingStatus().then(
        (status) => {
          if (!this.#heard) this.apply(status);
        },
        () => {},
      ),
      this.readCapabilities(),
    ]);
    await this.#newestRead;
  }

  /** @type {Promise<void>} */
  #newestRead = Promise.resolve();

  // Read at load, at every recording start, focus and screenshot; the
  // newest answer wins.
  readCapabilities() {
    this.#newestRead = this.#readCapabilities();
    return this.#newestRead;
  }

  async #readCapabilities() {
    const read = ++this.#permissionReads;
    let offered = false;
    try {
      offered = screenshotsOffered(await commands.permissionsStatus());
    } catch {
      offered = false;
    }
    if (read === this.#permissionReads) this.canScreenshot = offered;
  }
}
