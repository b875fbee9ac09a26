// The words of the settings window that depend on this desktop, in one place.
import { importExtensionsForHelp } from '../../lib/shortcut/formats.js';

// The Templates button names the folder like a command; the Import tab's
// link reads as a phrase.
export const templatesRevealLabel = 'Open Folder';
export const revealLabel = 'Open folder';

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


export const hotCornerHelp =
  'Opens quick start when you move the pointer into the chosen corner of the screen while holding the chosen key. Holding the key keeps it from opening by accident.';

// Why the hot corner cannot work, by the core's reason.
export const hotCornerUnavailable = {
  wayland: 'Hot corner is not available on Wayland',
  platform: 'Hot corner is not available on this desktop',
};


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

// --- Transcription

// Where each provider's keys are made; the link opens through open_link's
// table, the host is shown as text.
export const keyPages = {
  openai: { link: 'openai-keys', host: 'platform.openai.com' },
  openai_writing: { link: 'openai-keys', host: 'platform.openai.com' },
  anthropic: { link: 'anthropic-keys', host: 'console.anthropic.com' },
};

/**
 * What a key row says of its key: stored, stored in a keyring that is
 * locked (work that needs the key asks to unlock it, unless the user
 * dismissed that), not set, not readable now (and from where), still being
 * read, or why the status could not be read.
 * @param {any} keys the key status, null until it is read
 * @param {{ message: string } | null} error why it could not be read
 * @param {string} provider
 */
export function keyStatusText(keys, error, provider) {
  if (keys === null) return error ? error.message : 'Checking…';
  const unreadable = Array.isArray(keys.unreadable)
    ? keys.unreadable.find((/** @type {any} */ entry) => entry.provider === provider)
    : undefined;
  if (unreadable?.source === 'keyring') {
    return 'Your keyring did not answer, so whether this key is saved is not known. Try again in a moment';
  }
  if (unreadable) {
    return 'Could not be read: keys.json is damaged or cannot be opened. Paste the key again to save it anew';
  }
  if (keys[provider] !== true) return 'Not set';
  if (Array.isArray(keys.locked) && keys.locked.includes(provider)) {
    if (keys.unlockDismissed === true) {
      return 'Saved in your keyring, which stays locked: unlock the keyring, or paste the key again';
    }
    return 'Saved in your keyring, which is locked: it asks for its password when the key is needed';
  }
  return 'Saved on this computer';
}

export const websiteHost = 'tolvarin.app';
export const thisMachine = 'this computer';

export const engineItems = [
  { value: 'openai', label: 'OpenAI gpt-transcribe (cloud)' },
  { value: 'whisper', label: `Local whisper.cpp (on ${thisMachine})` },
];

export const engineHelp = [
  '**OpenAI gpt-transcribe (cloud)**\nSends the audio to OpenAI, which transcribes it in the cloud. Needs an OpenAI API key; OpenAI bills your account for it.',
  `**Local whisper.cpp (on ${thisMachine})**\nTranscribes on ${thisMachine}, so the audio never leaves it. Needs a one-time download of an AI model from ${websiteHost}, checked before it is used.`,
].join('\n\n');

export const providerItems = [
  { value: 'claude', label: 'Claude (Anthropic)' },
  { value: 'claude_code', label: 'Claude Code (logged-in CLI)' },
  { value: 'openai', label: 'OpenAI' },
  { value: 'ollama', label: 'Ollama (local server)' },
  { value: 'local', label: `Qwen3.5 2B (on ${thisMachine})` },
];

export const providerHelp = [
  'The model that turns the transcript into the meeting summary, brainstorm notes or prompt.',
  '**Claude (Anthropic)**\nRuns in the cloud with your Anthropic API key.',
  `**Claude Code (logged-in CLI)**\nUses the claude command-line tool you are logged in to on ${thisMachine}; no API key needed.`,
  '**OpenAI**\nRuns in the cloud with your OpenAI API key.',
  '**Ollama (local server)**\nUses a model on an Ollama server you run yourself.',
  `**Qwen3.5 2B (on ${thisMachine})**\nWrites on ${thisMachine}, so the transcript never leaves it; no account or key. Needs a one-time download of an AI model from ${websiteHost}, checked before it is used.`,
].join('\n\n');

export const languageHelp = [
  '**Detect automatically**\nFinds the language once for each recording. If one comes out in the wrong language, choose the language here.',
  '**A language**\nEvery recording is transcribed as this language. To redo a single recording in another language, use Transcribe Again in its ⋯ menu.',
].join('\n\n');

export const placementItems = [
  { value: 'inline', label: 'Where they were taken' },
  { value: 'end', label: 'At the end' },
];

export const placementHelp = [
  '**Where they were taken**\nEach screenshot cuts the audio where you release the selection, and its image goes between the two parts of the transcript.',
  '**At the end**\nAll images go after the last words of the transcript.',
].join('\n\n');

export const linksItems = [
  { value: 'name', label: 'File name only' },
  { value: 'path', label: 'Full file path' },
];

export const linksHelp = [
  '**File name only**\nLinks like ![shot-01m23s.png](shot-01m23s.png). They keep working when the folder is moved or synced, as long as the document stays next to its images, and they don\'t reveal your folder names. Copy adds a "Screenshot root:" line with the folder.',
  `**Full file path**\nLinks with the whole path work from anywhere on ${thisMachine}, but break when the folder moves.`,
].join('\n\n');

// --- Network

// On Linux the system proxy is what the proxy environment variables say.
export const systemName = 'the system';
export const proxySettingsPlace = 'the proxy environment variables';

export const proxyModes = [
  { value: 'system', label: 'System' },
  { value: 'none', label: 'No proxy' },
  { value: 'manual', label: 'Manual' },
];

export const proxyHelp = [
  'How Tolvarin reaches OpenAI, Anthropic and its own downloads (updates and the speech model). Ollama and anything else on this computer are always reached directly.',
  `**System**\nUses the proxy set in ${proxySettingsPlace} (HTTPS_PROXY, HTTP_PROXY, ALL_PROXY and NO_PROXY).`,
  `**No proxy**\nConnects directly, whatever ${systemName} is set to.`,
  '**Manual**\nUses the proxy you enter below, with a username and password if it needs them.',
].join('\n\n');

export const exampleProxy = 'http://proxy.example.com:8080';
export const proxyUrlHelp = `The proxy's address and port, starting with http://, https:// or socks5:// (for example ${exampleProxy}).`;
export const proxyBypassHelp =
  'Hosts and networks reached directly, separated by commas: names (intranet.example.com), wildcards (*.internal) or networks (10.0.0.0/8). localhost is never sent through the proxy.';
export const connectionHelp = `Tries to reach OpenAI, Anthropic and ${websiteHost} the way recordings and updates will. Any answer, even one asking for an API key, means the way there works.`;

export const unsupportedSystemProxy = {
  script: `${systemName.charAt(0).toUpperCase()}${systemName.slice(1)} uses an automatic proxy configuration script, which Tolvarin can't read. If requests fail, choose Manual and enter the proxy's address.`,
  autoDetect: `${systemName.charAt(0).toUpperCase()}${systemName.slice(1)} is set to find a proxy automatically, which Tolvarin can't do. If you are behind a proxy, choose Manual and enter its address.`,
};

// --- About

export const makerName = 'Tolvarin Studio';
