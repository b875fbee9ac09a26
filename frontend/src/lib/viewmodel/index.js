// Pure functions that turn what the core sends into what the pages show.
export { clockTime, durationOrDash, folderDate, folderDateShort, formatDuration, formatSize, plural } from './format.js';
export {
  docKey,
  expectedFile,
  isMicOnly,
  jobKey,
  kindLabel,
  outputName,
  progressLabel,
  projectContents,
  pushLevel,
  recordingChips,
  recordingProgress,
  recordingTitle,
  withScreenshotRoot,
} from './recordings.js';
export { paneModel, toolbarModel } from './pane.js';
export { screenshotsOffered } from './permissions.js';
