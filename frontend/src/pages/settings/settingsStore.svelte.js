import { bindings } from '../../lib/api/bindings.gen.js';
import { commands } from '../../lib/api/commands.js';
import {
  listenRecordingStatus,
  listenSettingsTab,
  listenUpdateStatus,
  listenWhisperDownload,
  listenWriterDownload,
  normalizeSettingsTab,
} from '../../lib/api/events.js';
import { pickFolder } from '../../lib/api/pickers.js';
import { toAppError } from '../../lib/api/call.js';
import { toast } from '../../lib/controls/toast.svelte.js';

const message = (thrown) => toAppError(thrown).message;

/**
 * The state of the settings window that every tab reads and writes. Each
 * command answers with the new record, which replaces the page's copy.
 */
export class SettingsPageStore {
  tab = $state('general');
  /** @type {any} */ settings = $state(null);
  /** @type {{ code: string, message: string } | null} */ loadError = $state(null);
  /** @type {string | null} */ rootError = $state(null);
  savingRoot = $state(false);
  /** @type {boolean | null} */ autostart = $state(null);
  /** @type {string | null} */ autostartError = $state(null);
  savingAutostart = $state(false);
  recording = $state(false);
  /** @type {string | null} */ watchSuggestion = $state(null);
  /** @type {string | null} */ watchError = $state(null);
  savingWatch = $state(false);
  /** @type {any} */ proxy = $state(null);
  /** @type {string | null} */ proxyError = $state(null);
  savingProxy = $state(false);
  /** @type {any} */ proxyChecks = $state(null);
  testingProxy = $state(false);
  /** @type {any} */ whisper = $state(null);
  whisperStatusError = $state(false);
  prompt = $state(false);
  pendingWhisper = $state(false);
  /** @type {any} */ download = $state(null);
  /** @type {any} */ writer = $state(null);
  writerPrompt = $state(false);
  /** @type {any} */ writerDownload = $state(null);
  saving = $state(false);
  /** @type {{ field: string, error: any } | null} */ rejected = $state(null);
  /** @type {string | null} */ screenshotError = $state(null);
  /** @type {any[]} */ languages = $state([]);
  /** @type {string | null} */ languageError = $state(null);
  /** @type {any} */ keys = $state(null);
  /** @type {string | null} */ keysBusy = $state(null);
  /** @type {any} */ shortcut = $state(null);
  /** @type {string | null} */ shortcutRejected = $state(null);
  /** @type {any} */ screenshotShortcut = $state(null);
  /** @type {string | null} */ screenshotShortcutRejected = $state(null);
  /** @type {any} */ hotCorner = $state(null);
  /** @type {string | null} */ hotCornerRejected = $state(null);
  /** @type {any} */ info = $state(null);
  /** @type {any} */ update = $state(null);
  /** @type {Date | null} */ updateCheckedAt = $state(null);
  /** @type {string | null} */ updateError = $state(null);
  savingAutoUpdate = $state(false);

  #disposed = false;
  /** @type {Array<() => void>} */
  #unsubscribers = [];
  // Read by the Transcription tab's model status loads.
  whisperSeq = 0;
  /** @type {Array<() => Promise<void>>} */
  pipelineQueue = [];
  pendingPipelineSaves = 0;

  get disposed() {
    return this.#disposed;
  }

  /** @param {string} [search] the page address's query text */
  async init(search = globalThis.location?.search ?? '') {
    const asked = normalizeSettingsTab(new URLSearchParams(search).get('tab'));
    if (asked !== undefined) this.tab = asked;
    await Promise.all([
      this.#subscribe(listenSettingsTab, (tab) => {
        this.tab = tab;
      }),
      this.#subscribe(listenWhisperDownload, (progress) => this.applyWhisperDownload(progress)),
      this.#subscribe(listenWriterDownload, (progress) => this.applyWriterDownload(progress)),
      this.#subscribe(listenRecordingStatus, (status) => {
        this.recording = status?.recording === true;
      }),
      this.#subscribe(listenUpdateStatus, (status) => this.applyUpdateStatus(status)),
    ]);
    await this.reload();
  }

  async #subscribe(listen, callback) {
    try {
      const stop = await listen((payload) => {
        if (!this.#disposed) callback(payload);
      });
      if (this.#disposed) stop();
      else this.#unsubscribers.push(stop);
    } catch {
      // Without the event the page still works; the next focus reloads it.
    }
  }

  async reload() {
    /**
     * @param {() => Promise<any>} call
     * @param {(value: any) => void} apply
     * @param {(error: { code: string, message: string }) => void} [fail]
     */
    const read = async (call, apply, fail = () => {}) => {
      try {
        const value = await call();
        if (!this.#disposed) apply(value);
      } catch (thrown) {
        if (!this.#disposed) fail(toAppError(thrown));
      }
    };
    await Promise.all([
      read(
        () => commands.getSettings(),
        (settings) => {
          this.settings = settings;
          this.loadError = null;
        },
        (error) => {
          this.loadError = error;
        },
      ),
      read(
        () => commands.recordingStatus(),
        (status) => {
          this.recording = status?.recording === true;
        },
      ),
      read(
        () => commands.apiKeyStatus(),
        (keys) => {
          this.keys = keys;
        },
        (error) => {
          this.loadError = error;
        },
      ),
      read(
        () => commands.shortcutStatus(),
        (status) => {
          this.shortcut = status;
        },
        () => {
          this.shortcut = null;
        },
      ),
      read(
        () => commands.screenshotShortcutStatus(),
        (status) => {
          this.screenshotShortcut = status;
        },
        () => {
          this.screenshotShortcut = null;
        },
      ),
      read(
        () => commands.hotCornerStatus(),
        (status) => {
          this.hotCorner = status;
        },
        () => {
          this.hotCorner = null;
        },
      ),
      read(
        () => commands.autostartStatus(),
        (on) => {
          this.autostart = on;
        },
        () => {
          this.autostart = null;
        },
      ),
      read(
        () => commands.appInfo(),
        (info) => {
          this.info = info;
        },
      ),
      read(
        () => bindings.languages(),
        (languages) => {
          this.languages = Array.isArray(languages) ? languages : [];
        },
      ),
      read(
        () => commands.updateStatus(),
        (status) => this.applyUpdateStatus(status),
      ),
      this.loadWhisper(),
      this.loadWriter(),
      this.loadWatchSuggestion(),
      this.loadProxy(),
    ]);
  }

  dispose() {
    this.#disposed = true;
    for (const stop of this.#unsubscribers.splice(0)) stop();
    toast.clear();
  }

  // --- The tabs built with the Transcription, Network and About panes fill
  // these; the frame already calls them at the right moments.
  async loadWhisper() {}
  async loadWriter() {}
  async loadProxy() {}
  applyWhisperDownload(_progress) {}
  applyWriterDownload(_progress) {}
  applyUpdateStatus(status) {
    this.update = status ?? null;
  }

  // --- General

  async setRoot(path) {
    this.savingRoot = true;
    this.rootError = null;
    try {
      this.settings = await commands.setRoot(path);
      toast.show('Folder changed');
    } catch (thrown) {
      this.rootError = message(thrown);
    } finally {
      this.savingRoot = false;
    }
  }

  async chooseRoot() {
    const current = this.settings?.root;
    let chosen;
    try {
      chosen = await pickFolder(current, 'Choose the Tolvarin folder');
    } catch (thrown) {
      this.rootError = message(thrown);
      return;
    }
    if (chosen && chosen !== current) await this.setRoot(chosen);
  }

  async setAutostart(on) {
    this.savingAutostart = true;
    this.autostartError = null;
    this.autostart = on;
    try {
      this.autostart = await commands.setAutostart(on);
    } catch (thrown) {
      this.autostartError = message(thrown);
      // What the system really has now, not what was asked for.
      try {
        this.autostart = await commands.autostartStatus();
      } catch {
        this.autostart = null;
      }
    } finally {
      this.savingAutostart = false;
    }
  }

  async revealTemplates() {
    try {
      await commands.revealTemplates();
    } catch (thrown) {
      toast.show(message(thrown));
    }
  }

  // --- Import

  async loadWatchSuggestion() {
    try {
      const folder = await commands.suggestedWatchFolder();
      if (!this.#disposed) this.watchSuggestion = folder ?? null;
    } catch {
      if (!this.#disposed) this.watchSuggestion = null;
    }
  }

  async saveWatch(folder, on, kind = this.settings?.watchKind ?? 'meeting') {
    this.savingWatch = true;
    this.watchError = null;
    try {
      this.settings = await commands.setWatch(folder, on, kind);
    } catch (thrown) {
      this.watchError = message(thrown);
    } finally {
      this.savingWatch = false;
    }
  }

  async chooseWatch() {
    let chosen;
    try {
      chosen = await pickFolder(this.settings?.watchDir ?? undefined, 'Choose the import folder');
    } catch (thrown) {
      this.watchError = message(thrown);
      return;
    }
    if (chosen) await this.saveWatch(chosen, true);
  }

  async setWatchOn(on) {
    const folder = this.settings?.watchDir || (on ? this.watchSuggestion : null) || null;
    // With no folder the picker decides; cancelling it saves nothing, so
    // watching stays off.
    if (on && !folder) await this.chooseWatch();
    else await this.saveWatch(folder, on);
  }

  async useWatchFolder(folder) {
    await this.saveWatch(folder, true);
  }

  async setWatchKind(kind) {
    await this.saveWatch(this.settings?.watchDir ?? null, this.settings?.watchOn ?? false, kind);
  }

  async revealWatch() {
    try {
      await commands.revealWatchFolder();
    } catch (thrown) {
      this.watchError = message(thrown);
    }
  }

  async setOfferDownloads(on) {
    this.watchError = null;
    try {
      this.settings = await commands.setOfferDownloads(on);
    } catch (thrown) {
      this.watchError = message(thrown);
    }
  }

  // --- Shortcuts

  async saveShortcut(accelerator) {
    try {
      this.shortcut = await commands.setShortcut(accelerator);
      this.shortcutRejected = null;
    } catch (thrown) {
      this.shortcutRejected = message(thrown);
    }
  }

  async saveScreenshotShortcut(accelerator) {
    try {
      this.screenshotShortcut = await commands.setScreenshotShortcut(accelerator);
      this.screenshotShortcutRejected = null;
    } catch (thrown) {
      this.screenshotShortcutRejected = message(thrown);
    }
  }

  async setHotCorner(config) {
    try {
      this.hotCorner = await commands.setHotCorner(config);
      this.hotCornerRejected = null;
    } catch (thrown) {
      this.hotCornerRejected = message(thrown);
    }
  }
}
