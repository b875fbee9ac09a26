// The main window's state and operations. Components draw it and call its
// operations; nothing here touches the DOM except through the few element
// arguments the drop rules need.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { currentPlatform, isInShell, joinPath, trashName } from '../../lib/api/env.js';
import { toAppError } from '../../lib/api/call.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { expectedFile, outputName, paneModel, screenshotsOffered } from '../../lib/viewmodel/index.js';
import * as projectOps from './projectOps.js';
import * as recordingOps from './recordingOps.js';
import * as searchOps from './searchOps.js';
import * as recordingRules from './recordingRules.js';
import * as dropOps from './dropOps.js';
import { subscribeAll } from './events.js';
import * as docOps from './docOps.js';
import * as shareOps from './shareOps.js';
import { documentWord, isTooLarge, tooLargeToShow } from './tooLarge.js';
import { setZoom, stepMatch, storedZoom, zoomBy } from './zoom.js';

/** @typedef {import('../../lib/api/bindings.gen.js').RecordingEntry} RecordingEntry */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingStatus} RecordingStatus */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingType} RecordingType */
/** @typedef {import('../../lib/api/bindings.gen.js').Settings} Settings */
/**
 * The pipeline's report on one recording's job.
 * @typedef {{ project: string, folder: string, stage: import('../../lib/api/bindings.gen.js').PipelineStage,
 *   chunk: { index: number, total: number } | null, output: string | null,
 *   errorCode: string | null, errorMessage: string | null }} PipelineStatus
 */
/** @typedef {{ mic: number, system?: number | null }} RecordingLevel */
/** @typedef {import('../../lib/api/bindings.gen.js').SearchResults} SearchResults */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingDoc} RecordingDoc */
/** @typedef {import('../../lib/api/bindings.gen.js').ImportCandidate} ImportCandidate */
/**
 * The banner's error; `about` names the recording it is about (project "/"
 * folder, and "/" view for one of its documents), when it is about one.
 * @typedef {{ code: string, message: string, about?: string }} ShownError
 */
/**
 * The document the viewer draws; `tooLarge` when the core would not read it
 * for its size, so that the pane offers its folder, and `path` then where it
 * is, which the user needs to open it elsewhere.
 * @typedef {{ key: string, view: string, status: 'loading' | 'ready' | 'missing' | 'error', doc: RecordingDoc | null, file: string | null, message: string | null, tooLarge?: boolean, path?: string | null }} DocSlot
 */
/**
 * What the confirmation dialog shows.
 * @typedef {{
 *   title: string, body: string[], subject?: { name: string, detail?: string },
 *   list?: { label: string, items: string[] }, path?: string,
 *   input?: string, inputLabel?: string,
 *   select?: { label: string, items: { value: string, label: string }[], value: string },
 *   ok: string, danger?: boolean, noCancel?: boolean,
 *   onOk?: (value: string) => unknown
 * }} DialogSpec
 */
/**
 * The import sheet: a new one gets a new id, so its fields are preset once.
 * @typedef {{ id: number, project: string, kind: RecordingType, language: string, rows: import('./dropOps.js').ImportRow[] }} ImportSheet
 */
/**
 * The screenshot list of one recording (key: project "/" folder).
 * @typedef {{ key: string, status: 'loading' | 'ready' | 'error', items: import('../../lib/api/bindings.gen.js').ScreenshotEntry[] }} ShotSlot
 */

const clockMs = 1000;

export const idleStatus = () =>
  /** @type {RecordingStatus} */ ({ recording: false, project: null, kind: null, dir: null, elapsedMs: 0, capture: null });

export class MainStore {
  loading = $state(true);
  /** @type {string[]} */ projects = $state([]);
  /** @type {string[]} */ archivedProjects = $state([]);
  /** @type {string | null} */ activeProject = $state(null);
  /** @type {RecordingEntry[]} */ recordings = $state.raw([]);
  recordingsLoading = $state(false);
  /** @type {Settings | null} */ settings = $state.raw(null);
  /** @type {RecordingStatus} */ status = $state.raw(idleStatus());
  receivedAt = $state(Date.now());
  now = $state(Date.now());
  /** @type {'start' | 'stop' | null} */ pending = $state(null);
  /** When this page last saw a recording start (Date.now()), or null. */
  /** @type {number | null} */ startedAt = null;
  /** @type {ShownError | null} */ error = $state(null);
  /** @type {PipelineStatus | null} */ pipeline = $state.raw(null);
  /** @type {Set<string>} */ retrying = $state(new Set());
  /** When each job (jobKey) was last sent again by Retry (Date.now()). */
  /** @type {Map<string, number>} */ triedAt = $state.raw(new Map());
  /** @type {string | null} */ selected = $state(null);
  /** @type {'output' | 'transcript'} */ view = $state('output');
  /** @type {DocSlot | null} */ doc = $state.raw(null);
  /** @type {'content' | 'path' | null} */ copied = $state(null);
  /** @type {RecordingType} */ kind = $state('meeting');
  /** @type {number[]} */ levels = $state.raw([]);
  discardArmed = $state(false);
  /** @type {DialogSpec | null} */ dialog = $state(null);
  addingProject = $state(false);
  settingsOpen = $state(false);
  showShots = $state(false);
  zoom = $state(storedZoom());
  /** @type {ShotSlot | null} */ shots = $state.raw(null);
  capturing = $state(false);
  sharing = $state(false);
  /** @type {import('./shareOps.js').ShareDialog | null} */ shareDialog = $state.raw(null);
  /** @type {ImportSheet | null} */ importSheet = $state(null);
  importing = $state(false);
  dragging = $state(false);
  /** @type {string | null} */ dropTarget = $state(null);
  archivedOpen = $state(false);
  showArchived = $state(false);
  query = $state('');
  /** @type {'idle' | 'searching' | 'ready' | 'error'} */ searchStatus = $state('idle');
  /** @type {SearchResults | null} */ results = $state.raw(null);
  /** @type {RecordingType[]} */ searchKinds = $state([]);
  /** @type {string | null} */ searchProject = $state(null);
  searchArchivedOnly = $state(false);
  matchCount = $state(0);
  matchIndex = $state(0);
  /** Whether the screenshot controls show (`screenshotsOffered`). */
  canScreenshot = $state(false);
  /** Set by the new-project form's owner to move the focus there. */
  addFormFocus = $state(0);

  model = $derived(paneModel(this));
  staged = $derived(this.status.recording && this.status.project !== null && this.status.project === this.activeProject);
  elsewhere = $derived(this.status.recording && this.status.project !== this.activeProject);
  selectedEntry = $derived(this.recordings.find((entry) => entry.folder === this.selected));
  activeProjects = $derived(this.projects.filter((name) => !this.archivedProjects.includes(name)));
  projectArchived = $derived(this.activeProject !== null && this.archivedProjects.includes(this.activeProject));
  liveRecordings = $derived(this.recordings.filter((entry) => !entry.archived));
  archivedRecordings = $derived(this.recordings.filter((entry) => entry.archived));
  searchActive = $derived(this.query.trim() !== '');
  matchTerms = $derived(this.searchActive ? (this.results?.terms ?? null) : null);
  liveShots = $derived(
    this.staged ? (this.recordings.find((entry) => entry.folder === this.status.dir)?.screenshots ?? 0) : 0,
  );

  // Lists and records from the core are replaced whole, never changed in
  // place, so they are kept raw: no proxy per entry of a long list.

  // Kept outside the reactive state: bookkeeping the components never draw.
  gone = false;
  generations = { lists: 0, recordings: 0, doc: 0, shots: 0, search: 0, permissions: 0 };
  /** @type {ReturnType<typeof setTimeout> | null} */ searchTimer = null;
  /** @type {{ project: string, folder: string } | null} */ pendingSelection = null;
  /** @type {ReturnType<typeof setTimeout> | null} */ discardTimer = null;
  /** @type {ReturnType<typeof setTimeout> | null} */ copyTimer = null;
  /** @type {Promise<boolean> | null} */ savingLast = null;
  /** @type {(() => void)[]} */ unsubscribers = [];
  /** @type {import('../../lib/api/bindings.gen.js').Language[] | null} */ languageList = null;
  /** @type {ReturnType<typeof setInterval> | null} */ clock = null;

  platform = currentPlatform();
  inShell = isInShell();
  trash = trashName(this.platform);

  // --- Start and end of the page ---

  async init() {
    const subscribed = subscribeAll(this);
    this.clock = setInterval(() => {
      this.now = Date.now();
    }, clockMs);
    await subscribed;
    if (this.gone) return;
    await Promise.all([this.fetchSettings(true), this.fetchCanScreenshot()]);
    try {
      const status = await answerOf(bindings.recordingStatus());
      if (!this.gone) this.applyStatus(status);
    } catch (thrown) {
      this.fail(thrown);
    }
    await this.refreshLists();
    await this.takeImportOffers();
  }

  dispose() {
    this.gone = true;
    for (const stop of this.unsubscribers.splice(0)) stop();
    if (this.clock !== null) clearInterval(this.clock);
    this.clock = null;
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = null;
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = null;
    this.copied = null;
    this.disarmDiscard();
    toast.clear();
  }

  async refocus() {
    if (this.gone) return;
    this.fetchCanScreenshot();
    await this.fetchSettings(false);
    await this.refreshLists();
    if (this.searchActive) await this.runSearch();
    await this.takeImportOffers();
  }

  /** @param {boolean} loud whether a failure shows in the banner */
  async fetchSettings(loud) {
    try {
      const settings = await answerOf(bindings.getSettings());
      if (this.gone) return;
      this.settings = settings;
      if (loud) this.kind = settings.lastType;
    } catch (thrown) {
      if (loud) this.fail(thrown);
    }
  }

  // The screenshot controls follow the screen permission. The desktop may
  // store an answer at any time (a question answered in another window, a
  // first screenshot), so it is read again at every focus, recording start
  // and screenshot; the newest answer wins.
  async fetchCanScreenshot() {
    const generation = ++this.generations.permissions;
    let offered = false;
    try {
      offered = screenshotsOffered(await answerOf(bindings.permissionsStatus()));
    } catch {
      offered = false;
    }
    if (!this.gone && generation === this.generations.permissions) this.canScreenshot = offered;
  }

  /**
   * @param {unknown} thrown
   * @param {string} [about] the recording (and document) the error is about
   */
  fail(thrown, about) {
    if (this.gone) return;
    const error = toAppError(thrown);
    this.error = about === undefined ? error : { ...error, about };
  }

  // A banner about one recording, or one of its documents, would speak of
  // "the summary" over another: it goes once the pane shows something else.
  dropErrorAboutOther() {
    const about = this.error?.about;
    if (about === undefined) return;
    const shown = `${this.activeProject}/${this.selected}/${this.view}`;
    if (shown !== about && !shown.startsWith(`${about}/`)) this.error = null;
  }

  dismissError() {
    this.error = null;
  }

  // Errors of system-audio capture stay until the recorder stops.
  clearErrorUnlessSystemAudio() {
    if (this.error && !this.error.code.startsWith('system_audio_')) this.error = null;
  }

  // --- Project lists and the open project ---

  async refreshLists() {
    const generation = ++this.generations.lists;
    const [projects, archived] = await Promise.allSettled([answerOf(bindings.listProjects()), answerOf(bindings.archivedProjects())]);
    if (this.gone || generation !== this.generations.lists) return;
    // A failed project list keeps the last good lists: emptying the sidebar
    // would close the open project over a passing failure.
    if (projects.status === 'rejected') {
      this.fail(projects.reason);
      this.loading = false;
      return;
    }
    this.projects = projects.value;
    this.archivedProjects = archived.status === 'fulfilled' ? archived.value : [];
    this.loading = false;
    if (this.activeProject !== null && !this.projects.includes(this.activeProject)) this.switchProject(null);
    if (this.activeProject === null) {
      if (this.projects.length === 0) return;
      const last = this.settings?.lastProject;
      const first = this.projects.find((name) => !this.archivedProjects.includes(name)) ?? this.projects[0];
      await this.selectProject(last && this.projects.includes(last) ? last : first);
    } else {
      await this.loadRecordings();
    }
  }

  /** @param {string | null} name */
  switchProject(name) {
    if (name === this.activeProject) return;
    this.activeProject = name;
    this.showArchived = false;
    this.selected = null;
    this.recordings = [];
    this.doc = null;
    this.showShots = false;
    this.shots = null;
    this.generations.doc += 1;
    this.clearCopyMark();
    this.dropErrorAboutOther();
  }

  clearCopyMark() {
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = null;
    this.copied = null;
  }

  /** @param {string} name */
  async selectProject(name) {
    if (this.gone) return;
    this.switchProject(name);
    this.recordingsLoading = true;
    this.view = 'output';
    await this.loadRecordings();
    if (this.gone || this.activeProject !== name || this.selected !== null) return;
    const first = this.recordings[0];
    if (first) this.selectRecording(first.folder);
  }

  async loadRecordings() {
    const project = this.activeProject;
    if (project === null) return;
    const generation = ++this.generations.recordings;
    const current = () => !this.gone && this.activeProject === project && generation === this.generations.recordings;
    try {
      const list = await answerOf(bindings.listRecordings(project));
      if (!current()) return;
      this.recordings = list;
      this.tryPendingSelection();
    } catch (thrown) {
      if (!current()) return;
      this.recordings = [];
      this.fail(thrown);
    }
    if (current()) this.recordingsLoading = false;
  }

  tryPendingSelection() {
    const wanted = this.pendingSelection;
    if (!wanted || this.gone || wanted.project !== this.activeProject) return;
    if (!this.recordings.some((entry) => entry.folder === wanted.folder)) return;
    this.pendingSelection = null;
    if (this.selected !== wanted.folder) this.selectRecording(wanted.folder);
  }

  /** @param {string} folder */
  selectRecording(folder) {
    this.selected = folder;
    this.view = 'output';
    this.showShots = false;
    this.shots = null;
    this.loadDocument();
  }

  /** @param {string | null | undefined} folder the selection to make, or none */
  selectOrClear(folder) {
    if (folder) this.selectRecording(folder);
    else {
      this.selected = null;
      this.doc = null;
      this.generations.doc += 1;
      this.dropErrorAboutOther();
    }
  }

  // The document slot the viewer draws.
  async loadDocument() {
    const generation = ++this.generations.doc;
    this.clearCopyMark();
    this.dropErrorAboutOther();
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null) {
      this.doc = null;
      return;
    }
    this.matchCount = 0;
    this.matchIndex = 0;
    const view = this.view;
    const key = `${project}/${folder}/${view}`;
    this.doc = { key, view, status: 'loading', doc: null, file: null, message: null };
    try {
      const doc = await answerOf(bindings.readRecordingFile(project, folder, view));
      if (this.gone || generation !== this.generations.doc) return;
      this.doc = { key, view, status: 'ready', doc, file: doc.file, message: null };
    } catch (thrown) {
      if (this.gone || generation !== this.generations.doc) return;
      const error = toAppError(thrown);
      const status = error.code === 'document_not_found' ? 'missing' : 'error';
      const tooLarge = isTooLarge(error);
      /** @type {string | null} */
      let file = null;
      /** @type {string | null} */
      let path = null;
      if (tooLarge) {
        const entry = this.recordings.find((e) => e.folder === folder);
        error.message = tooLargeToShow(documentWord(view, entry ? outputName(entry) : undefined));
        file = entry ? (expectedFile(entry, view) ?? null) : null;
        if (entry && file) path = joinPath(entry.path, file, this.platform);
      }
      this.doc = { key, view, status, doc: null, file, message: error.message, tooLarge, path };
      if (status === 'error') this.fail(error, key);
    }
  }

  /** @param {string} project */
  isRecordingIn(project) {
    return this.status.recording && this.status.project === project;
  }

  // --- Operations of the sidebar, the dock and stage, the column, drops ---

  /** @param {string} name */ createProject = (name) => projectOps.createProject(this, name);
  /** @param {string} name */ askRename = (name) => projectOps.askRename(this, name);
  /** @param {string} name */ askDelete = (name) => projectOps.askDelete(this, name);
  /** @param {string} name @param {boolean} archived @param {boolean} [undoable] */
  setProjectArchived = (name, archived, undoable = true) => projectOps.setProjectArchived(this, name, archived, undoable);
  /** @param {string} name */ reveal = (name) => projectOps.reveal(this, name);
  /** @param {string} name */ revealTemplates = (name) => projectOps.revealTemplates(this, name);
  /** @param {string | null} [tab] */ openSettings = (tab) => projectOps.openSettings(this, tab ?? null);
  /** @param {string} id */ menuCommand = (id) => projectOps.menuCommand(this, id);

  /** @param {RecordingStatus} status */ applyStatus = (status) => recordingOps.applyStatus(this, status);
  toggleRecording = () => recordingOps.toggleRecording(this);
  /** @param {RecordingType} kind */ pickKind = (kind) => recordingOps.pickKind(this, kind);
  discard = () => recordingOps.discard(this);
  disarmDiscard = () => recordingOps.disarmDiscard(this);
  takeScreenshot = () => recordingOps.takeScreenshot(this);
  /** @param {string} action */ onMenuAction = (action) => recordingOps.onMenuAction(this, action);

  /** @param {string} text */ setQuery = (text) => searchOps.setQuery(this, text);
  runSearch = () => searchOps.runSearch(this);
  clearSearch = () => searchOps.clearSearch(this);
  /** @param {RecordingType} kind */ toggleSearchKind = (kind) => searchOps.toggleSearchKind(this, kind);
  toggleSearchProject = () => searchOps.toggleSearchProject(this);
  toggleSearchArchived = () => searchOps.toggleSearchArchived(this);
  /** @param {import('../../lib/api/bindings.gen.js').SearchHit} hit */ isOpenResult = (hit) => searchOps.isOpenResult(this, hit);
  /** @param {import('../../lib/api/bindings.gen.js').SearchHit} hit */ openResult = (hit) => searchOps.openResult(this, hit);
  /** @param {string} folder @param {boolean} archived @param {boolean} [undoable] */
  setRecordingArchived = (folder, archived, undoable = true) => recordingRules.setRecordingArchived(this, folder, archived, undoable);
  /** @param {string} folder */ askDeleteRecording = (folder) => recordingRules.askDeleteRecording(this, folder);
  toggleSelectedArchived = () => recordingRules.toggleSelectedArchived(this);

  /** @param {dropOps.DropEvent} event */ onDragDrop = (event) => dropOps.onDragDrop(this, event);
  /** @param {string | null} project */ chooseImport = (project) => dropOps.chooseImport(this, project);
  /** @param {string[]} paths @param {string | null} project */ openImport = (paths, project) => dropOps.openImport(this, paths, project);
  takeImportOffers = () => dropOps.takeImportOffers(this);
  /** @param {Parameters<typeof dropOps.confirmImport>[1]} values */ confirmImport = (values) => dropOps.confirmImport(this, values);
  closeImport = () => dropOps.closeImport(this);

  /** @param {'output' | 'transcript'} view */ toggleView = (view) => docOps.toggleView(this, view);
  openShots = () => docOps.openShots(this);
  /** @param {'content' | 'path'} kind */ copy = (kind) => docOps.copy(this, kind);
  revealRecording = () => docOps.revealRecording(this);
  /** @param {string} project @param {string} folder */ retry = (project, folder) => docOps.retry(this, project, folder);
  /** @param {string} folder */ askRetranscribe = (folder) => docOps.askRetranscribe(this, folder);
  /** @param {string} folder @param {RecordingType} kind */ askRewrite = (folder, kind) => docOps.askRewrite(this, folder, kind);
  loadLanguages = () => docOps.loadLanguages(this);
  languageItems = () => docOps.languageItems(this);
  /** @param {number} count */ setMatches = (count) => docOps.setMatches(this, count);
  /** @param {number} direction */ stepMatch = (direction) => stepMatch(this, direction);
  /** @param {number} direction */ zoomBy = (direction) => zoomBy(this, direction);
  /** @param {number} factor */ setZoom = (factor) => setZoom(this, factor);

  canShare = () => shareOps.canShare(this);
  share = () => shareOps.share(this);
  /** @param {import('./shareOps.js').ShareAction} action */ openShareDialog = (action) => shareOps.openShareDialog(this, action);
  closeShareDialog = () => shareOps.closeShareDialog(this);
  /** @param {import('../../lib/api/bindings.gen.js').ShareOptions} options */ confirmShare = (options) => shareOps.confirmShare(this, options);

  openAddForm() {
    this.addingProject = true;
    this.addFormFocus += 1;
  }
}
