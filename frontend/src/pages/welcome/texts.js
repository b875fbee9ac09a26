// What this desktop can and cannot do, in the welcome window's words. Linux
// keeps no microphone permission of its own: the microphone works wherever
// the sound server does. Screenshots work wherever X11 lets a program read
// the screen; under Wayland the desktop asks the user, and can be asked again.

export const trayPlace = 'system tray';

export const accessHeading = {
  allSet: 'All set. Press Start.',
  needMic: 'Tolvarin needs your mic. Allow it below.',
  needScreen: 'Your mic is ready. Allow screenshots below.',
};

export const laterNote = 'Later works too: Welcome to Tolvarin in the gear menu.';

/**
 * @typedef {{ title: string, icon: string, reason: string, blocked: string }} AccessRowText
 * @type {Record<'microphone' | 'screenRecording', AccessRowText>}
 */
export const accessRows = {
  microphone: {
    title: 'Microphone',
    icon: 'mic',
    reason: 'To hear you.',
    // Shown instead of a button that could open nothing.
    blocked: 'No microphone can be reached. Check the sound settings.',
  },
  screenRecording: {
    title: 'Screenshots',
    icon: 'camera',
    reason: 'To take screenshots while you record.',
    blocked: 'The desktop refused screenshots. Allow asks it again.',
  },
};
