import { invoke } from './platform.js';

// A failure of the page or the bridge itself (a script Error) is passed on
// untouched; anything else the invocation rejects with is an answer: the
// core's error record, or the IPC layer's refusal text. The generated
// bindings declare each command's answer type.
/**
 * @param {string} command
 * @param {Record<string, unknown>} args
 * @returns {Promise<any>}
 */
export async function callCommand(command, args) {
  try {
    return { status: 'ok', data: await invoke(command, args) };
  } catch (thrown) {
    if (thrown instanceof Error) throw thrown;
    return { status: 'error', error: thrown };
  }
}

// The four commands the shell answers at once resolve to their value as it
// is, and fail however the shell throws.
/**
 * @param {string} command
 * @param {Record<string, unknown>} args
 * @returns {Promise<any>}
 */
export function callAtOnce(command, args) {
  return invoke(command, args);
}

export function toAppError(value) {
  if (typeof value === 'object' && value !== null) {
    return {
      code: typeof value.code === 'string' ? value.code : 'unknown',
      message: typeof value.message === 'string' ? value.message : String(value),
    };
  }
  return { code: 'unknown', message: String(value) };
}

export async function unwrap(pending) {
  let answer;
  try {
    answer = await pending;
  } catch (thrown) {
    throw toAppError(thrown);
  }
  if (answer.status === 'error') throw toAppError(answer.error);
  return answer.data;
}
