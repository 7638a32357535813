// Frame-rate benchmark of the saver's web page in headless Chromium at
// 800x500, against the clear-only page (same host, context and pacing) in
// the same run. Prints figures; it checks nothing.
//
//   DOMINOES_PAGE_DIR=<build>/web node fps_bench.mjs [seconds] [rounds]
//
// The two pages are measured in turn, `rounds` times each, so that a change
// in the machine's load touches both alike; the median and best round are
// reported.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser, openPage } from './browser.mjs';
import { serveDirectory } from './serve.mjs';

const pageDir = process.env.DOMINOES_PAGE_DIR;
const seconds = Number(process.argv[2] ?? 5);
const rounds = Number(process.argv[3] ?? 3);
const width = 800;
const height = 500;
for (const page of ['index.html', 'clear.html']) {
  if (!pageDir || !existsSync(join(pageDir, page))) {
    console.error(`fps_bench: no built page at ${pageDir}/${page} (set DOMINOES_PAGE_DIR)`);
    process.exit(2);
  }
}

// Ticks per second over `seconds`, after a second of warm-up, and the mean
// and worst interval between animation frames that delivered a tick.
async function measure(browser, url) {
  const { page, context, problems } = await openPage(browser, url, width, height);
  await page.waitForFunction(() => document.getElementById('canvas').dataset.state === 'running');
  await page.waitForTimeout(1000);
  const result = await page.evaluate((ms) => new Promise((resolve) => {
    const canvas = document.getElementById('canvas');
    const intervals = [];
    let lastFrames = Number(canvas.dataset.frames);
    let lastTick = performance.now();
    const start = lastTick;
    const startFrames = lastFrames;
    const watch = (now) => {
      const frames = Number(canvas.dataset.frames);
      if (frames !== lastFrames) {
        intervals.push(now - lastTick);
        lastTick = now;
        lastFrames = frames;
      }
      if (now - start < ms) {
        requestAnimationFrame(watch);
      } else {
        const mean = intervals.reduce((a, b) => a + b, 0) / Math.max(1, intervals.length);
        resolve({ fps: ((frames - startFrames) * 1000) / (now - start), mean, worst: Math.max(0, ...intervals) });
      }
    };
    requestAnimationFrame(watch);
  }), seconds * 1000);
  await context.close();
  if (problems.length) throw new Error(`${url}: ${problems.join('; ')}`);
  return result;
}

const server = await serveDirectory(pageDir);
const runs = [
  ['browser frame rate (60 Hz)', []],
  ['no frame-rate cap', ['--disable-frame-rate-limit', '--disable-gpu-vsync']],
];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log(`web page frame rate, headless Chromium (WebGL2 on SwiftShader), ${width}x${height}, ` +
  `${rounds} rounds of ${seconds} s per page`);
console.log('mode                        page        median fps  best fps  median interval  worst interval');
try {
  for (const [mode, args] of runs) {
    const browser = await launchBrowser(args);
    try {
      const results = { 'index.html': [], 'clear.html': [] };
      for (let round = 0; round < rounds; round++) {
        for (const page of Object.keys(results)) {
          results[page].push(await measure(browser, server.url + page));
        }
      }
      for (const [page, list] of Object.entries(results)) {
        const fps = list.map((r) => r.fps);
        console.log(
          `${mode.padEnd(27)} ${page.padEnd(10)} ${median(fps).toFixed(1).padStart(10)}  ` +
          `${Math.max(...fps).toFixed(1).padStart(8)}  ${median(list.map((r) => r.mean)).toFixed(2).padStart(12)} ms  ` +
          `${Math.max(...list.map((r) => r.worst)).toFixed(2).padStart(11)} ms`);
      }
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
}
