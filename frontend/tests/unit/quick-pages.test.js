import { describe, expect, it } from 'vitest';
import { commandToBind, shortcutHelp, shortcutWayNote } from '../../src/lib/shortcut/shortcutWay.js';
import { highlightFor, planFor, rowsFor } from '../../src/pages/popup/rows.js';
import { areaOf, dragRect, sizeLabel } from '../../src/pages/snip/geometry.js';
import { readStoredStep, storageKey, storeStep } from '../../src/pages/welcome/steps.js';
import { accessHeadingFor, accessRowsFor } from '../../src/pages/welcome/access.js';
import { helpId, helpParagraphs } from '../../src/lib/settings/helpText.js';

describe('popup rows', () => {
  const projects = ['Inbox', 'Team'];
  const cases = [
    { name: 'empty query lists all', query: '', rows: ['project:Inbox', 'project:Team'], highlight: 0 },
    { name: 'last project is highlighted', query: 'Team', rows: ['project:Team'], highlight: 0 },
    { name: 'a part gives a create row first', query: 'in', rows: ['create:in', 'project:Inbox'], highlight: 0 },
    { name: 'an exact name has no create row', query: 'Inbox', rows: ['project:Inbox'], highlight: 0 },
    { name: 'case and outer blanks are ignored', query: ' inbox ', rows: ['project:Inbox'], highlight: 0 },
    { name: 'a new name is offered trimmed', query: '  Roadmap ', rows: ['create:Roadmap'], highlight: 0 },
    { name: 'the match is found below other rows', query: 'a', rows: ['create:a', 'project:Team'], highlight: 0 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const rows = rowsFor(projects, c.query);
      expect(rows.map((r) => `${r.kind}:${r.name}`)).toEqual(c.rows);
      expect(highlightFor(rows, c.query)).toBe(c.highlight);
    });
  }

  it('highlights the exact project even when it is not first', () => {
    const rows = rowsFor(['Team A', 'Team'], 'team');
    expect(highlightFor(rows, 'team')).toBe(1);
  });

  it('plans a start, a create-and-start, or nothing', () => {
    expect(planFor(rowsFor(projects, 'in'), 0, 'prompt')).toEqual({ action: 'create-and-start', project: 'in', kind: 'prompt' });
    expect(planFor(rowsFor(projects, 'in'), 1, 'meeting')).toEqual({ action: 'start', project: 'Inbox', kind: 'meeting' });
    expect(planFor(rowsFor([], ''), 0, 'meeting')).toBeNull();
  });
});

describe('snip geometry', () => {
  const W = 1000;
  const H = 500;
  const whole = { x: 0, y: 0, w: 1, h: 1 };
  const cases = [
    { name: 'a click', a: [10, 10], b: [10, 10], area: whole },
    { name: 'a 3 px drag', a: [10, 10], b: [13, 13], area: whole },
    { name: '4 px across and none down has no height', a: [10, 10], b: [14, 10], area: whole },
    { name: 'a drag', a: [100, 50], b: [600, 300], area: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } },
    { name: 'a reversed drag', a: [600, 300], b: [100, 50], area: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } },
    { name: 'a drag past the edges is clamped', a: [500, 250], b: [1400, -30], area: { x: 0.5, y: 0, w: 0.5, h: 0.5 } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const a = { x: c.a[0], y: c.a[1] };
      const b = { x: c.b[0], y: c.b[1] };
      expect(areaOf(a, b, W, H)).toEqual(c.area);
    });
  }

  it('takes the whole screen in a window of no size', () => {
    expect(areaOf({ x: 0, y: 0 }, { x: 50, y: 50 }, 0, 0)).toEqual(whole);
  });

  it('labels the size in the image pixels', () => {
    const rect = dragRect({ x: 10, y: 10 }, { x: 110, y: 60 }, 1440, 900);
    expect(sizeLabel(rect, 1440, 900, 2880, 1800)).toBe('200 × 100');
    expect(sizeLabel(rect, 1440, 900, 0, 0)).toBe('100 × 50');
  });
});

describe('welcome step storage', () => {
  const memory = () => {
    const map = new Map();
    return {
      getItem: (k) => (map.has(k) ? map.get(k) : null),
      setItem: (k, v) => map.set(k, String(v)),
      removeItem: (k) => map.delete(k),
      map,
    };
  };
  const cases = [
    { stored: '2', step: 2 },
    { stored: '1', step: 1 },
    { stored: '7', step: 0 },
    { stored: '1.5', step: 0 },
    { stored: 'x', step: 0 },
    { stored: '-1', step: 0 },
    { stored: null, step: 0 },
  ];
  for (const c of cases) {
    it(`a stored ${c.stored} opens step ${c.step}`, () => {
      const storage = memory();
      if (c.stored !== null) storage.setItem(storageKey, c.stored);
      expect(readStoredStep(storage)).toBe(c.step);
    });
  }

  it('stores step 0 by removing the key, and survives storage that throws', () => {
    const storage = memory();
    storeStep(storage, 2);
    expect(storage.map.get(storageKey)).toBe('2');
    storeStep(storage, 0);
    expect(storage.map.has(storageKey)).toBe(false);
    const broken = { getItem: () => { throw new Error('no'); }, setItem: () => { throw new Error('no'); }, removeItem: () => {} };
    expect(readStoredStep(broken)).toBe(0);
    expect(() => storeStep(broken, 1)).not.toThrow();
  });
});

describe('welcome access rows', () => {
  const cases = [
    {
      name: 'X11: everything on',
      status: { microphone: 'granted', screenRecording: 'granted' },
      heading: 'All set. Press Start.',
      rows: [['microphone', 'On', null], ['screenRecording', 'On', null]],
    },
    {
      name: 'Wayland: screenshots refused can be asked for again',
      status: { microphone: 'granted', screenRecording: 'denied' },
      heading: 'Your mic is ready. Allow screenshots below.',
      rows: [['microphone', 'On', null], ['screenRecording', 'Off', 'Allow']],
    },
    {
      name: 'Wayland: screenshots never asked for',
      status: { microphone: 'granted', screenRecording: 'notAsked' },
      heading: 'Your mic is ready. Allow screenshots below.',
      rows: [['microphone', 'On', null], ['screenRecording', 'Off', 'Allow']],
    },
    {
      name: 'a refused microphone has no button',
      status: { microphone: 'denied', screenRecording: 'granted' },
      heading: 'Tolvarin needs your mic. Allow it below.',
      rows: [['microphone', 'Off', null], ['screenRecording', 'On', null]],
    },
    {
      name: 'a microphone never asked for can be asked for',
      status: { microphone: 'notAsked', screenRecording: null },
      heading: 'Tolvarin needs your mic. Allow it below.',
      rows: [['microphone', 'Off', 'Allow']],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(accessHeadingFor(c.status)).toBe(c.heading);
      expect(accessRowsFor(c.status).map((r) => [r.kind, r.state, r.action])).toEqual(c.rows);
    });
  }

  it('says that refused screenshots can be asked for again', () => {
    const [, screen] = accessRowsFor({ microphone: 'granted', screenRecording: 'denied' });
    expect(screen.reason).toBe('The desktop refused screenshots. Allow asks it again.');
  });
});

describe('settings help text', () => {
  it('splits paragraphs and turns a leading **name** into a heading', () => {
    expect(helpParagraphs('One.\n\n**Audio files**\n.m4a, .mp3.\n\n  \nLast\nline.')).toEqual([
      { heading: null, text: 'One.' },
      { heading: 'Audio files', text: '.m4a, .mp3.' },
      { heading: null, text: 'Last\nline.' },
    ]);
  });

  it('names the help after the control, else after the label', () => {
    expect(helpId('choose-root', 'Tolvarin folder')).toBe('help-choose-root');
    expect(helpId(undefined, 'Auto-import')).toBe('help-auto-import');
    expect(helpId(undefined, 'Write up as')).toBe('help-write-up-as');
  });
});

describe('shortcut notes by the way the desktop takes the keys', () => {
  const status = (fields) => ({ accelerator: 'Control+Shift+S', registered: true, error: null, way: 'hotkey', command: null, ...fields });
  const gnomeShot = "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends.";
  const command = 'Your desktop binds the key: add this command to its keyboard shortcuts.';
  const cases = [
    ['X11, held', status({}), 'quickStart', null],
    ['X11, refused by another program', status({ registered: false, error: { code: 'shortcut_taken', message: 'Taken' } }), 'quickStart', 'Taken'],
    ['X11, quick start not held', status({ registered: false }), 'quickStart', 'Shortcut is not registered'],
    ['X11, screenshot shortcut idle', status({ registered: false }), 'screenshot', null],
    ['GNOME keybinding', status({ way: 'desktopBinding' }), 'quickStart', 'Saved as a GNOME keyboard shortcut.'],
    ['GNOME keybinding not written', status({ way: 'desktopBinding', registered: false }), 'quickStart', 'Shortcut is not registered'],
    // The screenshot binding exists only during a recording; the note says so at all times.
    ['GNOME screenshot binding outside a recording', status({ way: 'desktopBinding', registered: false }), 'screenshot', gnomeShot],
    ['GNOME screenshot binding during a recording', status({ way: 'desktopBinding', registered: true }), 'screenshot', gnomeShot],
    ['other Wayland desktops bind a command', status({ way: 'command', registered: false, command: '/usr/bin/tolvarin --toggle-recording' }), 'quickStart', command],
    [
      'other Wayland desktops, screenshot',
      status({ way: 'command', registered: false, command: '/usr/bin/tolvarin --screenshot' }),
      'screenshot',
      `${command} It takes a screenshot while you record.`,
    ],
  ];
  it.each(cases)('%s', (_name, value, kind, note) => {
    expect(shortcutWayNote(value, kind)).toBe(note);
  });

  it('offers the command only where the desktop binds the key, and words the help for each desktop', () => {
    expect(commandToBind(status({ way: 'command', command: 'tolvarin --screenshot' }))).toBe('tolvarin --screenshot');
    expect(commandToBind(status({ way: 'desktopBinding', command: 'tolvarin --screenshot' }))).toBe(null);
    expect(commandToBind(null)).toBe(null);
    const second = (value, kind) => shortcutHelp(value, kind).split('\n\n')[1];
    expect(second(null, 'quickStart')).toMatch(/If another app already uses a combination, Tolvarin says so\.$/);
    expect(second(status({ way: 'desktopBinding' }), 'quickStart')).not.toMatch(/Tolvarin says so/);
    expect(second(status({ way: 'command' }), 'screenshot')).not.toMatch(/Click the field/);
  });
});
