// Searching the whole library from the main window.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').SearchHit} SearchHit */
/** @typedef {import('../../lib/api/bindings.gen.js').RecordingType} RecordingType */

export const searchDelayMs = 150;
export const searchLimit = 100;

/** @param {MainStore} store */
function cancelTimer(store) {
  if (store.searchTimer !== null) clearTimeout(store.searchTimer);
  store.searchTimer = null;
}

/** @param {MainStore} store @param {string} text */
export function setQuery(store, text) {
  store.query = text;
  cancelTimer(store);
  if (text.trim() === '') {
    store.generations.search += 1;
    store.results = null;
    store.searchStatus = 'idle';
    return;
  }
  store.searchStatus = 'searching';
  store.searchTimer = setTimeout(() => runSearch(store), searchDelayMs);
}

/** @param {MainStore} store */
export async function runSearch(store) {
  cancelTimer(store);
  if (store.query.trim() === '') return;
  const generation = ++store.generations.search;
  store.searchStatus = 'searching';
  try {
    const results = await answerOf(bindings.search({
      query: store.query,
      kinds: [...store.searchKinds],
      project: store.searchProject,
      archivedOnly: store.searchArchivedOnly,
      limit: searchLimit,
    }));
    if (store.gone || generation !== store.generations.search) return;
    store.results = results;
    store.searchStatus = 'ready';
  } catch (thrown) {
    if (store.gone || generation !== store.generations.search) return;
    store.searchStatus = 'error';
    store.fail(thrown);
  }
}

/** @param {MainStore} store */
export function clearSearch(store) {
  setQuery(store, '');
  store.matchCount = 0;
  store.matchIndex = 0;
}

/** @param {MainStore} store @param {RecordingType} kind */
export function toggleSearchKind(store, kind) {
  store.searchKinds = store.searchKinds.includes(kind) ? store.searchKinds.filter((k) => k !== kind) : [...store.searchKinds, kind];
  runSearch(store);
}

/** @param {MainStore} store */
export function toggleSearchProject(store) {
  store.searchProject = store.searchProject === null ? store.activeProject : null;
  runSearch(store);
}

/** @param {MainStore} store */
export function toggleSearchArchived(store) {
  store.searchArchivedOnly = !store.searchArchivedOnly;
  runSearch(store);
}

/** @param {MainStore} store @param {SearchHit} hit */
export function isOpenResult(store, hit) {
  return store.activeProject === hit.project && store.selected === hit.folder;
}

/** @param {MainStore} store @param {SearchHit} hit */
export async function openResult(store, hit) {
  if (store.activeProject !== hit.project) {
    store.switchProject(hit.project);
    store.recordingsLoading = true;
    store.view = 'output';
    await store.loadRecordings();
    if (store.gone || store.activeProject !== hit.project) return;
  }
  if (hit.archived) store.showArchived = true;
  if (store.archivedProjects.includes(hit.project)) store.archivedOpen = true;
  store.selected = hit.folder;
  store.view = hit.field === 'transcript' ? 'transcript' : 'output';
  store.showShots = false;
  store.shots = null;
  store.matchIndex = 0;
  store.loadDocument();
}
