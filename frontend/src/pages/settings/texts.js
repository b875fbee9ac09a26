// The words of the settings window that depend on this desktop, in one place.
import { importExtensionsForHelp } from '../../lib/shortcut/formats.js';

export const revealLabel = 'Open Folder';

export const rootHelp = [
  'Everything Tolvarin makes lives here. Each project is a folder with one folder per recording: the audio, the transcript, the summary or prompt, and the screenshots.',
  'They are plain files, so you can open, back up or sync them like any others.',
].join('\n\n');

export const templatesHelp =
  'The instructions the model follows when it writes a meeting summary, a brainstorm or a prompt. These are the defaults. Each new project gets its own copy in its .templates folder and uses that instead, so edit a project\'s copy to change only that project, or these to change what new projects start with.';

export const rootLockedNote = 'Stop the recording to change the folder.';

export const watchHelp = [
  'Audio files saved to the import folder, from another app or another computer, are imported and written up on their own. A notification says when each one is found and when it is done.',
  `**Audio files**\n${importExtensionsForHelp.map((ext) => `.${ext}`).join(', ')}. AAC files are copied as they are; the rest are converted.`,
  'Turning this off keeps the folder for next time.',
].join('\n\n');

export const watchFolderHelp = [
  "Each project has a subfolder here; put a file in a project's subfolder to import it into that project. Files directly in the folder go to Inbox. Imported files move to an Imported subfolder.",
  "Recordings from another device arrive when a sync tool or a copy puts them in the project's subfolder.",
].join('\n\n');

export const watchKindHelp =
  "What files from the import folder are written up as. To write one up differently later, use Write Again as… in the recording's ⋯ menu.";

export const downloadsRowLabel = 'Downloads';
export const downloadsHelp =
  'When new audio arrives in Downloads, a notification says so and Tolvarin offers to import it, asking which project each recording goes to. Nothing is imported until you say so.';

export const shortcutHelp = [
  'This shortcut opens the quick-start popup from any app, to start a recording right away.',
  'Click the field and press a new combination to change it. If another app already uses a combination, Tolvarin says so.',
].join('\n\n');

export const hotCornerHelp =
  'Opens quick start when you move the pointer into the chosen corner of the screen while holding the chosen key. Holding the key keeps it from opening by accident.';

// Why the hot corner cannot work, by the core's reason.
export const hotCornerUnavailable = {
  wayland: 'Hot corner is not available on Wayland',
  platform: 'Hot corner is not available on this desktop',
};

export const screenshotShortcutHelp = [
  'While recording, this shortcut freezes the screen; draw the area to keep. Tooltips and open menus stay in the shot, and the image goes into the transcript.',
  'It works only while recording, so the keys stay free for other apps the rest of the time.',
].join('\n\n');

export const cornerItems = [
  { value: 'top-left', label: 'Top left' },
  { value: 'top-right', label: 'Top right' },
  { value: 'bottom-left', label: 'Bottom left' },
  { value: 'bottom-right', label: 'Bottom right' },
];

export const modifierItems = [
  { value: 'alt', label: 'Alt' },
  { value: 'ctrl', label: 'Ctrl' },
  { value: 'shift', label: 'Shift' },
];
