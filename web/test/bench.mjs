// The page's benchmark rows: the CPU that headless Chromium spends while the game plays on the real
// clock (all of the browser's processes, over a stretch of seconds), at 240x320 and 1080x1920; at
// 240x320 the same beside a plain page that only puts a 240x320 picture on a canvas twenty times a
// second, turned and scaled as the game's, with the same key presses: the two in turn, pair after
// pair, each pair's ratio printed and the median of the ratios judged, so that the machine's load,
// which moves within a minute, weighs on both halves of a pair alike; the size of the program's
// .wasm, how soon after the page starts loading its first frame is drawn, and the page's frames
// drawn by its own build under node beside that build's fill-and-copy floor.
//   node bench.mjs [--quick] [--threads]   (KORVANE_PAGE, KORVANE_WASM, KORVANE_PAGE_FRAMES; KORVANE_BENCH_CPUS)
// --threads also prints where the time went, thread by thread, for the game and the plain page.
// KORVANE_BENCH_CPUS (a taskset list) keeps the browser's processes on those cores.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, pageFile, startServer, tempDir, waitForFirstFrame } from './support.mjs';

const quick = process.argv.includes('--quick');
const byThread = process.argv.includes('--threads');
const seconds = quick ? 2 : 10;
const repeats = quick ? 1 : 3;
const pairs = quick ? 1 : 7;
const loads = quick ? 1 : 5;
const ticksPerSecond = 100; // the kernel's clock ticks in /proc/PID/stat
const seed = 7;
const cpus = process.env.KORVANE_BENCH_CPUS || '';

function statFields(file) {
  const stat = fs.readFileSync(file, 'utf8');
  return { name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
    fields: stat.slice(stat.lastIndexOf(')') + 2).split(' ') };
}

// Every process under `root`, the browser's helpers included.
function processTree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), Number(statFields(`/proc/${entry}/stat`).fields[1]));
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

// The kind of a browser process: its --type, or "browser".
function processKind(pid) {
  try {
    const words = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = words.find((w) => w.startsWith('--type='));
    const service = words.find((w) => w.startsWith('--utility-sub-type='));
    return service ? service.slice(service.lastIndexOf('.') + 1) : type ? type.slice(7) : 'browser';
  } catch {
    return '?';
  }
}

// Seconds of CPU of each thread of the tree, keyed "pid/tid", with what the thread is for as
// "process kind: thread name". The scheduler's own count, in nanoseconds, where the kernel keeps it:
// the user and system times of stat move in steps of a clock tick, a tenth of a per cent of a core
// over ten seconds.
function cpuTimes(root) {
  const times = new Map();
  for (const pid of processTree(root)) {
    const kind = byThread ? processKind(pid) : '';
    let threads;
    try {
      threads = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of threads) {
      const dir = `/proc/${pid}/task/${tid}`;
      try {
        const { name, fields } = statFields(`${dir}/stat`);
        let seconds = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
        try {
          seconds = Number(fs.readFileSync(`${dir}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
        } catch {
          // no scheduler statistics in this kernel
        }
        times.set(`${pid}/${tid}`, { what: `${kind}: ${name}`, seconds });
      } catch {
        // gone meanwhile
      }
    }
  }
  return times;
}

// Keeps every thread of the browser on the benchmark's cores; what it starts later inherits them.
function pinBrowser(root) {
  if (!cpus) return;
  for (const pid of processTree(root)) {
    try {
      execFileSync('taskset', ['-a', '-p', '-c', cpus, String(pid)], { stdio: 'ignore' });
    } catch {
      // gone meanwhile
    }
  }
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

// The share of one core that the browser spends while `url` plays, and (with --threads) each
// thread's share.
async function playingCpu(browser, url, size, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  // One seed: each run plays the same game, with the same sounds at the same moments.
  await page.goto(url.includes('?') ? url : `${url}?size=${size}&seed=${seed}`);
  await waitForFirstFrame(page);
  await page.keyboard.press('Space');
  const root = browser.process().pid;
  pinBrowser(root);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const before = cpuTimes(root);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = cpuTimes(root);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  await page.close();
  let used = 0;
  const threads = new Map();
  for (const [key, { what, seconds: t }] of after) {
    const spent = t - (before.get(key)?.seconds || 0);
    used += spent;
    threads.set(what, (threads.get(what) || 0) + (100 * spent) / elapsed);
  }
  return { percent: (100 * used) / elapsed, threads };
}

// The median share of each thread over runs, the busiest first.
function threadTable(runs) {
  const names = new Set(runs.flatMap((r) => [...r.threads.keys()]));
  return [...names].map((name) => [name, median(runs.map((r) => r.threads.get(name) || 0))])
    .filter(([, share]) => share >= 0.05).sort((a, b) => b[1] - a[1]);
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
  const viewport = { width: 800, height: 600 };
  const plainUrl = `${origin}/ref/plain.html?transform=${encodeURIComponent(await canvasTransform(browser, url, viewport))}`;
  const game = [], plain = [];
  for (let i = 0; i < pairs; i++) {
    game.push(await playingCpu(browser, url, '240x320', viewport));
    plain.push(await playingCpu(browser, plainUrl, '240x320', viewport));
    console.log(`pair ${i + 1}: page ${game[i].percent.toFixed(2)} %, plain ${plain[i].percent.toFixed(2)} %, ` +
      `ratio ${(game[i].percent / plain[i].percent).toFixed(2)}`);
  }
  const ratio = median(game.map((g, i) => g.percent / plain[i].percent));
  const big = [];
  for (let i = 0; i < repeats; i++) big.push(await playingCpu(browser, url, '1080x1920', { width: 1920, height: 1080 }));
  for (const [size, runs, goal] of [['240x320', game, 3], ['1080x1920', big, 10]]) {
    const share = median(runs.map((r) => r.percent));
    rows.push([`page playing, CPU of one core`, size, `${share.toFixed(2)} %`, `< ${goal} %`, share < goal]);
  }
  rows.push(['plain canvas page, CPU of one core', '240x320', `${median(plain.map((r) => r.percent)).toFixed(2)} %`, '', null]);
  rows.push([`page playing / plain page, ${pairs} pairs`, '240x320', ratio.toFixed(2), '<= 1.15', ratio <= 1.15]);
  if (byThread) {
    for (const [title, runs] of [['page playing', game], ['plain canvas page', plain]]) {
      console.log(`\n${title}, 240x320, % of one core by thread (medians):`);
      for (const [name, share] of threadTable(runs)) console.log(`  ${share.toFixed(2).padStart(6)}  ${name}`);
    }
    console.log('');
  }
  // The page's frames under node: the browser's share of a frame is too small to show how the
  // painter was compiled, and this shows it alone.
  if (process.env.KORVANE_PAGE_FRAMES) {
    const run = [process.execPath, process.env.KORVANE_PAGE_FRAMES];
    const [command, ...args] = cpus ? ['taskset', '-c', cpus, ...run] : run;
    const printed = execFileSync(command, args, { encoding: 'utf8' });
    for (const line of printed.trim().split('\n')) {
      const [frame, micros, ratio] = line.split(' ');
      if (frame === 'floor') continue;
      rows.push([`${frame === 'gameover' ? 'game over' : frame} frame in wasm / its floor`, '240x320',
        `${ratio} (${Number(micros).toFixed(1)} µs)`, '', null]);
    }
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

console.log(`${'row'.padEnd(36)} ${'size'.padEnd(10)} ${'median'.padStart(12)}  goal`);
for (const [name, size, value, goal, met] of rows) {
  console.log(`${name.padEnd(36)} ${size.padEnd(10)} ${value.padStart(12)}  ${goal.padEnd(10)}${quick || met === null ? '' : met ? ' ok' : ' MISSED'}`);
}
