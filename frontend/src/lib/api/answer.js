import { unwrap } from './call.js';

// A command's data with the type its binding declares, or the thrown
// AppError record: `await answerOf(bindings.listRecordings(project))`.
/**
 * @template T
 * @param {Promise<import('./bindings.gen.js').CommandAnswer<T>>} pending
 * @returns {Promise<T>}
 */
export function answerOf(pending) {
  return unwrap(pending);
}
