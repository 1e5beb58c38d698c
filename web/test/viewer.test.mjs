// The page as the desktop: pauses by key, pad, lost focus and a hidden tab, resuming from the same
// tick; the turn chosen again when the page's shape changes; every game pixel the same square of
// device pixels at any pixel ratio; and a finger's swipe that the browser has nothing to say about.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  compareGrabs, openPage, pagePoint, pageSuite, pageUrl, runNative, waitForFirstFrame,
} from './support.mjs';

const suite = pageSuite('viewer-ref');

async function play(page, text) {
  assert.equal(await page.evaluate((t) => window.korvane.play(t), text), '');
}

// How a canvas grab under the pause differs from the frame it stopped at: the pixels that are that
// frame dimmed to three eighths, and the rest, which is the word.
async function pausedOver(page, frameName, pausedName) {
  return page.evaluate((frameName, pausedName) => {
    const frame = window.korvane.grabs.get(frameName);
    const paused = window.korvane.grabs.get(pausedName);
    let dimmed = 0;
    let other = 0;
    for (let i = 0; i < frame.data.length; i += 4) {
      const same = [0, 1, 2].every((c) => paused.data[i + c] === Math.floor(frame.data[i + c] * 3 / 8));
      if (same) dimmed++;
      else other++;
    }
    return { dimmed, other };
  }, frameName, pausedName);
}

function expectPaused(counts, what) {
  // 240x320 pixels: the word covers a few hundred of them.
  assert.ok(counts.other > 50 && counts.other < 2000, `${what}: ${JSON.stringify(counts)}`);
  assert.ok(counts.dimmed > 240 * 320 - 2000, `${what}: ${JSON.stringify(counts)}`);
}

const hideTab = (hidden) => {
  Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
};

// A standard controller of the page's own, its buttons set by the test.
const connectPad = () => {
  const pad = {
    id: 'test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
  };
  window.testPad = pad;
  // Each look the page takes is counted, so that a button is held until the page has seen it.
  window.testPadLooks = 0;
  navigator.getGamepads = () => {
    window.testPadLooks++;
    return [pad];
  };
  const event = new Event('gamepadconnected');
  event.gamepad = pad;
  window.dispatchEvent(event);
};

// A button pressed and let go, each held until the page has looked at the controller twice: its
// looks come every 16 ms, or much later on a loaded machine.
async function tapPadButton(page, index) {
  for (const pressed of [true, false]) {
    const looks = await page.evaluate((index, pressed) => {
      window.testPad.buttons[index] = { pressed, touched: pressed, value: pressed ? 1 : 0 };
      window.testPad.timestamp++;
      return window.testPadLooks;
    }, index, pressed);
    await page.waitForFunction((looks) => window.testPadLooks >= looks + 2, { timeout: 20000 }, looks);
  }
}

describe('the page as the desktop', () => {
  test('P, the pad\'s X, the lost focus and a hidden tab pause under the word; a key resumes from the same tick', async () => {
    // Natively the game plays on for as long as the page played between its pauses.
    runNative(suite.refDir, 'wait 2000\nkey Space\nwait 1000\ngrab pause-0.png\nwait 1000\ngrab pause-1.png\n' +
      'wait 1000\ngrab pause-2.png\nwait 1000\ngrab pause-3.png\nwait 1000\ngrab pause-4.png\n');
    const context = await suite.newContext();
    const { page, problems } = await openPage(context, pageUrl(suite.pageHttp, { script: '', seed: 7 }));
    await play(page, 'wait 2000\nkey Space\nwait 1000\ngrab pause-0.png');
    const pauses = [
      {
        what: 'P',
        // While the keys play the page does not look for controllers; at a pause it does, and a
        // controller found then is heard from there on.
        pause: async () => {
          await page.keyboard.press('KeyP');
          await page.evaluate(connectPad);
        },
        resume: () => page.keyboard.press('Space'),
      },
      {
        what: 'the pad\'s X',
        pause: () => tapPadButton(page, 2),
        resume: () => tapPadButton(page, 0),
      },
      {
        what: 'the lost focus',
        pause: () => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
        resume: () => page.keyboard.press('Enter'),
      },
      {
        what: 'a hidden tab, back again',
        pause: async () => {
          await page.evaluate(hideTab, true);
          await play(page, 'wait 500');
          await page.evaluate(hideTab, false);
        },
        resume: () => page.keyboard.press('KeyZ'),
      },
    ];
    for (const [i, p] of pauses.entries()) {
      await p.pause();
      await play(page, `wait 3000\ngrabview paused-${i}.png`);
      expectPaused(await pausedOver(page, `pause-${i}.png`, `paused-${i}.png`), p.what);
      await p.resume();
      await play(page, `wait 1000\ngrab pause-${i + 1}.png`);
    }
    assert.equal(await compareGrabs(page, suite.origin, [1, 2, 3, 4].map((i) => `pause-${i}.png`)), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('turns the picture again when the page changes shape, unless the address fixes the turn', async () => {
    const context = await suite.newContext();
    const shape = (page) => page.evaluate(() => {
      const box = document.getElementById('canvas').getBoundingClientRect();
      return [box.width, box.height];
    });
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }), { width: 800, height: 600 });
    assert.deepEqual(await shape(page), [640, 480]);
    await page.setViewport({ width: 600, height: 800 });
    await page.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().width < 500);
    assert.deepEqual(await shape(page), [480, 640]);
    await page.setViewport({ width: 800, height: 600 });
    await page.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().width > 500);
    assert.deepEqual(await shape(page), [640, 480]);

    const fixed = await context.newPage();
    await fixed.setViewport({ width: 800, height: 600 });
    await fixed.goto(`${suite.pageHttp}?script=&rotate=90`);
    await fixed.waitForFunction(() => window.korvane && window.korvane.firstFrame > 0);
    await fixed.setViewport({ width: 600, height: 800 });
    await fixed.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().width !== 640);
    // Turned, 320x240 fits 600 wide once.
    assert.deepEqual(await shape(fixed), [320, 240]);
    await context.close();
  });

  test('at pixel ratios 1, 1.25, 2 and 3 every game pixel is the same square of device pixels, as large as fits', async () => {
    for (const ratio of [1, 1.25, 2, 3]) {
      const context = await suite.newContext();
      const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '', seed: 7 }),
        { width: 800, height: 600, deviceScaleFactor: ratio });
      await play(page, 'wait 2000\nkey Space\nwait 1500\ngrab dpr.png');
      const shot = await page.screenshot({ encoding: 'base64' });
      const result = await page.evaluate(async (shot) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${shot}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const seen = context.getImageData(0, 0, bitmap.width, bitmap.height);
        const frame = window.korvane.grabs.get('dpr.png');
        // The full-screen button lies over the picture's corner at some sizes.
        const button = document.getElementById('fullscreen').getBoundingClientRect();
        const ratio = window.devicePixelRatio;
        const onButton = (x, y) => x >= Math.floor(button.left * ratio) - 1 && x <= Math.ceil(button.right * ratio) &&
          y >= Math.floor(button.top * ratio) - 1 && y <= Math.ceil(button.bottom * ratio);
        // The picture is the 240x320 frame turned a quarter turn counter-clockwise: 320x240.
        const scale = Math.floor(Math.min(seen.width / 320, seen.height / 240));
        const left = Math.floor((seen.width - 320 * scale) / 2);
        const top = Math.floor((seen.height - 240 * scale) / 2);
        let wrong = 0;
        let first = null;
        for (let y = top; y < top + 240 * scale; y++) {
          for (let x = left; x < left + 320 * scale; x++) {
            if (onButton(x, y)) continue;
            const px = Math.floor((x - left) / scale);
            const py = Math.floor((y - top) / scale);
            const f = ((px * 240) + (239 - py)) * 4;
            const s = (y * seen.width + x) * 4;
            if ([0, 1, 2].some((c) => seen.data[s + c] !== frame.data[f + c])) {
              wrong++;
              first ??= [x, y];
            }
          }
        }
        return { size: [seen.width, seen.height], scale, wrong, first };
      }, shot);
      assert.deepEqual({ ratio, wrong: result.wrong, first: result.first }, { ratio, wrong: 0, first: null },
        JSON.stringify(result));
      await context.close();
    }
  });

  test('shows the ship, stood upright, as the tab\'s icon', async () => {
    const context = await suite.newContext();
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }));
    const icon = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="icon"]').href;
      if (!href.startsWith('data:image/png')) return { href };
      const bitmap = await createImageBitmap(await (await fetch(href)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      // Opaque rows, top to bottom: the nose is narrower than the wings.
      const widths = [];
      for (let y = 0; y < bitmap.height; y++) {
        let n = 0;
        for (let x = 0; x < bitmap.width; x++) n += data[(y * bitmap.width + x) * 4 + 3] === 255;
        if (n) widths.push(n);
      }
      return { size: [bitmap.width, bitmap.height], rows: widths.length, first: widths[0], widest: Math.max(...widths) };
    });
    assert.equal(icon.size?.[0], icon.size?.[1], JSON.stringify(icon));
    assert.ok(icon.rows > 20 && icon.first < icon.widest / 4, JSON.stringify(icon));
    await context.close();
  });

  test('the first start shows the controls card until a key, which does nothing else; a reload and a replay do not', async () => {
    // A portrait page shows the picture unturned, as -rotate 0 shows it offscreen, where F1 opens the
    // same card at once.
    runNative(suite.refDir, 'viewkey F1\ngrabview first-card.png\n', { seed: 3, rotate: 0 });
    runNative(suite.refDir, 'wait 500\ngrab first-title.png\n', { seed: 3, rotate: 0 });
    const portrait = { width: 600, height: 800 };
    // Storage of its own that has never seen the card.
    const context = await suite.browser.createBrowserContext();
    const url = pageUrl(suite.pageHttp, { script: '', seed: 3 });
    const { page, problems } = await openPage(context, url, portrait);
    await play(page, 'grab first-card.png\n');
    assert.equal(await compareGrabs(page, suite.origin, ['first-card.png']), '');
    // Space would start a game: here it only closes the card, and the title goes on as it would have.
    await page.keyboard.press('Space');
    await play(page, 'wait 500\ngrab first-title.png\n');
    assert.equal(await compareGrabs(page, suite.origin, ['first-title.png']), '');
    await page.evaluate(() => window.korvane.stored());

    await page.goto(url);
    await waitForFirstFrame(page);
    await play(page, 'wait 500\ngrab first-title.png\n');
    assert.equal(await compareGrabs(page, suite.origin, ['first-title.png']), '');
    assert.deepEqual(problems, []);
    await context.close();

    // Someone's replay in the address, on storage that never saw the card: the game plays under no
    // card, and nothing is stored, so the player's own first start still shows it.
    const fresh = await suite.browser.createBrowserContext();
    const link = await openPage(fresh, pageUrl(suite.pageHttp, { script: 'seed 3\nwait 100\n', seed: 3 }), portrait);
    await link.page.waitForFunction(() => window.korvane.scriptPlayed, { timeout: 10000 });
    const shown = await link.page.evaluate(async (origin) => {
      const canvas = document.getElementById('canvas');
      const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const bitmap = await createImageBitmap(await (await fetch(`${origin}/ref/first-card.png`)).blob());
      const copy = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      copy.drawImage(bitmap, 0, 0);
      const card = copy.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let same = 0;
      for (let i = 0; i < card.length; i += 4) same += card[i] === got[i] && card[i + 1] === got[i + 1] && card[i + 2] === got[i + 2];
      return same / (card.length / 4);
    }, suite.origin);
    assert.ok(shown < 0.9, `the replay shows the card (${shown} of the pixels)`);
    await link.page.evaluate(() => window.korvane.stored());
    await link.page.goto(url);
    await waitForFirstFrame(link.page);
    await play(link.page, 'grab first-card.png\n');
    assert.equal(await compareGrabs(link.page, suite.origin, ['first-card.png']), '');
    await fresh.close();
  });

  test('a phone\'s first start shows what a finger does, and a finger first on the keys\' card turns it; a tap then closes it', async () => {
    // Portrait pages: unturned, as -rotate 0 shows it offscreen, where F1 opens the keys' card.
    runNative(suite.refDir, 'viewkey F1\ngrabview touch-keys-card.png\n', { seed: 3, rotate: 0 });
    runNative(suite.refDir, 'wait 500\ngrab touch-title.png\n', { seed: 3, rotate: 0 });
    const url = pageUrl(suite.pageHttp, { script: '', seed: 3 });
    // The card as a number, to compare the two pages' cards with each other.
    const cardHash = (page) => page.evaluate(() => {
      const data = window.korvane.grabs.get('card').data;
      let h = 2166136261;
      for (let i = 0; i < data.length; i++) h = Math.imul(h ^ data[i], 16777619) >>> 0;
      return h;
    });
    const tap = async (page) => {
      const client = await page.createCDPSession();
      const at = await pagePoint(page, 120, 160);
      await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
      await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };

    // A phone, whose main pointer is a finger.
    const phone = await suite.browser.createBrowserContext();
    const onPhone = await openPage(phone, url, { width: 390, height: 844, hasTouch: true, isMobile: true });
    await play(onPhone.page, 'grab card\ngrab touch-keys-card.png\n');
    assert.notEqual(await compareGrabs(onPhone.page, suite.origin, ['touch-keys-card.png']), '',
      'the phone shows the keys\' card');
    const fingersCard = await cardHash(onPhone.page);
    // The tap would start a game: here it only closes the card.
    await tap(onPhone.page);
    await play(onPhone.page, 'wait 500\ngrab touch-title.png\n');
    assert.equal(await compareGrabs(onPhone.page, suite.origin, ['touch-title.png']), '');
    assert.deepEqual(onPhone.problems, []);
    await phone.close();

    // A desktop's page, touched before any key: the keys' card becomes the phone's, and the next tap
    // closes it.
    const desk = await suite.browser.createBrowserContext();
    const onDesk = await openPage(desk, url, { width: 600, height: 800 });
    await play(onDesk.page, 'grab touch-keys-card.png\n');
    assert.equal(await compareGrabs(onDesk.page, suite.origin, ['touch-keys-card.png']), '');
    await tap(onDesk.page);
    await play(onDesk.page, 'grab card\n');
    assert.equal(await cardHash(onDesk.page), fingersCard);
    await tap(onDesk.page);
    await play(onDesk.page, 'wait 500\ngrab touch-title.png\n');
    assert.equal(await compareGrabs(onDesk.page, suite.origin, ['touch-title.png']), '');
    assert.deepEqual(onDesk.problems, []);
    await desk.close();
  });

  test('a finger swiping across the page leaves nothing in the console', async () => {
    const context = await suite.newContext();
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }),
      { width: 800, height: 600, hasTouch: true });
    const said = [];
    page.on('console', (message) => said.push(`${message.type()}: ${message.text()}`));
    const client = await page.createCDPSession();
    const touch = (type, x) => client.send('Input.dispatchTouchEvent',
      { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: 300 }] });
    await touch('touchStart', 200);
    for (let x = 210; x <= 500; x += 10) await touch('touchMove', x);
    await touch('touchEnd', 500);
    await new Promise((resolve) => setTimeout(resolve, 300));
    // The touch starts the page's audio, which may have its own things to say.
    assert.deepEqual(said.filter((m) => /touch|cancel|passive/i.test(m)), []);
    await context.close();
  });
});
