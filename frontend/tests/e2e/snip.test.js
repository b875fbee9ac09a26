import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, afterEach, before, describe, it } from 'node:test';
import { emit, eventually, invocations, windowSuite } from './windows.js';

// A frozen screen twice the window's size, as on a HiDPI display: a grey
// PNG written here, so the test needs no image tool.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 3, 0x50);
  row[0] = 0;
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const assets = mkdtempSync(join(tmpdir(), 'tolvarin-snip-'));
const frozen = join(assets, 'frozen.png');
writeFileSync(frozen, png(2880, 1800));

const suite = windowSuite({ assetRoot: assets });
before(suite.start);
after(async () => {
  await suite.stop();
  rmSync(assets, { recursive: true, force: true });
});
afterEach(suite.closeAll);

const W = 1440;
const H = 900;

async function openSnip(waiting = null) {
  const opened = await suite.open('/snip.html', 'snip', {
    assetBase: suite.server.assetBase,
    answers: { snip_session: { data: waiting }, snip_ready: { data: null }, snip_finish: { data: null } },
  });
  await opened.page.setViewportSize({ width: W, height: H });
  return opened;
}

let nextId = 10;
async function newSession(page) {
  const id = (nextId += 1);
  await emit(page, 'snip-open', { id, path: frozen });
  await eventually(async () => (await invocations(page, 'snip_ready')).at(-1), { id }, 20000);
  return id;
}

const finishes = (page) => invocations(page, 'snip_finish');

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps: 4 });
  await page.mouse.up();
}

describe('snip page', () => {
  it('takes a waiting session, shows its image and asks to be shown once it is decoded', async () => {
    const { page } = await openSnip({ id: 7, path: frozen });
    await eventually(() => invocations(page, 'snip_ready'), [{ id: 7 }], 20000);
    const image = await page.$eval('img.frozen', (img) => [img.naturalWidth, img.complete, img.getBoundingClientRect().width]);
    assert.deepEqual(image, [2880, true, W]);
    assert.equal(await page.getAttribute('.snip', 'class').then((c) => c.includes('active')), true);
    assert.equal(
      await page.getAttribute('[role=application]', 'aria-label'),
      'Draw the area to keep. Click for the whole screen, Esc to cancel.',
    );
  });

  it('answers each gesture with its area', async () => {
    const whole = { x: 0, y: 0, w: 1, h: 1 };
    const cases = [
      { name: 'a click', from: [300, 300], to: [300, 300], area: whole },
      { name: 'a 3 px drag', from: [300, 300], to: [303, 303], area: whole },
      { name: '4 px across, none down', from: [300, 300], to: [304, 300], area: whole },
      { name: 'a drag', from: [144, 90], to: [720, 450], area: { x: 0.1, y: 0.1, w: 0.4, h: 0.4 } },
      { name: 'a reversed drag', from: [720, 450], to: [144, 90], area: { x: 0.1, y: 0.1, w: 0.4, h: 0.4 } },
      { name: 'a drag ending outside', from: [720, 450], to: [W + 200, H + 100], area: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 } },
    ];
    const { page } = await openSnip();
    for (const c of cases) {
      const id = await newSession(page);
      await drag(page, c.from, c.to);
      await eventually(async () => (await finishes(page)).at(-1), { id, area: c.area });
    }
    assert.equal((await finishes(page)).length, cases.length);
    // Idle again: a late click answers nothing.
    await page.mouse.click(10, 10);
    await page.waitForTimeout(100);
    assert.equal((await finishes(page)).length, cases.length);
  });

  it('Escape and a right-click cancel, Return takes the whole screen, also before the image is shown', async () => {
    const { page } = await openSnip();
    const keys = [
      ['Escape', null],
      ['Enter', { x: 0, y: 0, w: 1, h: 1 }],
    ];
    for (const [key, area] of keys) {
      const id = (nextId += 1);
      await emit(page, 'snip-open', { id, path: frozen });
      await page.keyboard.press(key);
      await eventually(async () => (await finishes(page)).at(-1), { id, area });
    }
    const id = (nextId += 1);
    await emit(page, 'snip-open', { id, path: frozen });
    await page.mouse.click(400, 400, { button: 'right' });
    await eventually(async () => (await finishes(page)).at(-1), { id, area: null });
    assert.equal((await finishes(page)).length, 3);
  });

  it('labels the size in image pixels and keeps it on screen near the bottom', async () => {
    const { page } = await openSnip();
    await newSession(page);
    await page.mouse.move(200, 100);
    await page.mouse.down();
    await page.mouse.move(300, 160, { steps: 3 });
    await eventually(async () => (await page.textContent('.size').catch(() => '')).trim(), '200 × 120');
    assert.equal(await page.$$eval('.hint', (all) => all.length), 0);
    const below = await page.$eval('.size', (el) => el.getBoundingClientRect().top);
    assert.ok(below >= 160 + 8 - 1, `label under the area (${below})`);

    await page.mouse.move(300, H - 10, { steps: 3 });
    await eventually(async () => (await page.textContent('.size')).trim(), '200 × 1580');
    const inside = await page.$eval('.size', (el) => el.getBoundingClientRect().bottom);
    assert.ok(inside <= H - 10 - 8 + 1, `label inside the area (${inside})`);
    await page.mouse.up();
  });

  it('a session announced again does not reset a drag in progress', async () => {
    const { page } = await openSnip();
    const id = await newSession(page);
    await page.mouse.move(144, 90);
    await page.mouse.down();
    await page.mouse.move(432, 270, { steps: 3 });
    await emit(page, 'snip-open', { id, path: frozen });
    await page.waitForTimeout(50);
    await page.mouse.move(720, 450, { steps: 2 });
    await page.mouse.up();
    await eventually(async () => (await finishes(page)).at(-1), { id, area: { x: 0.1, y: 0.1, w: 0.4, h: 0.4 } });
    const ready = (await invocations(page, 'snip_ready')).filter((r) => r.id === id);
    assert.equal(ready.length, 1);
  });
});
