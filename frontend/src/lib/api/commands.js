import { atOnceCommands, bindings } from './bindings.gen.js';
import { unwrap } from './call.js';

// The unwrapped form of every asynchronous command: resolves to the data or
// throws an AppError record. The three below adapt their input or output.
/** @type {Record<string, (...args: any[]) => Promise<any>>} */
const unwrapped = {};
for (const [method, call] of Object.entries(/** @type {Record<string, (...args: any[]) => Promise<any>>} */ (bindings))) {
  if (!atOnceCommands.includes(method)) unwrapped[method] = (...args) => unwrap(call(...args));
}
unwrapped.revealTemplates = (project) => unwrap(bindings.revealTemplates(project ?? null));
unwrapped.openSettings = (tab) => unwrap(bindings.openSettings(tab ?? null));
unwrapped.licenses = async () => {
  const text = await unwrap(bindings.licenses());
  return text === null || text === undefined ? null : JSON.parse(text);
};

export const commands = Object.freeze(unwrapped);
