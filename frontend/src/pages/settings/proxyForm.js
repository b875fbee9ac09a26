// The Network tab's form against the saved proxy.

/** @param {any} settings */
export function savedProxy(settings) {
  return {
    mode: settings?.proxyMode ?? 'system',
    url: settings?.proxyUrl ?? '',
    username: settings?.proxyUsername ?? '',
    bypass: settings?.proxyBypass ?? '',
  };
}

/**
 * Whether the Manual form holds something the saved proxy does not.
 * @param {{ mode: string, url: string, username: string, password: string, bypass: string }} form
 * @param {ReturnType<typeof savedProxy>} saved
 */
export function hasUnsavedManualEdits(form, saved) {
  if (form.mode !== 'manual') return false;
  return (
    saved.mode !== 'manual' ||
    form.url.trim() !== saved.url.trim() ||
    form.username.trim() !== saved.username.trim() ||
    form.bypass.trim() !== saved.bypass.trim() ||
    form.password !== ''
  );
}

// Where the system proxy came from, in the user's words.
const originLabels = {
  environment: 'the proxy environment variables',
  windows: 'Windows proxy settings',
  macos: 'macOS network settings',
};

/**
 * @param {string | null | undefined} origin
 * @param {string | null | undefined} [variable] the environment variable
 *   that set the server, when the core names it
 */
export function originLabel(origin, variable) {
  if (origin === 'environment' && variable) return `the ${variable} environment variable`;
  return originLabels[origin ?? 'macos'] ?? originLabels.macos;
}

/**
 * The detail of one connection-test row.
 * @param {{ ok: boolean, via?: string | null, error?: string | null }} check
 */
export function checkDetail(check) {
  if (check.ok) return check.via ? `Reached through ${check.via}` : 'Reached directly';
  if (!check.error) return 'Failed';
  return check.error.charAt(0).toUpperCase() + check.error.slice(1);
}
