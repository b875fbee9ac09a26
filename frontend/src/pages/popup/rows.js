/**
 * @typedef {{ kind: 'project' | 'create', name: string }} Row
 * @typedef {{ action: 'start' | 'create-and-start', project: string, kind: string }} Plan
 */

export const kinds = [
  { value: 'meeting', label: 'Meeting' },
  { value: 'brainstorm', label: 'Brainstorm' },
  { value: 'prompt', label: 'Prompt' },
];

/**
 * The projects that contain the query, with a row to create it first when
 * no project has exactly that name.
 * @param {string[]} projects
 * @param {string} query
 * @returns {Row[]}
 */
export function rowsFor(projects, query) {
  const trimmed = query.trim();
  const q = trimmed.toLowerCase();
  /** @type {Row[]} */
  const rows = projects.filter((name) => name.toLowerCase().includes(q)).map((name) => ({ kind: 'project', name }));
  if (trimmed !== '' && !projects.some((name) => name.toLowerCase() === q)) rows.unshift({ kind: 'create', name: trimmed });
  return rows;
}

/** The project row named like the query, else the first row. */
export function highlightFor(rows, query) {
  const q = query.trim().toLowerCase();
  const index = rows.findIndex((row) => row.kind === 'project' && row.name.toLowerCase() === q);
  return index < 0 ? 0 : index;
}

/** @returns {Plan | null} */
export function planFor(rows, highlight, kind) {
  const row = rows[highlight];
  if (!row) return null;
  return { action: row.kind === 'create' ? 'create-and-start' : 'start', project: row.name, kind };
}
