// The page's best games in headless Chromium: a game played to its end is kept in the browser's
// storage and is in the table after a reload; its link plays it, in a page of its own, at its own pace
// to the frame the native program replays it to, and so does the file dropped onto the page; a link
// or a file past the limit is refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  compareGrabs, openPage, pageSuite, pageUrl, playedToItsEnd, runNative, tempDir,
} from './support.mjs';

// A file dropped onto the page, as the browser delivers it.
function drop(name, text) {
  const data = new DataTransfer();
  data.items.add(new File([text], name));
  window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
}

// Pixels of the game's yellow, which frames the table's selected row.
function yellowPixels(image) {
  let n = 0;
  for (let i = 0; i < image.data.length; i += 4)
    n += image.data[i] === 255 && image.data[i + 1] === 255 && image.data[i + 2] === 0;
  return n;
}

const suite = pageSuite('best-ref');

describe('best games on the page', () => {
  test('a game played to its end is in the table after a reload, and its link replays it exactly', async () => {
    const context = await suite.newContext();
    // A script stands in for the player only when asked to, as -keep-games asks it on the desktop.
    const { page, problems } = await openPage(context, pageUrl(suite.pageHttp, { script: '', seed: 7 }) + '&keep-games');
    assert.equal(await page.evaluate((text) => window.korvane.play(text), playedToItsEnd()), '');
    const [kept] = await page.evaluate(() => window.korvane.keptGames());
    assert.ok(kept && kept.score > 0 && kept.seconds > 20, JSON.stringify(kept));
    assert.equal(kept.initials, 'KVA');
    await page.evaluate(() => window.korvane.stored());
    const link = await page.evaluate(() => window.korvane.link());
    const replay = await page.evaluate((file) => window.korvane.keptReplay(file), kept.file);
    assert.match(replay, /\ninitials KVA\nseed 7\n/);
    // Deflated, a game of a minute is a link of a few hundred characters.
    assert.match(link, /#replay=[A-Za-z0-9_-]{50,1000}$/);

    // Reloaded, the game is there, in the index and in the table that Tab opens.
    await page.goto(pageUrl(suite.pageHttp, { script: '' }) + '&keep-games');
    await page.waitForFunction(() => window.korvane && window.korvane.firstFrame > 0);
    assert.deepEqual(await page.evaluate(() => window.korvane.keptGames()), [kept]);
    assert.equal(await page.evaluate(() => window.korvane.play('wait 100\nkey 0x1001\ngrabview table\n')), '');
    assert.ok(await page.evaluate(yellowPixels.toString() + ';yellowPixels(window.korvane.grabs.get("table"))') > 200);
    // Enter watches it on the page's clock; a key ends it and the table is back.
    assert.equal(await page.evaluate(() => window.korvane.play('key Enter\n')), '');
    await page.waitForFunction(() => window.korvane.watching);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !window.korvane.watching);
    assert.equal(await page.evaluate(() => window.korvane.play('wait 100\ngrabview back\n')), '');
    assert.ok(await page.evaluate(yellowPixels.toString() + ';yellowPixels(window.korvane.grabs.get("back"))') > 200);
    assert.deepEqual(await page.evaluate(() => window.korvane.keptGames()), [kept], 'watching keeps nothing');
    // A page's script not asked to keep games plays one to its end and keeps nothing.
    await page.goto(pageUrl(suite.pageHttp, { script: '' }));
    await page.waitForFunction(() => window.korvane && window.korvane.firstFrame > 0);
    assert.equal(await page.evaluate(() => window.korvane.play('wait 100\nkey Space\nwait 150000\n')), '');
    assert.deepEqual(await page.evaluate(() => window.korvane.keptGames()), [kept]);
    assert.deepEqual(problems, []);

    // The native program replays the same file to the frame of the game-over tick.
    const dir = tempDir('best-native');
    runNative(dir, replay + 'grab end.png\n');
    fs.copyFileSync(path.join(dir, 'end.png'), path.join(suite.refDir, 'link-end.png'));

    // The link, in a browser of its own with nothing kept, on the page's real clock.
    const other = await suite.newContext();
    const watching = await openPage(other, link);
    await watching.page.waitForFunction(() => window.korvane.watched !== null,
      { timeout: (kept.seconds + 30) * 1000, polling: 500 });
    await watching.page.evaluate(() => window.korvane.grabs.set('link-end.png', window.korvane.watched));
    assert.equal(await compareGrabs(watching.page, suite.origin, ['link-end.png']), '');
    // Someone else's game wrote nothing; a key ends it, and the title screen offers to play.
    assert.deepEqual(await watching.page.evaluate(() => window.korvane.keptGames()), []);
    await watching.page.keyboard.press('Space');
    await watching.page.waitForFunction(() => !window.korvane.watching);
    // The same replay dropped onto the page as a file plays as the link did.
    await watching.page.evaluate(drop, 'game.replay', replay);
    await watching.page.waitForFunction(() => window.korvane.watching);
    await watching.page.keyboard.press('Space');
    await watching.page.waitForFunction(() => !window.korvane.watching);
    assert.deepEqual(watching.problems, []);
    await other.close();
    await context.close();
  });

  test('a link that inflates past the script reader\'s limit, or is no replay, is refused', async () => {
    const context = await suite.newContext();
    const { page } = await openPage(context, pageUrl(suite.pageHttp, { script: '' }));
    const huge = await page.evaluate(async () => {
      // 17 MB of comment lines deflate to a few kilobytes.
      const line = new TextEncoder().encode('#' + 'x'.repeat(1022) + '\n');
      const blob = new Blob(Array.from({ length: 17 * 1024 }, () => line));
      const deflated = new Uint8Array(await new Response(blob.stream()
        .pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
      let text = '';
      for (const b of deflated) text += String.fromCharCode(b);
      return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    });
    for (const [hash, why] of [[huge, /more than 16777216 bytes/], ['K0_MLFEwNDDgAgA', /no seed line/],
      ['%%%', /not base64url/]]) {
      const refused = await context.newPage();
      await refused.goto(`${suite.pageHttp}#replay=${hash}`);
      await refused.waitForFunction(() => document.getElementById('message').textContent.length > 0);
      assert.match(await refused.evaluate(() => document.getElementById('message').textContent), why);
      await refused.close();
    }
    // A dropped file too large to be a replay is refused before it is read.
    await page.evaluate(drop, 'huge.replay', '#'.repeat(17 * 1024 * 1024));
    await page.waitForFunction(() => document.getElementById('message').textContent.includes('huge.replay'));
    assert.match(await page.evaluate(() => document.getElementById('message').textContent),
      /huge\.replay cannot be watched: it is larger than 16777216 bytes/);
    await page.close();
    await context.close();
  });
});
