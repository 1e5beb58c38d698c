// What the page's tests share: Debian's Chromium driven by puppeteer-core, a server on loopback for
// the page and the reference frames, and runs of the native program on its offscreen host.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const pageFile = process.env.KORVANE_PAGE;
export const nativeProgram = process.env.KORVANE_NATIVE;
if (!pageFile || !nativeProgram)
  throw new Error('set KORVANE_PAGE to korvane.html and KORVANE_NATIVE to the native program');

const types = { '.html': 'text/html', '.png': 'image/png', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves the page's folder at / and a folder of reference frames at /ref/; the page opened from disk
// fetches the frames too, so they may be read from any origin.
export async function startServer(refDir) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const name = decodeURIComponent(url.pathname);
    const file = name.startsWith('/ref/')
      ? path.join(refDir, path.basename(name))
      : path.join(path.dirname(pageFile), path.basename(name));
    fs.readFile(file, (error, data) => {
      if (error) {
        // With a body of its own: an empty answer would be the browser's error page, which has no
        // origin to keep storage for.
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Access-Control-Allow-Origin': '*',
        'Cache-Control': 'no-store',
      });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export function launchBrowser() {
  return puppeteer.launch({
    executablePath: process.env.KORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Root may not use Chromium's sandbox.
    args: ['--no-sandbox', '--mute-audio'],
  });
}

// The setup every page test file shares: a folder for the native reference frames, the server for
// the page and those frames, and one browser. Registers the file's before and after hooks and
// returns an object whose fields are filled in once `before` has run: browser, server, origin, refDir
// and pageHttp (the page's address on that server).
export function pageSuite(tag) {
  const suite = { browser: undefined, server: undefined, origin: undefined, refDir: undefined, pageHttp: undefined };
  before(async () => {
    suite.refDir = tempDir(tag);
    ({ server: suite.server, origin: suite.origin } = await startServer(suite.refDir));
    suite.pageHttp = `${suite.origin}/korvane.html`;
    suite.browser = await launchBrowser();
  });
  // A browser context of a player who has closed the controls card before, on the server's page
  // and on the page opened from disk: the first start on fresh storage shows the card and stands the
  // game still until a key. Every page test starts from this, but the one about the card.
  suite.newContext = async () => {
    const context = await suite.browser.createBrowserContext();
    await markControlsShown(context, `${suite.origin}/`);
    await markControlsShown(context, pathToFileURL(path.dirname(pageFile)).href);
    return context;
  };
  after(async () => {
    await suite.browser?.close();
    suite.server?.close();
  });
  return suite;
}

// The settings the page takes from localStorage at its next start, as a closing page leaves them
// there (web/page.js, keepPending): the card's mark for the origin of `url`.
const pendingSettingsKey = 'korvane-settings-pending';
export async function markControlsShown(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate((key) => {
    localStorage.setItem(key, JSON.stringify({ 'Korvane.conf': '[Settings]\nControlsShown=1\n' }));
  }, pendingSettingsKey);
  await page.close();
}

export function tempDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `korvane-${tag}-`));
}

// Runs the native program on the offscreen host in `dir`, so a script's `grab NAME` lands there.
export function runNative(dir, scriptText, { seed = 7, size = '240x320', lefthand = false, language = 'C', rotate } = {}) {
  // A settings folder of each run's own: a run stores its hand when it ends.
  const config = fs.mkdtempSync(path.join(dir, 'config-'));
  if (lefthand) fs.writeFileSync(path.join(config, 'Korvane.conf'), '[Settings]\nLefthand = 1\n');
  fs.writeFileSync(path.join(dir, 'run.script'), scriptText);
  const turn = rotate === undefined ? [] : ['-rotate', String(rotate)];
  execFileSync(nativeProgram, ['-platform', 'offscreen', '-seed', String(seed), '-size', size, ...turn,
    '-script', 'run.script'], { cwd: dir, env: { ...process.env, XDG_CONFIG_HOME: config, LANGUAGE: language, LANG: 'C', LC_ALL: '' }, stdio: 'pipe' });
}

// A page in a browser context of its own (its own storage), with its errors collected.
export async function openPage(context, url, viewport = { width: 800, height: 600 }) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    // A host without a board answers the page's one question about it with 404, which the browser
    // itself logs; the page takes it for no board.
    const board = /\/api\/scores\?limit=1$/.test(message.location().url || '');
    if (message.type() === 'error' && !(board && message.text().startsWith('Failed to load resource')))
      problems.push(message.text());
  });
  await page.setViewport(viewport);
  await page.goto(url);
  await waitForFirstFrame(page);
  return { page, problems };
}

export async function waitForFirstFrame(page) {
  await page.waitForFunction(() => window.korvane && window.korvane.firstFrame > 0, { timeout: 10000 });
}

// The page on the script's clock, playing `script` as the page's own code does: a script in the
// address is someone else's replay, which writes nothing, not even the page's grabs.
export async function openAndPlay(context, base, script, options = {}, viewport = undefined) {
  const opened = await openPage(context, pageUrl(base, { ...options, script: '' }), viewport);
  assert.equal(await opened.page.evaluate((text) => window.korvane.play(text), script), '');
  return opened;
}

export function pageUrl(base, { script, seed, size, lang } = {}) {
  const query = new URLSearchParams();
  if (script !== undefined) query.set('script', script);
  if (seed !== undefined) query.set('seed', String(seed));
  if (size !== undefined) query.set('size', size);
  if (lang !== undefined) query.set('lang', lang);
  const text = query.toString();
  return text ? `${base}?${text}` : base;
}

// The grabs of the script's `grab` lines, each against the native frame of the same name: '' when
// every pixel matches, else what differed. With `turned`, the page's grab holds the device's picture
// and the native frame holds it as the desktop shows it, a quarter turn counter-clockwise (an
// overlay's grabview).
export async function compareGrabs(page, origin, names, { turned = false } = {}) {
  return page.evaluate(async (origin, names, turned) => {
    const report = [];
    for (const name of names) {
      const got = window.korvane.grabs.get(name);
      if (!got) {
        report.push(`${name}: not grabbed`);
        continue;
      }
      const blob = await (await fetch(`${origin}/ref/${encodeURIComponent(name)}`)).blob();
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const want = context.getImageData(0, 0, bitmap.width, bitmap.height);
      const [wantWidth, wantHeight] = turned ? [got.height, got.width] : [got.width, got.height];
      if (want.width !== wantWidth || want.height !== wantHeight) {
        report.push(`${name}: ${got.width}x${got.height}, native ${want.width}x${want.height}`);
        continue;
      }
      let differ = 0;
      let first = null;
      for (let y = 0; y < got.height; y++) {
        for (let x = 0; x < got.width; x++) {
          const g = 4 * (y * got.width + x);
          const w = turned ? 4 * ((got.width - 1 - x) * want.width + y) : g;
          let same = true;
          for (let c = 0; c < 4; c++) same = same && got.data[g + c] === want.data[w + c];
          if (same) continue;
          if (!first) first = `(${x}, ${y})`;
          differ++;
        }
      }
      if (differ) report.push(`${name}: ${differ} pixels differ, the first at ${first}`);
    }
    return report.join('\n');
  }, origin, names, turned);
}

// Where a device pixel's centre lies on the page, found from the turned canvas's box alone.
export async function pagePoint(page, dx, dy) {
  return page.evaluate((dx, dy) => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const turned = box.width > box.height !== canvas.width > canvas.height;
    const scale = box.width / (turned ? canvas.height : canvas.width);
    // Turned a quarter turn counter-clockwise: device rows run left to right, columns bottom to top.
    return turned
      ? { x: box.left + (dy + 0.5) * scale, y: box.top + (canvas.width - 1 - dx + 0.5) * scale }
      : { x: box.left + (dx + 0.5) * scale, y: box.top + (dy + 0.5) * scale };
  }, dx, dy);
}

export function grabNames(scriptText) {
  return scriptText.split('\n').filter((line) => line.startsWith('grab ')).map((line) => line.slice(5));
}

// Played by keys for a while, then left alone until the mines end it; the initials K, V over the
// offered AAA, and Enter.
export function playedToItsEnd() {
  let s = 'wait 100\nkey Space\n';
  const moves = ['key Up\n', 'key Space\n', 'key Down\nkey Down\n', 'key Right\n', 'key Left\n',
    'press 100 150\nwait 400\nrelease 100 150\n'];
  for (let step = 1; step <= 60; step++) s += moves[step % moves.length] + 'wait 450\n';
  return s + 'wait 150000\nkey 0x4b\nkey 0x56\nkey Enter\n';
}
