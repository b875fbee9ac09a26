// The licence list's groups, in the order the About tab shows them. The
// kinds are the ones the build writes into the list.
export const licenceGroups = [
  { kind: 'engine', title: 'Engines', note: 'Bundled with the app: writing and transcription on this computer.' },
  { kind: 'model', title: 'Models', note: 'Downloaded when you turn on writing or transcription on this computer.' },
  { kind: 'app', title: 'App', note: 'Libraries built into the application itself.' },
  { kind: 'web', title: 'Interface', note: 'Script packages the windows are made of.' },
];

/**
 * The components that match a filter, by group; groups without a match are
 * left out.
 * @param {{ components: any[] }} list
 * @param {string} filter
 */
export function filteredGroups(list, filter) {
  const needle = filter.trim().toLowerCase();
  const matches = (c) =>
    needle === '' || String(c.name).toLowerCase().includes(needle) || String(c.license).toLowerCase().includes(needle);
  return licenceGroups
    .map((group) => ({ ...group, components: list.components.filter((c) => c.kind === group.kind && matches(c)) }))
    .filter((group) => group.components.length > 0);
}
