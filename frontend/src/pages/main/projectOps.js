// What the sidebar does to projects: create, rename, delete, archive,
// reveal, and the footer menu's commands.
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { joinPath } from '../../lib/api/env.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { plural, projectContents } from '../../lib/viewmodel/index.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */

const undoMs = 6000;

/** @param {string} name */
export const isInbox = (name) => name.toLowerCase() === 'inbox';

/**
 * Whether the project may be changed now; shows why not.
 * @param {MainStore} store
 * @param {string} name
 * @param {'rename' | 'delete' | 'archive'} verb
 */
async function activityAllows(store, name, verb) {
  let activity;
  try {
    activity = await answerOf(bindings.projectActivity(name));
  } catch {
    activity = store.isRecordingIn(name) ? 'recording' : 'idle';
  }
  if (store.gone) return false;
  if (activity === 'recording') {
    store.dialog = {
      title: 'Project is recording',
      body: [`Stop the recording first, then ${verb} the project.`],
      subject: { name },
      ok: 'OK',
      noCancel: true,
    };
    return false;
  }
  if (activity === 'processing') {
    store.dialog = {
      title: 'Project is being processed',
      body: [`A recording in this project is still being transcribed or written up. You can ${verb} the project when it's done.`],
      subject: { name },
      ok: 'OK',
      noCancel: true,
    };
    return false;
  }
  return true;
}

/**
 * @param {MainStore} store
 * @param {string[]} list
 * @param {string | null} open the project to open, when it is listed
 */
async function takeProjectList(store, list, open) {
  if (store.gone) return;
  store.projects = list;
  if (open !== null && list.includes(open)) {
    if (store.activeProject !== open) await store.selectProject(open);
    else await store.refreshLists();
  } else {
    await store.refreshLists();
  }
}

/** @param {MainStore} store @param {string} name */
export async function createProject(store, name) {
  const list = await answerOf(bindings.createProject(name));
  if (store.gone) return;
  store.addingProject = false;
  toast.show(`Created “${name}”`);
  await takeProjectList(store, list, name);
}

/** @param {MainStore} store @param {string} name */
export async function askRename(store, name) {
  if (!(await activityAllows(store, name, 'rename'))) return;
  store.dialog = {
    title: 'Rename project',
    body: ['The project folder is renamed too. Recordings stay in it.'],
    subject: { name },
    input: name,
    inputLabel: 'Project name',
    ok: 'Rename',
    onOk: async (to) => {
      if (to === name) return;
      const wasOpen = store.activeProject === name;
      const list = await answerOf(bindings.renameProject(name, to));
      if (store.gone) return;
      toast.show(`Renamed to “${to}”`);
      await takeProjectList(store, list, wasOpen ? to : store.activeProject);
    },
  };
}

/** @param {MainStore} store @param {string} name */
export async function askDelete(store, name) {
  if (!(await activityAllows(store, name, 'delete'))) return;
  /** @type {import('../../lib/api/bindings.gen.js').RecordingEntry[] | null} */
  let entries = null;
  if (store.activeProject === name && !store.recordingsLoading) entries = store.recordings;
  else {
    try {
      entries = await answerOf(bindings.listRecordings(name));
    } catch {
      entries = null;
    }
  }
  if (store.gone) return;
  const trash = store.trash;
  store.dialog = {
    title: 'Delete project?',
    body: [`The project folder moves to the ${trash}. You can restore it from there.`],
    subject: {
      name,
      detail: entries === null ? undefined : entries.length === 0 ? 'No recordings' : plural(entries.length, 'recording'),
    },
    list: entries === null ? undefined : { label: `Moves to the ${trash}`, items: projectContents(entries) },
    path: store.settings ? joinPath(store.settings.root, name, store.platform) : undefined,
    ok: `Move to ${trash}`,
    danger: true,
    onOk: async () => {
      const list = await answerOf(bindings.trashProject(name));
      if (store.gone) return;
      if (store.activeProject === name) store.switchProject(null);
      toast.show(`Moved “${name}” to the ${trash}`);
      await takeProjectList(store, list, null);
    },
  };
}

/**
 * @param {MainStore} store
 * @param {string} name
 * @param {boolean} archived
 * @param {boolean} undoable
 */
export async function setProjectArchived(store, name, archived, undoable) {
  if (archived && isInbox(name)) return;
  if (archived && !(await activityAllows(store, name, 'archive'))) return;
  let list;
  try {
    list = await answerOf(bindings.setProjectArchived(name, archived));
  } catch (thrown) {
    store.fail(thrown);
    return;
  }
  if (store.gone) return;
  store.archivedProjects = list;
  store.fetchSettings(false);
  if (archived && store.activeProject === name) {
    const next = store.projects.find((project) => !list.includes(project));
    if (next !== undefined) await store.selectProject(next);
  }
  if (store.searchActive) store.runSearch();
  const undo = async () => {
    await setProjectArchived(store, name, !archived, false);
    if (archived && !store.gone && store.activeProject !== name && store.projects.includes(name)) await store.selectProject(name);
  };
  toast.show(archived ? `Archived “${name}”` : `Unarchived “${name}”`, undoMs, undoable ? { label: 'Undo', run: undo } : null);
}

/**
 * Runs a command whose only answer that matters is a failure, which shows
 * in the banner.
 * @param {MainStore} store
 * @param {() => Promise<unknown>} command
 */
async function reporting(store, command) {
  try {
    await command();
  } catch (thrown) {
    store.fail(thrown);
  }
}

/** @param {MainStore} store @param {string} name */
export const reveal = (store, name) => reporting(store, () => answerOf(bindings.revealProject(name)));

/** @param {MainStore} store @param {string} name */
export const revealTemplates = (store, name) => reporting(store, () => answerOf(bindings.revealTemplates(name)));

/** @param {MainStore} store @param {string | null} tab */
export const openSettings = (store, tab) => reporting(store, () => answerOf(bindings.openSettings(tab)));

/** @param {MainStore} store @param {string} id */
export const menuCommand = (store, id) => reporting(store, () => answerOf(bindings.menuCommand(id)));
