// The popup menus of the main window: a project's, the footer's and a
// recording row's.
import { isBusy } from './recordingRules.js';
import { isInbox } from './projectOps.js';
import { canShare } from './shareOps.js';
import { copyablePath } from './docOps.js';
import { kindLabel } from '../../lib/viewmodel/index.js';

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
    // Linux has no menu bar: this menu is the only way to these items.
    { id: 'about', label: 'About Tolvarin', action: () => store.menuCommand('about') },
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

/** A row's menu in the recordings column.
 * @param {MainStore} store @param {import('../../lib/api/bindings.gen.js').RecordingEntry} entry @returns {MenuItem[]} */
export function rowMenuItems(store, entry) {
  const busy = isBusy(store, entry);
  return [
    entry.archived
      ? { id: 'unarchive', label: 'Unarchive', action: () => store.setRecordingArchived(entry.folder, false) }
      : { id: 'archive', label: 'Archive', disabled: busy, action: () => store.setRecordingArchived(entry.folder, true) },
    { id: 'delete', label: 'Delete Recording…', danger: true, separatorBefore: true, disabled: busy, action: () => store.askDeleteRecording(entry.folder) },
  ];
}

const kinds = /** @type {const} */ (['meeting', 'brainstorm', 'prompt']);

/**
 * The viewer's more-menu for the selected recording.
 * @param {MainStore} store
 * @param {import('../../lib/api/bindings.gen.js').RecordingEntry} entry
 * @param {{ file: string }} toolbar
 * @returns {MenuItem[]}
 */
export function recordingMenuItems(store, entry, toolbar) {
  const busy = isBusy(store, entry);
  const processing = entry.stage === 'transcribing' || entry.stage === 'transforming';
  const noShare = !canShare(store) || store.sharing;
  const mac = store.platform === 'macos';
  const hasAudio = (entry.audioBytes ?? 0) > 0;
  /** @type {MenuItem[]} */
  // A document too large to draw, and so to copy, still has its path: what
  // the user needs to open it in another app.
  const items = [{ id: 'copy-path', label: `Copy Path of ${toolbar.file}`, disabled: copyablePath(store) === null, action: () => store.copy('path') }];
  // Linux and Windows have no share sheet to offer: mail and a saved file.
  if (mac) items.push({ id: 'share-options', label: 'Share Options…', separatorBefore: true, disabled: noShare, action: () => store.openShareDialog('share') });
  items.push(
    { id: 'email', label: 'Email…', separatorBefore: !mac, disabled: noShare, action: () => store.openShareDialog('email') },
    { id: 'export', label: 'Export…', disabled: noShare, action: () => store.openShareDialog('export') },
    { id: 'retranscribe', label: 'Transcribe Again…', separatorBefore: true, disabled: processing || !hasAudio, action: () => store.askRetranscribe(entry.folder) },
  );
  for (const kind of kinds) {
    if (kind === entry.kind) continue;
    items.push({
      id: `rewrite-${kind}`,
      label: `Write Again as ${kindLabel(kind)}…`,
      disabled: processing || (!entry.hasTranscript && !hasAudio),
      action: () => store.askRewrite(entry.folder, kind),
    });
  }
  items.push(
    entry.archived
      ? { id: 'unarchive', label: 'Unarchive', accelerator: 'CmdOrCtrl+E', separatorBefore: true, action: () => store.toggleSelectedArchived() }
      : { id: 'archive', label: 'Archive', accelerator: 'CmdOrCtrl+E', separatorBefore: true, disabled: busy, action: () => store.toggleSelectedArchived() },
    { id: 'reveal', label: revealLabels(store.platform)[0], action: () => store.revealRecording() },
    { id: 'delete', label: 'Delete Recording…', danger: true, disabled: processing, action: () => store.askDeleteRecording(entry.folder) },
  );
  return items;
}
