// The answers a settings window gets by default in the page tests, and a way
// to open it on a tab with some of them changed.
export const settings = (over = {}) => ({
  root: '/home/ada/Documents/Tolvarin',
  watchDir: null,
  watchOn: false,
  watchKind: 'meeting',
  offerDownloads: false,
  ...over,
});
export const shortcut = (accelerator, registered = true, error = null) => ({ data: { accelerator, registered, error } });

export const answers = (over = {}) => ({
  get_settings: { data: settings() },
  recording_status: { data: { recording: false } },
  api_key_status: { data: { openai: false, anthropic: false, openai_writing: false, locked: [] } },
  shortcut_status: shortcut('CommandOrControl+Shift+Space'),
  screenshot_shortcut_status: shortcut('Control+Shift+S', false),
  hot_corner_status: { data: { supported: true, reason: null, config: { enabled: false, corner: 'top-left', modifier: 'alt' } } },
  autostart_status: { data: false },
  app_info: { data: { name: 'Tolvarin', version: '1.0.0' } },
  languages: { data: [] },
  update_status: { data: { state: 'idle' } },
  suggested_watch_folder: { data: null },
  whisper_status: { data: null },
  writer_status: { data: null },
  proxy_status: { data: null },
  ...over,
});

// With a height, the window is that tall, so that the lowest select's list
// opens inside it.
export const settingsOpener = (suite, height) => async (tab, over, options) => {
  const path = `/settings.html${tab === undefined ? '' : `?tab=${tab}`}`;
  const opened = await suite.open(path, 'settings', { answers: answers(over) }, options);
  if (height) await opened.page.setViewportSize({ width: 900, height });
  return opened;
};
