// The core's reports the main window follows, each handed to the store.
import {
  listenAppError,
  listenImportOffer,
  listenMenuAction,
  listenPipelineStatus,
  listenRecordingLevel,
  listenRecordingStatus,
  listenScreenshotTaken,
  listenSettingsOpen,
} from '../../lib/api/events.js';
import * as recordingOps from './recordingOps.js';

/**
 * Subscribes the store to its eight events. A subscription that completes
 * after the page went away is ended at once instead of kept.
 * @param {import('./MainStore.svelte.js').MainStore} store
 */
export async function subscribeAll(store) {
  const subscriptions = [
    listenRecordingStatus((status) => recordingOps.onRecordingStatus(store, status)),
    listenAppError((error) => store.fail(error)),
    listenPipelineStatus((event) => recordingOps.onPipelineStatus(store, event)),
    listenRecordingLevel((level) => recordingOps.onRecordingLevel(store, level)),
    listenMenuAction((action) => store.onMenuAction(action)),
    listenSettingsOpen((open) => {
      if (!store.gone) store.settingsOpen = open === true;
    }),
    listenScreenshotTaken((shot) => recordingOps.onScreenshotTaken(store, shot)),
    listenImportOffer(() => store.takeImportOffers()),
  ];
  await Promise.all(
    subscriptions.map((pending) =>
      Promise.resolve(pending).then(
        (stop) => {
          if (store.gone) stop();
          else store.unsubscribers.push(stop);
        },
        (thrown) => store.fail(thrown),
      ),
    ),
  );
}
