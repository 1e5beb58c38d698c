// The browser page in headless Chromium: it loads, its canvas shows exactly the native program's
// frames, the page's keys, mouse and touch act as the desktop's, a flip outlives a reload, and the
// one-file page plays from disk.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  compareGrabs, grabNames, openAndPlay, openPage, pageFile, pagePoint, pageSuite, pageUrl, runNative,
  waitForFirstFrame,
} from './support.mjs';

// The intro pages, a game played by keys and the stylus, then left alone until the mines end it.
function wholeGame(tag) {
  const lines = ['wait 100', `grab ${tag}-intro-0.png`, 'key Down', 'wait 100', `grab ${tag}-intro-1.png`,
    'key Down', 'wait 100', `grab ${tag}-intro-2.png`, 'key Space'];
  const moves = [['key Up'], ['key Space'], ['key Down', 'key Down'], ['key Right'], ['key Left'],
    ['press 100 150', 'wait 400', 'release 100 150']];
  for (let step = 1; step <= 30; step++) {
    lines.push(...moves[step % moves.length], 'wait 450', `grab ${tag}-play-${step}.png`);
  }
  for (let step = 1; step <= 30; step++) lines.push('wait 2450', `grab ${tag}-late-${step}.png`);
  return lines.join('\n') + '\n';
}

const suite = pageSuite('ref');

describe('the page', () => {
  test('loads, shows the title screen turned and scaled on black, and reports no error', async () => {
    const context = await suite.newContext();
    const { page, problems } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }));
    const shown = await page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      const box = canvas.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, box: [box.left, box.top, box.width, box.height],
        background: getComputedStyle(document.body).backgroundColor, storage: window.korvane.storage };
    });
    // 240x320 turned is 320x240: twice that fits 800x600, centred.
    assert.deepEqual(shown, { width: 240, height: 320, box: [80, 60, 640, 480],
      background: 'rgb(0, 0, 0)', storage: 'kept' });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('shows the native frames pixel for pixel: intro pages, a seeded game and its end, both hands', async () => {
    const right = wholeGame('r');
    const left = wholeGame('l');
    runNative(suite.refDir, right);
    runNative(suite.refDir, left, { lefthand: true });

    const context = await suite.newContext();
    const first = await openAndPlay(context, suite.pageHttp, right, { seed: 7 });
    assert.equal(await compareGrabs(first.page, suite.origin, grabNames(right)), '');
    const late = await first.page.evaluate(() => window.korvane.grabs.size);
    assert.equal(late, grabNames(right).length);
    await first.page.close();

    // The left hand as the stored setting of this browser: flipped, and the page loaded again.
    const second = await openPage(context, pageUrl(suite.pageHttp, { script: '' }));
    // On the title screen the key that points away from the horizon flips the display.
    await second.page.keyboard.press('ArrowDown');
    await second.page.goto(pageUrl(suite.pageHttp, { script: '', seed: 7 }));
    await waitForFirstFrame(second.page);
    assert.equal(await second.page.evaluate((text) => window.korvane.play(text), left), '');
    assert.equal(await compareGrabs(second.page, suite.origin, grabNames(left)), '');
    assert.deepEqual([...first.problems, ...second.problems], []);
    await context.close();
  });

  test('takes Space, the four arrows turned with the picture, a click and a tap as the desktop does', async () => {
    // Each page event, and the device's input that the desktop makes of it.
    const steps = [
      { name: 'space', act: (p) => p.keyboard.press('Space'), native: ['key Space'] },
      { name: 'arrow-up', act: (p) => p.keyboard.press('ArrowUp'), native: ['key Right'] },
      { name: 'arrow-left', act: (p) => p.keyboard.press('ArrowLeft'), native: ['key Up'] },
      { name: 'arrow-right', act: (p) => p.keyboard.press('ArrowRight'), native: ['key Down'] },
      { name: 'arrow-down', act: (p) => p.keyboard.press('ArrowDown'), native: ['key Left'] },
      { name: 'click', point: [200, 60], native: ['press 200 60', 'release 200 60'],
        act: async (p, at) => p.mouse.click(at.x, at.y) },
      { name: 'tap', point: [40, 250], native: ['press 40 250', 'release 40 250'],
        act: async (p, at) => p.touchscreen.tap(at.x, at.y) },
    ];
    const wait = 'wait 300';
    const native = ['wait 200'];
    for (const s of steps) native.push(...s.native, wait, `grab input-${s.name}.png`);
    runNative(suite.refDir, native.join('\n') + '\n');

    const context = await suite.newContext();
    const { page, problems } = await openPage(context, pageUrl(suite.pageHttp, { script: '', seed: 7 }),
      { width: 800, height: 600, hasTouch: true });
    assert.equal(await page.evaluate(() => window.korvane.play('wait 200')), '');
    for (const s of steps) {
      const at = s.point ? await pagePoint(page, ...s.point) : null;
      await s.act(page, at);
      assert.equal(await page.evaluate((text) => window.korvane.play(text), `${wait}\ngrab input-${s.name}.png`), '');
    }
    assert.equal(await compareGrabs(page, suite.origin, steps.map((s) => `input-${s.name}.png`)), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('plays on the real clock, and Escape brings the title screen back with the flip kept', async () => {
    const title = 'wait 100\ngrab title-right.png\nkey Left\nwait 100\ngrab title-left.png\n';
    runNative(suite.refDir, title, { seed: 3 });
    const context = await suite.newContext();
    const { page, problems } = await openPage(context, pageUrl(suite.pageHttp));
    const pixels = () => page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data
        .filter((_, i) => i % 97 === 0)).join(',');
    });
    await page.keyboard.press('Space');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const early = await pixels();
    // A loaded machine may hold the page's frames back for a while.
    let moved = false;
    for (const end = Date.now() + 10000; !moved && Date.now() < end;) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      moved = (await pixels()) !== early;
    }
    assert.ok(moved, 'the game moves by itself');

    // Escape ends the game and the run; the page begins a new one. Flipped there, ended again, the
    // next run starts left-handed.
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await page.goto(pageUrl(suite.pageHttp, { script: '', seed: 3 }));
    await waitForFirstFrame(page);
    assert.equal(await page.evaluate(() => window.korvane.play('wait 100\ngrab title-left.png\n')), '');
    assert.equal(await compareGrabs(page, suite.origin, ['title-left.png']), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('wakes for the game\'s ticks by one repeating timer, which a pause stops and a resume starts again', async () => {
    const context = await suite.newContext();
    const page = await context.newPage();
    // The page's timers and frames, counted.
    await page.evaluateOnNewDocument(() => {
      const timers = { timeouts: 0, live: new Set(), mostLive: 0, frames: 0 };
      window.testTimers = timers;
      const { setTimeout: later, setInterval: every, clearInterval: stop } = window;
      window.setTimeout = (...args) => { timers.timeouts++; return later(...args); };
      window.setInterval = (...args) => {
        const id = every(...args);
        timers.live.add(id);
        timers.mostLive = Math.max(timers.mostLive, timers.live.size);
        return id;
      };
      window.clearInterval = (id) => { timers.live.delete(id); stop(id); };
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        timers.frames++;
        return put.apply(this, args);
      };
    });
    await page.setViewport({ width: 800, height: 600 });
    await page.goto(pageUrl(suite.pageHttp, { seed: 3 }));
    await waitForFirstFrame(page);
    await page.keyboard.press('Space');
    const counts = () => page.evaluate(() => ({ ...window.testTimers, live: window.testTimers.live.size }));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    await sleep(500);
    const start = await counts();
    await sleep(2000);
    const played = await counts();
    const frames = played.frames - start.frames;
    assert.ok(frames >= 10, `the game plays on (${frames} frames in 2 s)`);
    assert.ok(played.timeouts - start.timeouts < frames / 2,
      `${played.timeouts - start.timeouts} timeouts for ${frames} frames`);
    assert.equal(played.live, 1);

    await page.keyboard.press('KeyP');
    await sleep(300);
    assert.equal((await counts()).live, 0, 'nothing ticks while the game stands still');
    await page.keyboard.press('Space');
    for (const end = Date.now() + 5000; (await counts()).live === 0 && Date.now() < end;) await sleep(100);
    const resumed = await counts();
    assert.equal(resumed.live, 1, 'the game ticks again');
    assert.equal(resumed.mostLive, 1, 'never two at once');
    await context.close();
  });

  test('plays through a worklet without a deprecation, sleeps through silence, wakes for the next effect, and stays asleep muted', async () => {
    // Opened from disk too, where the page's origin is opaque.
    for (const [muted, url] of [[false, suite.pageHttp], [true, suite.pageHttp], [false, pathToFileURL(pageFile).href]]) {
      const context = await suite.newContext();
      const page = await context.newPage();
      const said = [];
      page.on('console', (message) => said.push(message.text()));
      // The page's worklet node, to hear what the page sends it.
      await page.evaluateOnNewDocument(() => {
        const Real = window.AudioWorkletNode;
        window.AudioWorkletNode = class extends Real {
          constructor(audio, ...rest) {
            super(audio, ...rest);
            window.testAudio = { context: audio, loudest: 0 };
            const post = this.port.postMessage.bind(this.port);
            this.port.postMessage = (block, transfer) => {
              for (const v of block) window.testAudio.loudest = Math.max(window.testAudio.loudest, Math.abs(v));
              post(block, transfer);
            };
          }
        };
      });
      await page.goto(pageUrl(url));
      await waitForFirstFrame(page);
      // A key the game ignores lets the audio start; M mutes.
      await page.keyboard.press(muted ? 'KeyM' : 'Shift');
      await page.waitForFunction(() => window.testAudio, { timeout: 5000 });
      // The title screen is silent.
      await page.waitForFunction(() => window.testAudio.context.state === 'suspended', { timeout: 5000 });
      await page.evaluate(() => { window.testAudio.loudest = 0; });
      await page.keyboard.press('Space');
      await new Promise((resolve) => setTimeout(resolve, 500));
      const heard = await page.evaluate(() => [window.testAudio.context.state, window.testAudio.loudest > 0]);
      assert.deepEqual(heard, muted ? ['suspended', false] : ['running', true], `${muted ? 'muted' : 'unmuted'} at ${url}`);
      assert.deepEqual(said.filter((text) => /deprecat|no sound/i.test(text)), []);
      await context.close();
    }
  });

  test('plays opened straight from disk', async () => {
    const script = 'wait 100\ngrab disk-title.png\nkey Space\nwait 500\ngrab disk-play.png\n';
    runNative(suite.refDir, script);
    const context = await suite.newContext();
    const { page, problems } = await openAndPlay(context, pathToFileURL(pageFile).href, script, { seed: 7 });
    assert.equal(await compareGrabs(page, suite.origin, grabNames(script)), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('speaks German when asked, and reports a bad script line instead of starting', async () => {
    const script = 'wait 100\ngrab german.png\nkey Down\nwait 100\ngrab german-1.png\n';
    runNative(suite.refDir, script, { language: 'de' });
    const context = await suite.newContext();
    const german = await openAndPlay(context, suite.pageHttp, script, { lang: 'de', seed: 7 });
    assert.equal(await compareGrabs(german.page, suite.origin, grabNames(script)), '');
    assert.deepEqual(german.problems, []);

    const bad = await context.newPage();
    await bad.goto(pageUrl(suite.pageHttp, { script: 'wait soon\n' }));
    await bad.waitForFunction(() => document.getElementById('message').textContent.length > 0);
    assert.match(await bad.evaluate(() => document.getElementById('message').textContent), /page\.script:1:/);
    await context.close();
  });

  test('plays on with the defaults when the browser refuses storage, and says so', async () => {
    const script = 'wait 100\ngrab refused-title.png\nkey Space\nwait 300\ngrab refused-play.png\n';
    runNative(suite.refDir, script);
    const context = await suite.newContext();
    const page = await context.newPage();
    const warnings = [];
    page.on('console', (message) => {
      if (['warn', 'warning'].includes(message.type())) warnings.push(message.text());
    });
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'indexedDB', {
        get() { throw new DOMException('storage is off', 'SecurityError'); },
      });
    });
    await page.goto(pageUrl(suite.pageHttp, { script: '', seed: 7 }));
    await waitForFirstFrame(page);
    // Nothing is kept, so every start is a first start: the controls card shows, and the key that
    // closes it does nothing else (Space would start a game).
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate((text) => window.korvane.play(text), script), '');
    assert.equal(await page.evaluate(() => window.korvane.storage), 'refused');
    assert.ok(warnings.some((w) => w.includes('keeps no settings')), warnings.join('\n'));
    assert.equal(await compareGrabs(page, suite.origin, grabNames(script)), '');
    // Escape stores into a folder that goes nowhere; the next run starts all the same.
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.korvane.play('wait 100')), '');
    await context.close();
  });

  test('keeps what is stored when the copy left by a closing page is unreadable', async () => {
    const script = 'wait 100\ngrab kept-left.png\n';
    runNative(suite.refDir, script, { lefthand: true });
    const context = await suite.newContext();
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }));
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.korvane.play('') === '');
    await new Promise((resolve) => setTimeout(resolve, 200));
    await page.evaluate(() => localStorage.setItem('korvane-settings-pending', '{"Korvane.conf": '));
    await page.evaluate(() => location.reload());
    await waitForFirstFrame(page);
    await page.evaluate((text) => window.korvane.play(text), script);
    assert.equal(await compareGrabs(page, suite.origin, grabNames(script)), '');
    await context.close();
  });

  test('writes nothing for a replay in the address, and keeps grabs by name in a Map with a cap', async () => {
    const context = await suite.newContext();
    // The device's Left flips the title screen; Escape ends the run, which would store the flip.
    const replay = 'wait 100\nkey Left\nwait 100\ngrab link.png\nkey Escape\nwait 100\n';
    const link = await openPage(context, pageUrl(suite.pageHttp, { script: replay, seed: 3 }));
    await link.page.waitForFunction(() => window.korvane.scriptPlayed, { timeout: 10000 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await link.page.evaluate(() => window.korvane.grabs.size), 0);
    assert.ok(link.problems.some((p) => p.includes('its grabs are skipped')), link.problems.join('\n'));
    await link.page.close();

    const title = 'wait 100\ngrab title-still-right.png\n';
    runNative(suite.refDir, title, { seed: 3 });
    const { page } = await openAndPlay(context, suite.pageHttp, title, { seed: 3 });
    assert.equal(await compareGrabs(page, suite.origin, grabNames(title)), '');

    const names = ['__proto__'];
    for (let i = 0; i < 300; i++) names.push(`g${i}`);
    assert.equal(await page.evaluate(() => window.korvane.play('grab __proto__')), '');
    assert.deepEqual(await page.evaluate(() => [Object.getPrototypeOf(window.korvane.grabs) === Map.prototype,
      window.korvane.grabs.has('__proto__')]), [true, true]);
    assert.equal(await page.evaluate((text) => window.korvane.play(text), names.map((n) => `grab ${n}`).join('\n')), '');
    // The newest 256: of 302 grabs the first 46 went.
    assert.deepEqual(await page.evaluate(() => [window.korvane.grabs.size, window.korvane.grabs.has('g43'),
      window.korvane.grabs.has('g44'), window.korvane.grabs.has('g299')]), [256, false, true, true]);
    await context.close();
  });

  test('plays a long script from the address in slices, answering meanwhile, to the native end', async () => {
    // Half an hour of the title screen's ticks, thirty-six thousand of them; the page's own tasks
    // run while they play, and the last frame is the native program's.
    const wait = 'wait 1800000\n';
    runNative(suite.refDir, wait + 'grab long-end.png\n', { seed: 3 });
    const context = await suite.newContext();
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: wait, seed: 3 }));
    const answered = await page.evaluate(() => new Promise((resolve) => {
      setTimeout(() => resolve(window.korvane.scriptPlayed), 0);
    }));
    assert.equal(answered, false, 'the page answered only once the script had played');
    await page.waitForFunction(() => window.korvane.scriptPlayed, { timeout: 60000 });
    // The address's script grabs nothing: the test takes the canvas itself.
    await page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      window.korvane.grabs.set('long-end.png', canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height));
    });
    assert.equal(await compareGrabs(page, suite.origin, ['long-end.png']), '');
    await context.close();
  });
});
