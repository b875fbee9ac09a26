// The saved transcription and writing choice, and where a refused save shows.
import { defaultOllamaModel, defaultOllamaUrl } from '../../lib/shortcut/formats.js';

/**
 * The four fields the pipeline save takes, from the saved settings.
 * @param {any} settings
 */
export function savedPipeline(settings) {
  return {
    transcription: settings?.transcription ?? 'openai',
    transformProvider: settings?.transformProvider ?? 'claude',
    ollamaBaseUrl: settings?.ollamaBaseUrl ?? defaultOllamaUrl,
    ollamaModel: settings?.ollamaModel ?? defaultOllamaModel,
  };
}

/**
 * The row under which a refused pipeline save shows its message.
 * @param {{ transcription?: string }} input what was sent
 * @param {string} code the core's error code
 * @param {any} settings the saved settings (unchanged by the refusal)
 */
export function rejectedField(input, code, settings) {
  if (code.startsWith('invalid_ollama_')) return 'ollama';
  if (input.transcription !== savedPipeline(settings).transcription || code.startsWith('whisper_')) return 'engine';
  return 'provider';
}

/**
 * The progress a model prompt shows: the page's own, else what the model's
 * status says about a download that is already running.
 * @param {any} progress
 * @param {any} status
 */
export function shownProgress(progress, status) {
  if (progress) return progress;
  if (status?.state === 'downloading') {
    return { state: 'downloading', received: status.received ?? 0, total: status.size ?? 0, errorCode: null, errorMessage: null };
  }
  return null;
}

/**
 * Which OpenAI key row belongs under Writing: the separate writing key, the
 * one key (when nothing transcribes in the cloud), or none.
 * @param {any} settings
 * @param {any} keys
 * @param {boolean} separateAsked
 * @returns {'openai_writing' | 'openai' | null}
 */
export function writingKeyRow(settings, keys, separateAsked) {
  const saved = savedPipeline(settings);
  if (saved.transformProvider !== 'openai') return null;
  if (keys?.openai_writing === true || separateAsked) return 'openai_writing';
  return saved.transcription === 'openai' ? null : 'openai';
}
