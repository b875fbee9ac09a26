// The popup menus of the main window: a project's, the footer's and a
// recording row's.
import { isBusy } from './recordingRules.js';
import { isInbox } from './projectOps.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {{ id: string, label: string, disabled?: boolean, accelerator?: string, separatorBefore?: boolean, danger?: boolean, action: () => void }} MenuItem */

const revealWords = {
  macos: ['Show in Finder', 'Show Templates in Finder'],
  windows: ['Show in Explorer', 'Show Templates in Explorer'],
  linux: ['Open Folder', 'Open Templates Folder'],
};

/** @param {string} platform */
export const revealLabels = (platform) => revealWords[platform] ?? revealWords.linux;

/** @param {MainStore} store @param {string} name @returns {MenuItem[]} */
export function projectMenuItems(store, name) {
  const [reveal, templates] = revealLabels(store.platform);
  const archived = store.archivedProjects.includes(name);
  /** @type {MenuItem[]} */
  const items = [
    { id: 'import', label: 'Import Audio…', action: () => store.chooseImport(name) },
    { id: 'rename', label: 'Rename…', separatorBefore: true, action: () => store.askRename(name) },
    { id: 'reveal', label: reveal, action: () => store.reveal(name) },
    { id: 'templates', label: templates, action: () => store.revealTemplates(name) },
  ];
  if (archived) items.push({ id: 'unarchive', label: 'Unarchive Project', separatorBefore: true, action: () => store.setProjectArchived(name, false) });
  else if (!isInbox(name)) items.push({ id: 'archive', label: 'Archive Project', separatorBefore: true, action: () => store.setProjectArchived(name, true) });
  items.push({ id: 'delete', label: 'Delete Project…', danger: true, separatorBefore: true, action: () => store.askDelete(name) });
  return items;
}

/** @param {MainStore} store @returns {MenuItem[]} */
export function footerMenuItems(store) {
  return [
    { id: 'settings', label: 'Settings…', accelerator: 'CmdOrCtrl+,', action: () => store.openSettings(null) },
    { id: 'welcome', label: 'Welcome to Tolvarin…', action: () => store.menuCommand('welcome') },
    { id: 'check-updates', label: 'Check for Updates…', action: () => store.menuCommand('check-updates') },
    {
      id: 'quit-app',
      label: store.platform === 'macos' ? 'Quit Tolvarin' : 'Quit',
      accelerator: 'CmdOrCtrl+Q',
      separatorBefore: true,
      action: () => store.menuCommand('quit-app'),
    },
  ];
}

/** @param {MainStore} store @param {import('../../lib/api/bindings.gen.js').RecordingEntry} entry @returns {MenuItem[]} */
export function recordingMenuItems(store, entry) {
  const busy = isBusy(store, entry);
  return [
    entry.archived
      ? { id: 'unarchive', label: 'Unarchive', action: () => store.setRecordingArchived(entry.folder, false) }
      : { id: 'archive', label: 'Archive', disabled: busy, action: () => store.setRecordingArchived(entry.folder, true) },
    { id: 'delete', label: 'Delete Recording…', danger: true, separatorBefore: true, disabled: busy, action: () => store.askDeleteRecording(entry.folder) },
  ];
}
