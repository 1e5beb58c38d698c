// The page's benchmark rows: the CPU that headless Chromium spends while the game plays on the real
// clock (all of the browser's processes, over a stretch of seconds), at 240x320 and 1080x1920; at
// 240x320 the same beside a plain page that only puts a 240x320 picture on a canvas twenty times a
// second, turned and scaled as the game's, with the same key presses, the two measured in turn;
// the size of the program's .wasm, and how soon after the page starts loading its first frame is
// drawn.
//   node bench.mjs [--quick]   (KORVANE_PAGE, KORVANE_WASM)
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, pageFile, startServer, tempDir, waitForFirstFrame } from './support.mjs';

const quick = process.argv.includes('--quick');
const seconds = quick ? 2 : 10;
const repeats = quick ? 1 : 3;
const loads = quick ? 1 : 5;
const ticksPerSecond = 100; // the kernel's clock ticks in /proc/PID/stat
const seed = 7;

// Every process under `root`, the browser's helpers included.
function processTree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// Seconds of CPU, user and system, of each process of the tree.
function cpuTimes(root) {
  const times = new Map();
  for (const pid of processTree(root)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(pid, (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
    } catch {
      // gone meanwhile
    }
  }
  return times;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// What a page costs at least to show the game's frames: a picture that changes a band at a time,
// put whole on a canvas at the game's rate of twenty frames a second. Its canvas is laid out as the
// game page lays out its own (the transform in the address).
const plainPage = `<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
  #canvas { position: fixed; left: 0; top: 0; transform-origin: 0 0;
            image-rendering: pixelated; image-rendering: crisp-edges; }
</style></head><body>
<canvas id="canvas" width="240" height="320"></canvas>
<script>
  const canvas = document.getElementById('canvas');
  canvas.style.transform = new URLSearchParams(location.search).get('transform') || '';
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const image = new ImageData(240, 320);
  const pixels = new Uint32Array(image.data.buffer);
  let frame = 0;
  window.korvane = { firstFrame: 0 };
  setInterval(() => {
    pixels.fill(0xff000000);
    const row = (frame++ * 4) % 320;
    pixels.fill(0xffffffff, row * 240, (row + 8) * 240);
    context.putImageData(image, 0, 0);
    if (!window.korvane.firstFrame) window.korvane.firstFrame = performance.now();
  }, 50);
</script></body></html>
`;

async function playingCpu(browser, url, size, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  // One seed: each run plays the same game, with the same sounds at the same moments.
  await page.goto(url.includes('?') ? url : `${url}?size=${size}&seed=${seed}`);
  await waitForFirstFrame(page);
  await page.keyboard.press('Space');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const root = browser.process().pid;
  const before = cpuTimes(root);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = cpuTimes(root);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  await page.close();
  let used = 0;
  for (const [pid, t] of after) used += t - (before.get(pid) || 0);
  return (100 * used) / elapsed;
}

async function firstFrameMs(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await waitForFirstFrame(page);
  const ms = await page.evaluate(() => window.korvane.firstFrame);
  await page.close();
  return ms;
}

async function canvasTransform(browser, url, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(`${url}?size=240x320`);
  await waitForFirstFrame(page);
  const transform = await page.evaluate(() => document.getElementById('canvas').style.transform);
  await page.close();
  return transform;
}

const served = tempDir('bench');
fs.writeFileSync(path.join(served, 'plain.html'), plainPage);
const { server, origin } = await startServer(served);
const url = `${origin}/${path.basename(pageFile)}`;
const browser = await launchBrowser();
const rows = [];
try {
  // A fresh browser's first start shows the controls card until a key, which the key that starts a
  // game would only close: it is closed once here, and the browser remembers it for every run.
  {
    const page = await browser.newPage();
    await page.goto(`${url}?size=240x320`);
    await waitForFirstFrame(page);
    await page.keyboard.press('KeyZ');
    await page.evaluate(() => window.korvane.stored());
    await page.close();
  }
  for (const [size, viewport, goal] of [
    ['240x320', { width: 800, height: 600 }, 3],
    ['1080x1920', { width: 1920, height: 1080 }, 10],
  ]) {
    const runs = [];
    for (let i = 0; i < repeats; i++) runs.push(await playingCpu(browser, url, size, viewport));
    rows.push([`page playing, CPU of one core`, size, `${median(runs).toFixed(2)} %`, `< ${goal} %`,
      median(runs) < goal]);
  }
  {
    const viewport = { width: 800, height: 600 };
    const plainUrl = `${origin}/ref/plain.html?transform=${encodeURIComponent(await canvasTransform(browser, url, viewport))}`;
    const game = [], plain = [];
    for (let i = 0; i < repeats; i++) {
      game.push(await playingCpu(browser, url, '240x320', viewport));
      plain.push(await playingCpu(browser, plainUrl, '240x320', viewport));
    }
    const ratio = median(game) / median(plain);
    rows.push(['plain canvas page, CPU of one core', '240x320', `${median(plain).toFixed(2)} %`, '', null]);
    rows.push(['page playing / plain canvas page', '240x320', ratio.toFixed(2), '<= 1.15', ratio <= 1.15]);
  }
  const wasm = fs.statSync(process.env.KORVANE_WASM).size / 1000;
  rows.push(['the program, .wasm', '-', `${wasm.toFixed(0)} KB`, '< 500 KB', wasm < 500]);
  const frames = [];
  for (let i = 0; i < loads; i++) frames.push(await firstFrameMs(browser, url));
  rows.push(['page load to first frame', '240x320', `${median(frames).toFixed(0)} ms`, '< 1000 ms',
    median(frames) < 1000]);
} finally {
  await browser.close();
  server.close();
}

console.log(`${'row'.padEnd(34)} ${'size'.padEnd(10)} ${'median'.padStart(12)}  goal`);
for (const [name, size, value, goal, met] of rows) {
  console.log(`${name.padEnd(34)} ${size.padEnd(10)} ${value.padStart(12)}  ${goal.padEnd(10)}${quick || met === null ? '' : met ? ' ok' : ' MISSED'}`);
}
