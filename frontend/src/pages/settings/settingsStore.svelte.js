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
import { rejectedField, savedPipeline } from './pipelineChoice.js';
import { savedProxy } from './proxyForm.js';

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
  // Why the key status could not be read; kept apart from the page's
  // banner, which the settings' own answer clears.
  /** @type {{ code: string, message: string } | null} */ keysError = $state(null);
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
  // The About tab shows the licence list instead of its own view. A request
  // to show a tab (About or Check for Updates from a menu) always brings the
  // tab's own view back, where the update check answers.
  licences = $state(false);
  // The tab a menu or a link asked for last, a new record for each ask.
  /** @type {{ tab: string } | null} */ askedTab = $state.raw(null);

  #disposed = false;
  /** @type {Array<() => void>} */
  #unsubscribers = [];
  // A model status read applies only while no newer read or finished
  // download came in between.
  #whisperSeq = 0;
  // Pipeline saves run one at a time, in the order asked.
  /** @type {Promise<void>} */
  #pipelineQueue = Promise.resolve();
  #pendingPipelineSaves = 0;

  get disposed() {
    return this.#disposed;
  }

  /** @param {string} [search] the page address's query text */
  async init(search = globalThis.location?.search ?? '') {
    const asked = normalizeSettingsTab(new URLSearchParams(search).get('tab'));
    if (asked !== undefined) this.tab = asked;
    await Promise.all([
      this.#subscribe('settings-tab', listenSettingsTab, (tab) => {
        this.tab = tab;
        this.licences = false;
        this.askedTab = { tab };
      }),
      this.#subscribe('whisper-download', listenWhisperDownload, (progress) => this.applyWhisperDownload(progress)),
      this.#subscribe('writer-download', listenWriterDownload, (progress) => this.applyWriterDownload(progress)),
      this.#subscribe('recording-status', listenRecordingStatus, (status) => {
        this.recording = status?.recording === true;
      }),
      this.#subscribe('update-status', listenUpdateStatus, (status) => this.applyUpdateStatus(status)),
    ]);
    await this.reload();
  }

  /**
   * @param {string} event the event's name, for the log
   * @param {(callback: (payload: any) => void) => Promise<() => void>} listen
   * @param {(payload: any) => void} callback
   */
  async #subscribe(event, listen, callback) {
    try {
      const stop = await listen((payload) => {
        if (!this.#disposed) callback(payload);
      });
      if (this.#disposed) stop();
      else this.#unsubscribers.push(stop);
    } catch (thrown) {
      // The page still works without the event, but what it would have been
      // told (a tab asked for from a menu, a download's progress) never
      // comes: said where a failing page is looked into.
      console.error(`The settings page does not hear the event ${event}: ${message(thrown)}`);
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
          this.keysError = null;
        },
        (error) => {
          this.keysError = error;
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

  // --- Transcription

  async loadWhisper() {
    const seq = ++this.#whisperSeq;
    try {
      const status = await commands.whisperStatus();
      if (this.#disposed || seq !== this.#whisperSeq) return;
      this.whisper = status ?? null;
      this.whisperStatusError = false;
    } catch {
      if (!this.#disposed && seq === this.#whisperSeq) this.whisperStatusError = true;
    }
  }

  async loadWriter() {
    try {
      const status = await commands.writerStatus();
      if (!this.#disposed) this.writer = status ?? null;
    } catch {
      if (!this.#disposed) this.writer = null;
    }
  }

  /** @param {string} engine */
  chooseEngine(engine) {
    if (engine === 'whisper' && this.whisper?.state !== 'ready') {
      // Nothing is saved until the model is here; the download saves it.
      this.prompt = true;
      this.pendingWhisper = true;
      return Promise.resolve();
    }
    return this.savePipeline(() => ({ ...savedPipeline(this.settings), transcription: engine }));
  }

  dismissPrompt() {
    this.prompt = false;
    this.pendingWhisper = false;
    this.download = null;
  }

  async downloadModel() {
    const total = this.whisper?.size ?? 0;
    this.download = { state: 'downloading', received: 0, total, errorCode: null, errorMessage: null };
    try {
      const status = await commands.downloadWhisperModel();
      if (this.#disposed) return;
      this.whisper = status ?? null;
      if (status?.state === 'ready') this.whisperReady();
    } catch (thrown) {
      const error = toAppError(thrown);
      // A download was already running; its events keep coming.
      if (this.#disposed || error.code === 'model_download_busy') return;
      this.download = { state: 'failed', received: 0, total, errorCode: error.code, errorMessage: error.message };
    }
  }

  /** @param {any} progress */
  applyWhisperDownload(progress) {
    if (progress?.state === 'ready') this.whisperReady();
    else this.download = progress ?? null;
  }

  whisperReady() {
    this.download = null;
    this.prompt = false;
    this.#whisperSeq += 1;
    if (this.whisper) this.whisper = { ...this.whisper, state: 'ready', received: this.whisper.size };
    if (this.pendingWhisper && this.settings) {
      this.pendingWhisper = false;
      this.savePipeline(() => ({ ...savedPipeline(this.settings), transcription: 'whisper' }));
    }
  }

  /**
   * @param {string} provider
   * @param {Record<string, string>} [extra] the Ollama fields when Ollama is chosen
   */
  chooseProvider(provider, extra = {}) {
    if (provider === 'local' && this.writer?.state !== 'ready') {
      // The open prompt is the wish: finishing the download saves it.
      this.writerPrompt = true;
      return Promise.resolve();
    }
    this.writerPrompt = false;
    return this.savePipeline(() => ({ ...savedPipeline(this.settings), ...extra, transformProvider: provider }));
  }

  dismissWriterPrompt() {
    this.writerPrompt = false;
    this.writerDownload = null;
  }

  async downloadWriter() {
    const total = this.writer?.size ?? 0;
    this.writerDownload = { state: 'downloading', received: 0, total, errorCode: null, errorMessage: null };
    try {
      const status = await commands.downloadWriterModel();
      if (this.#disposed) return;
      this.writer = status ?? null;
      if (status?.state === 'ready') this.writerReady();
    } catch (thrown) {
      const error = toAppError(thrown);
      if (this.#disposed || error.code === 'model_download_busy') return;
      this.writerDownload = { state: 'failed', received: 0, total, errorCode: error.code, errorMessage: error.message };
    }
  }

  /** @param {any} progress */
  applyWriterDownload(progress) {
    if (progress?.state === 'ready') this.writerReady();
    else this.writerDownload = progress ?? null;
  }

  writerReady() {
    const wished = this.writerPrompt;
    this.writerDownload = null;
    this.writerPrompt = false;
    if (this.writer) this.writer = { ...this.writer, state: 'ready', received: this.writer.size };
    if (wished && this.settings) {
      this.savePipeline(() => ({ ...savedPipeline(this.settings), transformProvider: 'local' }));
    }
  }

  /**
   * Queues a pipeline save. A function input is computed when the save's
   * turn comes, so a save queued behind another sends the newest choice.
   * @param {any | (() => any)} input
   */
  savePipeline(input) {
    this.#pendingPipelineSaves += 1;
    this.saving = true;
    const run = async () => {
      try {
        const value = typeof input === 'function' ? input() : input;
        if (value.transcription !== savedPipeline(this.settings).transcription) this.pendingWhisper = false;
        try {
          const settings = await commands.setPipelineSettings(value);
          if (this.#disposed) return;
          this.settings = settings;
          this.rejected = null;
        } catch (thrown) {
          const error = toAppError(thrown);
          if (!this.#disposed) this.rejected = { field: rejectedField(value, error.code, this.settings), error };
        }
      } finally {
        this.#pendingPipelineSaves -= 1;
        if (this.#pendingPipelineSaves === 0) this.saving = false;
      }
    };
    this.#pipelineQueue = this.#pipelineQueue.then(run, run);
    return this.#pipelineQueue;
  }

  /** @param {{ placement?: string, links?: string }} change */
  async saveScreenshots({ placement, links }) {
    const nextPlacement = placement ?? this.settings?.screenshotPlacement ?? 'inline';
    const nextLinks = links ?? this.settings?.screenshotLinks ?? 'name';
    try {
      this.settings = await commands.setScreenshotPrefs(nextPlacement, nextLinks);
      this.screenshotError = null;
    } catch (thrown) {
      this.screenshotError = message(thrown);
    }
  }

  /** @param {string} code */
  async saveLanguage(code) {
    try {
      this.settings = await commands.setLanguage(code);
      this.languageError = null;
    } catch (thrown) {
      this.languageError = message(thrown);
    }
  }

  /**
   * The key travels only through this call: it is never kept here.
   * @param {string} provider
   * @param {string} key
   */
  async saveKey(provider, key) {
    this.keysBusy = provider;
    try {
      this.keys = await commands.setApiKey(provider, key);
      this.keysError = null;
      toast.show('Key saved');
      return true;
    } catch (thrown) {
      this.loadError = toAppError(thrown);
      return false;
    } finally {
      this.keysBusy = null;
    }
  }

  /** @param {string} provider */
  async clearKey(provider) {
    this.keysBusy = provider;
    try {
      this.keys = await commands.clearApiKey(provider);
      this.keysError = null;
    } catch (thrown) {
      this.loadError = toAppError(thrown);
    } finally {
      this.keysBusy = null;
    }
  }

  // --- Network

  async loadProxy() {
    try {
      const status = await commands.proxyStatus();
      if (!this.#disposed) this.proxy = status ?? null;
    } catch {
      if (!this.#disposed) this.proxy = null;
    }
  }

  /**
   * @param {{ mode: string, url: string, username: string, password: string | null, bypass: string }} input
   * @returns {Promise<boolean>}
   */
  async saveProxy(input) {
    this.savingProxy = true;
    this.proxyError = null;
    try {
      this.settings = await commands.setProxy(input);
      this.proxyChecks = null;
      await this.loadProxy();
      return true;
    } catch (thrown) {
      this.proxyError = message(thrown);
      return false;
    } finally {
      this.savingProxy = false;
    }
  }

  /** @param {string} mode */
  setProxyMode(mode) {
    const saved = savedProxy(this.settings);
    return this.saveProxy({ mode, url: saved.url, username: saved.username, password: null, bypass: saved.bypass });
  }

  async testProxy() {
    this.testingProxy = true;
    this.proxyChecks = null;
    try {
      this.proxyChecks = await commands.testProxy();
    } catch (thrown) {
      this.proxyError = message(thrown);
    } finally {
      this.testingProxy = false;
    }
  }

  // --- About

  /** @param {any} status */
  applyUpdateStatus(status) {
    const next = status?.state;
    if (this.update?.state === 'checking' && (next === 'upToDate' || next === 'available')) this.updateCheckedAt = new Date();
    this.update = status ?? null;
  }

  /** @param {() => Promise<any>} action */
  async runUpdateAction(action) {
    this.updateError = null;
    try {
      const status = await action();
      if (status && !this.#disposed) this.applyUpdateStatus(status);
      return status;
    } catch (thrown) {
      this.updateError = message(thrown);
      return null;
    }
  }

  async checkForUpdate() {
    const status = await this.runUpdateAction(() => commands.checkForUpdate());
    if (status?.state === 'upToDate' || status?.state === 'available') this.updateCheckedAt = new Date();
  }

  async downloadUpdate() {
    await this.runUpdateAction(() => commands.downloadUpdate());
  }

  async installUpdate() {
    await this.runUpdateAction(() => commands.installUpdate());
  }

  /** @param {boolean} on */
  async setAutoUpdate(on) {
    this.savingAutoUpdate = true;
    try {
      this.settings = await commands.setAutoUpdate(on);
    } catch (thrown) {
      this.updateError = message(thrown);
    } finally {
      this.savingAutoUpdate = false;
    }
  }

  /** @param {string} link */
  async openLink(link) {
    try {
      await commands.openLink(link);
    } catch (thrown) {
      this.updateError = message(thrown);
    }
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
