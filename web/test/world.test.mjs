// The page served by korvane-server, in headless Chromium: a seeded game played to its end and named
// is sent to the board, and the overlay's world page shows the rank it got; reloaded, the world page
// holds the entry; chosen there, the game is fetched from the board and watched, keeping nothing. The
// overlay's pictures are the native program's, run against the same board. A board that is busy or
// cannot be reached is one line, and the game stays kept; a page from disk asks no board at all.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  compareGrabs, markControlsShown, nativeProgram, openPage, pageFile, pageSuite, pageUrl, playedToItsEnd, tempDir,
} from './support.mjs';

const serverProgram = process.env.KORVANE_SERVER;
if (!serverProgram) throw new Error('set KORVANE_SERVER to korvane-server');

const root = process.getuid && process.getuid() === 0;

// korvane-server on loopback with its SQLite table in a folder of its own, serving the page. It
// refuses to run as root, so root starts it as nobody, from copies nobody can read.
async function startBoard() {
  const dir = tempDir('board');
  fs.chmodSync(dir, 0o755);
  fs.mkdirSync(path.join(dir, 'page'));
  fs.mkdirSync(path.join(dir, 'data'));
  fs.copyFileSync(pageFile, path.join(dir, 'page', 'korvane.html'));
  const program = path.join(dir, 'korvane-server');
  fs.copyFileSync(serverProgram, program);
  fs.chmodSync(program, 0o755);
  if (root) execFileSync('chown', ['nobody:nogroup', path.join(dir, 'data')]);
  const args = ['--listen', '127.0.0.1:0', '--page', path.join(dir, 'page'), '--per-minute', '0'];
  const child = root
    ? spawn('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', '--', program, ...args],
      { env: { PATH: '/usr/bin:/bin', XDG_DATA_HOME: path.join(dir, 'data'), HOME: dir } })
    : spawn(program, args, { env: { ...process.env, XDG_DATA_HOME: path.join(dir, 'data') } });
  child.stderr.resume();
  const origin = await new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error('korvane-server did not start: ' + said)), 30000);
    child.stdout.on('data', (chunk) => {
      said += chunk;
      const match = /listening on .*:(\d+)/.exec(said);
      if (match) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${match[1]}`);
      }
    });
    child.on('exit', (code) => reject(new Error(`korvane-server ended (${code}): ${said}`)));
  });
  return { origin, stop: () => { child.kill(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

// Tab opens the table on the intro screen; the device's Up is the player's left, round to the world.
const worldTable = 'wait 100\nkey 0x1001\nkey Up\n';

// The native program with the same board, keeping its games in `dir`, with its grabs there too: the
// offscreen host takes the board's answers in before each next line, so its pictures are the ones the
// page shows once the answers are in.
function runNativeWithBoard(dir, board, scriptText) {
  fs.mkdirSync(path.join(dir, 'config'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'run.script'), scriptText);
  return execFileSync(nativeProgram, ['-platform', 'offscreen', '-seed', '7', '-size', '240x320',
    '-keep-games', '-board', board, '-script', 'run.script'], {
    cwd: dir,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, 'config'), XDG_DATA_HOME: path.join(dir, 'data'),
      LANGUAGE: 'C', LANG: 'C', LC_ALL: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  }).toString();
}

// Resolves with the board's answer to the page's next request that `matches`.
function answerTo(page, method, matches) {
  return page.waitForResponse((r) => r.request().method() === method && matches.test(r.url()),
    { timeout: 30000 });
}

// Resolves once `done()` holds, checked every 50 ms for up to 60 s; `said()` tells what was seen.
async function until(done, said) {
  for (const end = Date.now() + 60000; !done(); await new Promise((resolve) => setTimeout(resolve, 50)))
    if (Date.now() > end) throw new Error(`timed out waiting for the board; seen: ${said()}`);
}

// Until the page's loop has taken the answers in: it does so a moment after they come.
async function settled(page) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
}

// How the page's view now differs from the native picture `name` in the reference folder.
async function viewDiffers(page, name) {
  assert.equal(await page.evaluate((line) => window.korvane.play(line), `grabview ${name}\n`), '');
  return compareGrabs(page, suite.origin, [name], { turned: true });
}

// The shared static server holds the native reference pictures under /ref/, and serves the page as
// a host without a board would.
const suite = pageSuite('world-ref');
let board;

before(async () => {
  board = await startBoard();
});

// A player who has closed the controls card before, on every origin the page is opened from. The
// board's mark is left from a page of its origin that is not the game's, which would store its own
// settings over the mark as it closes.
async function playersContext() {
  const context = await suite.newContext();
  await markControlsShown(context, `${board.origin}/healthz`);
  return context;
}

after(() => board?.stop());

describe('the world table on the page', () => {
  test('a named best game is sent, ranked in the overlay, on the world page after a reload, and watched from it', async () => {
    const base = `${board.origin}/korvane.html`;
    const context = await playersContext();
    const { page, problems } = await openPage(context, pageUrl(base, { script: '', seed: 7 }) + '&keep-games');
    assert.equal(await page.evaluate(() => window.korvane.board), true, 'the page found its board');

    // The initials' Enter sends the game; the world page opens and shows the rank, and then the
    // table with the game on it, asked for again once the board has answered.
    const seen = [];
    const failed = [];
    page.on('response', (r) => seen.push(r));
    page.on('requestfailed', (r) => failed.push(`${r.method()} ${r.url()} ${r.failure()?.errorText}`));
    page.on('console', (m) => failed.push(m.text()));
    assert.equal(await page.evaluate((text) => window.korvane.play(text), playedToItsEnd()), '');
    const posted = () => seen.findIndex((r) => r.request().method() === 'POST' && /\/api\/games$/.test(r.url()));
    await until(() => posted() >= 0 && seen.slice(posted()).some((r) => /\/api\/scores\?limit=10$/.test(r.url())),
      () => seen.map((r) => `${r.request().method()} ${r.url()} ${r.status()}`).concat(failed).join('; '));
    const answer = seen[posted()];
    assert.equal(answer.status(), 201);
    const entry = await answer.json();
    assert.equal(entry.initials, 'KVA');
    assert.equal(entry.rank, 1);
    const [kept] = await page.evaluate(() => window.korvane.keptGames());
    assert.equal(entry.score, kept.score, 'the board verified the score the page kept');
    await settled(page);
    assert.equal(await page.evaluate(() => window.korvane.play('grabview ranked.png\n')), '');
    // The same picture from the native program, sending the same replay: the board knows it, and
    // answers with the same entry.
    const dir = tempDir('world-native');
    const said = runNativeWithBoard(dir, board.origin, `${playedToItsEnd()}grabview ranked.png\n`);
    assert.match(said, /korvane: WORLD 1ST/);
    runNativeWithBoard(dir, board.origin, `${worldTable}grabview world.png\n`);
    for (const name of ['ranked.png', 'world.png']) fs.copyFileSync(path.join(dir, name), path.join(suite.refDir, name));
    assert.equal(await compareGrabs(page, suite.origin, ['ranked.png'], { turned: true }), '');

    // Reloaded, the world page holds the entry.
    await page.goto(pageUrl(base, { script: '' }) + '&keep-games');
    await page.waitForFunction(() => window.korvane && window.korvane.firstFrame > 0);
    const asked = answerTo(page, 'GET', /\/api\/scores\?limit=10$/);
    assert.equal(await page.evaluate((text) => window.korvane.play(text), worldTable), '');
    const table = await (await asked).json();
    assert.deepEqual(table.scores.map((e) => [e.id, e.initials, e.score]), [[entry.id, 'KVA', kept.score]]);
    await settled(page);
    assert.equal(await viewDiffers(page, 'world.png'), '');

    // Fire on the entry fetches the board's copy and watches it; a key ends it, and the world page
    // is back, with nothing kept or changed.
    const fetched = answerTo(page, 'GET', new RegExp(`/api/games/${entry.id}$`));
    assert.equal(await page.evaluate(() => window.korvane.play('key Space\n')), '');
    const replay = await (await fetched).text();
    assert.equal(replay, await page.evaluate((file) => window.korvane.keptReplay(file), kept.file));
    await page.waitForFunction(() => window.korvane.watching);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const again = answerTo(page, 'GET', /\/api\/scores\?limit=10$/);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !window.korvane.watching);
    await again;
    await settled(page);
    assert.equal(await viewDiffers(page, 'world.png'), '');
    assert.deepEqual(await page.evaluate(() => window.korvane.keptGames()), [kept], 'watching keeps nothing');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a busy or unreachable board is one line in the overlay, and the game stays kept', async () => {
    const base = `${board.origin}/korvane.html`;
    // Nothing listens on port 1: the native program finds the board unreachable as the page does.
    const dir = tempDir('world-offline');
    runNativeWithBoard(dir, 'http://127.0.0.1:1', `${playedToItsEnd()}grabview offline.png\n`);
    fs.copyFileSync(path.join(dir, 'offline.png'), path.join(suite.refDir, 'offline.png'));
    for (const [failure, line] of [['busy', 'korvane: the board is busy; the game is kept here'],
      ['offline', /^korvane: the board cannot be reached \(.*\); the game is kept here$/]]) {
      const context = await playersContext();
      const { page } = await openPage(context, pageUrl(base, { script: '', seed: 7 }) + '&keep-games');
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (!request.url().includes('/api/')) request.continue();
        else if (failure === 'offline') request.abort('connectionrefused');
        else if (request.method() === 'POST')
          request.respond({ status: 503, headers: { 'Retry-After': '1' }, contentType: 'application/json',
            body: '{"error":"every checker is busy; try again in a moment"}' });
        else request.continue();
      });
      const said = [];
      // The board's word on the game; the table's own failure is a line of its own.
      page.on('console', (message) => {
        if (message.text().endsWith('the game is kept here')) said.push(message.text());
      });
      assert.equal(await page.evaluate((text) => window.korvane.play(text), playedToItsEnd()), '');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(said.length, 1, `${failure}: ${said.join('\n')}`);
      assert.match(said[0], line instanceof RegExp ? line : new RegExp(`^${line.replace(/[.()]/g, '\\$&')}$`));
      const [kept] = await page.evaluate(() => window.korvane.keptGames());
      assert.equal(kept.initials, 'KVA', failure);
      if (failure === 'offline') assert.equal(await viewDiffers(page, 'offline.png'), '');
      await context.close();
    }
  });

  test('a page from disk or from a host without a board asks no board and says nothing of one', async () => {
    const context = await playersContext();
    for (const url of [`file://${pageFile}`, `${suite.origin}/korvane.html`]) {
      const { page, problems } = await openPage(context, url);
      assert.equal(await page.evaluate(() => window.korvane.board), false, url);
      assert.equal(await page.evaluate(() => window.korvane.play('wait 100\nkey 0x1001\nkey Up\ngrabview t\n')), '');
      assert.deepEqual(problems, [], url);
      await page.close();
    }
    await context.close();
  });
});
