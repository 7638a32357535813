// Headless Chromium (Debian's, never a downloaded one) driven by
// playwright-core, and read-back of the saver's canvas.
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.DOMINOES_CHROMIUM || '/usr/bin/chromium';

// WebGL2 without a GPU: Chromium's software renderer (SwiftShader). No
// network chatter, no first-run dialogs.
const quietHeadless = [
  '--no-sandbox',
  '--enable-unsafe-swiftshader',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [...quietHeadless, ...extraArgs],
  });
}

// Opens `url` in a fresh page of the given CSS size at one device pixel per
// CSS pixel, so that the canvas has exactly that many pixels.
export async function openPage(browser, url, width, height) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  return { page, context, problems };
}

// Waits until the page has stopped at its frame limit (data-state="done") or
// reported a failure; returns the state.
export async function waitForStill(page, timeoutMs = 60000) {
  await page.waitForFunction(
    () => ['done', 'error'].includes(document.getElementById('canvas').dataset.state),
    null,
    { timeout: timeoutMs, polling: 50 },
  );
  return page.evaluate(() => document.getElementById('canvas').dataset.state);
}

// The canvas's current picture: { width, height, pixels } with RGBA rows
// top-down, as the desktop writes its pictures. Read through the page's own
// WebGL2 context from the default framebuffer (the page keeps its drawing
// buffer when it has a frame limit).
export async function readCanvas(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const gl = canvas.getContext('webgl2');
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const bottomUp = new Uint8Array(w * h * 4);
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
    const topDown = new Uint8Array(bottomUp.length);
    const row = w * 4;
    for (let y = 0; y < h; y++) {
      topDown.set(bottomUp.subarray((h - 1 - y) * row, (h - y) * row), y * row);
    }
    let text = '';
    for (let i = 0; i < topDown.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, topDown.subarray(i, i + 0x8000));
    }
    return { width: w, height: h, base64: btoa(text) };
  });
  return { width, height, pixels: Buffer.from(base64, 'base64') };
}
