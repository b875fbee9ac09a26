import { toAppError } from './call.js';
import { listen } from './platform.js';

export const settingsTabs = Object.freeze(['general', 'models', 'import', 'shortcuts', 'network', 'about']);

// The old name of the models tab still arrives from links and menus.
export function normalizeSettingsTab(text) {
  const tab = text === 'keys' ? 'models' : text;
  return settingsTabs.includes(tab) ? tab : undefined;
}

// Resolves to the function that stops the subscription.
export function listenEvent(event, callback) {
  return listen(event, (payload) => callback(payload));
}

const pass = (event) => (callback) => listenEvent(event, callback);
const bare = (event) => (callback) => listenEvent(event, () => callback());

export const listenRecordingStatus = pass('recording-status');
export const listenAppError = (callback) => listenEvent('app-error', (payload) => callback(toAppError(payload)));
export const listenPipelineStatus = pass('pipeline-status');
export const listenRecordingLevel = pass('recording-level');
export const listenWhisperDownload = pass('whisper-download');
export const listenWriterDownload = pass('writer-download');
export const listenQuickPopupOpen = bare('quick-popup-open');
export const listenMenuAction = pass('menu-action');
export const listenSettingsOpen = pass('settings-open');
export const listenScreenshotTaken = pass('screenshot-taken');
export const listenSnipOpen = pass('snip-open');
export const listenUpdateStatus = pass('update-status');
export const listenImportOffer = bare('import-offer');
export const listenSettingsTab = (callback) =>
  listenEvent('settings-tab', (payload) => {
    const tab = normalizeSettingsTab(payload);
    if (tab !== undefined) callback(tab);
  });
