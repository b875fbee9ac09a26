// Sharing a recording: the package's defaults, the share dialog and the
// three ways a package leaves (the system's sheet, a mail draft, a file).
import { answerOf } from '../../lib/api/answer.js';
import { bindings } from '../../lib/api/bindings.gen.js';
import { toast } from '../../lib/controls/toast.svelte.js';
import { toAppError } from '../../lib/api/call.js';
import { jobKey, outputName } from '../../lib/viewmodel/index.js';
import { documentWord, isTooLarge, tooLargeToSend } from './tooLarge.js';

/** @typedef {import('./MainStore.svelte.js').MainStore} MainStore */
/** @typedef {import('../../lib/api/bindings.gen.js').ShareOptions} ShareOptions */
/** @typedef {import('../../lib/api/bindings.gen.js').SharePreview} SharePreview */
/** @typedef {'share' | 'email' | 'export'} ShareAction */
/**
 * @typedef {{ action: ShareAction, project: string, folder: string, preview: SharePreview, defaults: ShareOptions }} ShareDialog
 */

const emailToastMs = 6000;
// Most mail servers refuse messages above 20–25 MB.
export const mailLimit = 20_971_520;

/** @param {MainStore} store */
export function canShare(store) {
  const kind = store.model.kind;
  return (
    store.activeProject !== null &&
    store.selectedEntry !== undefined &&
    (kind === 'ready' || kind === 'failed' || kind === 'missing')
  );
}

/** @param {string} platform */
export const defaultAction = (platform) => /** @type {ShareAction} */ (platform === 'macos' ? 'share' : 'email');

/** @param {MainStore} store @param {string} project @param {string} folder @returns {ShareOptions} */
export function shareDefaults(store, project, folder) {
  return { project, folder, format: store.settings?.share?.format ?? 'zip', output: true, transcript: false, audio: false, shots: null };
}

const shareButton = () => globalThis.document?.getElementById('share-recording') ?? null;

/** @param {MainStore} store */
export async function share(store) {
  if (!canShare(store) || store.sharing) return;
  const project = /** @type {string} */ (store.activeProject);
  const folder = /** @type {string} */ (store.selected);
  await runAction(store, defaultAction(store.platform), shareDefaults(store, project, folder));
}

/** @param {MainStore} store @param {ShareAction} action */
export async function openShareDialog(store, action) {
  if (!canShare(store)) return;
  const project = /** @type {string} */ (store.activeProject);
  const folder = /** @type {string} */ (store.selected);
  try {
    const preview = await answerOf(bindings.sharePreview(project, folder));
    if (store.gone || store.activeProject !== project || store.selected !== folder) return;
    store.shareDialog = { action, project, folder, preview, defaults: shareDefaults(store, project, folder) };
  } catch (thrown) {
    store.fail(thrown);
  }
}

/** @param {MainStore} store */
export function closeShareDialog(store) {
  store.shareDialog = null;
}

/** @param {MainStore} store @param {ShareOptions} options */
export async function confirmShare(store, options) {
  const dialog = store.shareDialog;
  if (!dialog) return;
  store.shareDialog = null;
  if (options.format !== (store.settings?.share?.format ?? 'zip')) {
    answerOf(bindings.setShareDefaults({ format: options.format })).then(
      (settings) => {
        if (!store.gone) store.settings = settings;
      },
      () => {},
    );
  }
  await runAction(store, dialog.action, options);
}

/** @param {Element | null} element */
function anchorOf(element) {
  if (!element) return { x: 0, y: 0, width: 1, height: 1 };
  const rect = element.getBoundingClientRect();
  return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
}

/** @param {MainStore} store @param {ShareAction} action @param {ShareOptions} options */
async function runAction(store, action, options) {
  store.sharing = true;
  try {
    if (action === 'share') {
      await answerOf(bindings.shareSheet(options, anchorOf(shareButton())));
    } else if (action === 'email') {
      const result = await answerOf(bindings.emailRecording(options));
      if (!store.gone) toast.show(`Saved “${result.file}”. Drag it into the email.`, emailToastMs);
    } else {
      const result = await answerOf(bindings.exportRecording(options));
      if (result && !store.gone) toast.show(`Exported “${result.file}”`);
    }
  } catch (thrown) {
    const error = toAppError(thrown);
    // Said of this recording's documents, it goes once another one shows.
    if (isTooLarge(error)) store.fail(tooLargeShareError(store, options, error), jobKey(options.project, options.folder));
    else store.fail(error);
  } finally {
    if (!store.gone) store.sharing = false;
  }
}

// A document that grew past what a package takes, or the summary the
// button shares without a sheet, is named in words: the sheet leaves such a
// document out.
/** @param {MainStore} store @param {ShareOptions} options @param {{ code: string, message: string }} error */
function tooLargeShareError(store, options, error) {
  const entry = store.recordings.find((e) => e.folder === options.folder);
  const words = [];
  if (options.output) words.push(documentWord('output', entry ? outputName(entry) : undefined));
  if (options.transcript) words.push('transcript');
  const sheet = store.platform === 'macos' ? 'Share Options…' : 'Email…';
  return { ...error, message: tooLargeToSend(words, sheet) };
}

/**
 * The estimated package size in bytes.
 * @param {SharePreview} preview
 * @param {{ format: 'zip' | 'html', output: boolean, transcript: boolean, audio: boolean, shots: Set<string> }} chosen
 */
export function estimateSize(preview, chosen) {
  const docs = (chosen.output ? (preview.output?.bytes ?? 0) : 0) + (chosen.transcript ? (preview.transcript?.bytes ?? 0) : 0);
  const shots = preview.shots.filter((shot) => chosen.shots.has(shot.file)).reduce((sum, shot) => sum + shot.bytes, 0);
  if (chosen.format === 'html') return Math.ceil(docs + 1.34 * shots);
  return 2 * docs + shots + (chosen.audio ? (preview.audio?.bytes ?? 0) : 0);
}
