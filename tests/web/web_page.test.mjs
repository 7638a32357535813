// The saver's web page end to end in headless Chromium: its frames against
// the desktop's headless pictures, the frame limit, pacing, input, and the
// messages it shows instead of a blank page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, openPage, readCanvas, waitForStill } from './browser.mjs';
import { comparePictures } from './compare.mjs';
import { readPng } from './png.mjs';
import { serveDirectory } from './serve.mjs';

const pageDir = process.env.DOMINOES_PAGE_DIR;
const desktopSaver = process.env.DOMINOES_SAVER;
const saverPage = 'index.html';

assert.ok(pageDir && existsSync(join(pageDir, saverPage)), `no built page at ${pageDir}/${saverPage}`);
assert.ok(desktopSaver && existsSync(desktopSaver), `no desktop saver at ${desktopSaver}`);

let server;
let browser;
before(async () => {
  server = await serveDirectory(pageDir);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Loads the page at the given size and query; returns the page and what it
// logged as errors.
async function load(query, width = 320, height = 200, inBrowser = browser) {
  return openPage(inBrowser, `${server.url}${saverPage}${query}`, width, height);
}

const canvasData = (page) => page.evaluate(() => ({ ...document.getElementById('canvas').dataset }));
const messageText = (page) => page.evaluate(() => document.getElementById('message').textContent);

// How closely the page's frame must match the desktop's picture of the same
// frame. The two rasterisers (Mesa's llvmpipe, Chromium's SwiftShader) differ
// in the last bits of interpolated colours (a few levels on faces seen almost
// edge-on, so 8 of 255) and in which pixels a sub-pixel-thin grey edge line
// or an edge-on face covers. Measured: about 0.07% of pixels differ, all in
// lines one pixel wide. Allowed: at most 0.5% differing, and no 2x2 block of
// pixels that nothing within one pixel explains (a domino missing, moved,
// tilted or coloured differently leaves such blocks).
const colourTolerance = 8;
const maxDifferingFraction = 0.005;

describe('frames as on the desktop', () => {
  let scratch;
  before(() => {
    scratch = mkdtempSync(join(tmpdir(), 'dominoes-web-'));
  });
  after(() => rmSync(scratch, { recursive: true, force: true }));

  for (const [frames, width, height] of [[1, 640, 400], [2, 640, 400], [300, 480, 300]]) {
    test(`frame ${frames} at ${width}x${height} matches the desktop's headless picture`, async (t) => {
      const file = join(scratch, `frame-${frames}.png`);
      execFileSync(desktopSaver, ['--frames', String(frames), '--size', `${width}x${height}`, '--output', file], {
        stdio: ['ignore', 'ignore', 'inherit'],
      });
      const desktop = readPng(file);

      const { page, context, problems } = await load(`?frames=${frames}`, width, height);
      assert.equal(await waitForStill(page, 120000), 'done', problems.join('\n'));
      const web = await readCanvas(page);
      await context.close();

      let lit = 0;
      for (let i = 0; i < web.pixels.length; i += 4) {
        if (web.pixels[i] || web.pixels[i + 1] || web.pixels[i + 2]) lit++;
      }
      assert.ok(lit > web.width * web.height * 0.05, `only ${lit} pixels drawn: no dominoes on the page`);

      const result = comparePictures(desktop, web, colourTolerance);
      const summary = `${result.differing} of ${result.total} pixels differ, ` +
        `${result.unexplained} unexplained, ${result.blots} 2x2 blots`;
      t.diagnostic(summary);
      assert.ok(result.differing <= result.total * maxDifferingFraction, summary);
      assert.equal(result.blots, 0, summary);
      assert.deepEqual(problems, []);
    });
  }
});

describe('the frame limit', () => {
  test('?frames=N stops after the N-th frame and keeps it on screen', async () => {
    const { page, context, problems } = await load('?frames=3');
    assert.equal(await waitForStill(page), 'done', problems.join('\n'));
    const first = await readCanvas(page);
    await page.waitForTimeout(300);
    assert.equal((await canvasData(page)).frames, '3');
    const later = await readCanvas(page);
    assert.ok(first.pixels.equals(later.pixels), 'the still changed after the last frame');
    assert.deepEqual(problems, []);
    await context.close();
  });

  for (const query of ['?frames=0', '?frames=-1', '?frames=abc', '?frames=', '?frames=2.5', '?frames=99999999999']) {
    test(`${query} is refused with a message`, async () => {
      const { page, context } = await load(query);
      assert.equal(await waitForStill(page), 'error');
      const text = await messageText(page);
      assert.match(text, /frames=.* is not a frame count/);
      assert.equal(await page.isVisible('#message'), true);
      await context.close();
    });
  }
});

test('without WebGL2 the page says so instead of staying blank', async () => {
  const noWebGL2 = await launchBrowser(['--disable-webgl2']);
  try {
    const { page } = await load('', 320, 200, noWebGL2);
    assert.equal(await waitForStill(page), 'error');
    assert.match(await messageText(page), /WebGL2/);
    assert.equal(await page.isVisible('#message'), true);
  } finally {
    await noWebGL2.close();
  }
});

test('ticks are paced at most one per 10 ms even when frames come faster', async () => {
  // No frame-rate cap: animation frames come as fast as the page can draw.
  const uncapped = await launchBrowser(['--disable-frame-rate-limit', '--disable-gpu-vsync']);
  try {
    const { page, problems } = await load('', 160, 100, uncapped);
    await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.frames) >= 5);
    const sample = () =>
      page.evaluate(() => [performance.now(), Number(document.getElementById('canvas').dataset.frames)]);
    const [t0, n0] = await sample();
    await page.waitForTimeout(1500);
    const [t1, n1] = await sample();
    const ticks = n1 - n0;
    assert.ok(ticks > 0, 'no ticks');
    assert.ok(ticks <= (t1 - t0) / 10 + 1, `${ticks} ticks in ${(t1 - t0).toFixed(0)} ms`);
    assert.deepEqual(problems, []);
  } finally {
    await uncapped.close();
  }
});

describe('input', () => {
  test('a click or a key toggles full screen; the page stays', async () => {
    const { page, context } = await load('');
    await page.waitForFunction(() => document.getElementById('canvas').dataset.state === 'running');
    const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
    const settle = (want) => page.waitForFunction((w) => (document.fullscreenElement !== null) === w, want);
    assert.equal(await fullscreen(), false);
    await page.mouse.click(100, 100);
    await settle(true);
    await page.mouse.click(100, 100);
    await settle(false);
    await page.keyboard.press('KeyA');
    await settle(true);
    await page.keyboard.press('Space');
    await settle(false);
    // A held key repeats; it toggles once.
    await page.keyboard.down('KeyB');
    await settle(true);
    await page.keyboard.down('KeyB'); // sent as a repeat
    await page.waitForTimeout(300);
    await page.keyboard.up('KeyB');
    assert.equal(await fullscreen(), true, 'the repeat toggled again');
    assert.equal((await canvasData(page)).state, 'running');
    await context.close();
  });

  test('the cursor hides after two seconds without movement and shows on a move', async () => {
    const { page, context } = await load('');
    await page.waitForFunction(() => document.getElementById('canvas').dataset.state === 'running');
    // Times taken inside the page, so that a slow machine cannot skew them.
    await page.evaluate(() => {
      window.addEventListener('mousemove', () => { window.lastMoveAt = performance.now(); });
      new MutationObserver(() => {
        if (document.body.style.cursor === 'none') window.hiddenAt = performance.now();
      }).observe(document.body, { attributes: true, attributeFilter: ['style'] });
    });
    await page.mouse.move(50, 50);
    await page.waitForFunction(() => window.hiddenAt > window.lastMoveAt, null, { timeout: 10000 });
    const idle = await page.evaluate(() => window.hiddenAt - window.lastMoveAt);
    assert.ok(idle >= 1990 && idle < 3000, `hidden after ${idle.toFixed(0)} ms without movement`);
    await page.mouse.move(60, 60);
    assert.equal(await page.evaluate(() => document.body.style.cursor), '');
    await context.close();
  });
});
