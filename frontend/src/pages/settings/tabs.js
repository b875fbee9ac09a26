// The tabs in the order the header shows them.
export const tabs = [
  { id: 'general', label: 'General', icon: 'sliders' },
  { id: 'models', label: 'Transcription', icon: 'wave' },
  { id: 'import', label: 'Import', icon: 'inbox' },
  { id: 'shortcuts', label: 'Shortcuts', icon: 'keyboard' },
  { id: 'network', label: 'Network', icon: 'globe' },
  { id: 'about', label: 'About', icon: 'info' },
];
