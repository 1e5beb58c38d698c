// The page's benchmark rows: the CPU that headless Chromium spends while the game plays on the real
// clock (all of the browser's processes, over a stretch of seconds), at 240x320 and 1080x1920, the
// size of the program's .wasm, and how soon after the page starts loading its first frame is drawn.
//   node bench.mjs [--quick]   (KORVANE_PAGE, KORVANE_WASM)
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, pageFile, startServer, tempDir, waitForFirstFrame } from './support.mjs';

const quick = process.argv.includes('--quick');
const seconds = quick ? 2 : 10;
const repeats = quick ? 1 : 3;
const loads = quick ? 1 : 5;
const ticksPerSecond = 100; // the kernel's clock ticks in /proc/PID/stat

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

async function playingCpu(browser, url, size, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(`${url}?size=${size}`);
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

const { server, origin } = await startServer(tempDir('bench'));
const url = `${origin}/${path.basename(pageFile)}`;
const browser = await launchBrowser();
const rows = [];
try {
  for (const [size, viewport, goal] of [
    ['240x320', { width: 800, height: 600 }, 3],
    ['1080x1920', { width: 1920, height: 1080 }, 10],
  ]) {
    const runs = [];
    for (let i = 0; i < repeats; i++) runs.push(await playingCpu(browser, url, size, viewport));
    rows.push([`page playing, CPU of one core`, size, `${median(runs).toFixed(2)} %`, `< ${goal} %`,
      median(runs) < goal]);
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
  console.log(`${name.padEnd(34)} ${size.padEnd(10)} ${value.padStart(12)}  ${goal.padEnd(10)}${quick ? '' : met ? ' ok' : ' MISSED'}`);
}
