// SPDX-License-Identifier: MIT
// What the browser tests share: the page's folder of the web build served on
// 127.0.0.1 by `make serve`'s own server, Debian's Chromium, pages whose clock the test drives, and canvas
// snapshots.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const webDir = resolve(process.env.VELMORA_WEB_DIR || join(here, '..', '..', 'build-web', 'site'));
export const sourceDir = resolve(here, '..', '..');

// The program's frame, read where the program has it.
export const FRAME_MS = Number(
  /constexpr uint16_t FramePeriodMs = (\d+);/.exec(readFileSync(join(sourceDir, 'src', 'platform', 'crt.h'), 'utf8'))[1]);
export const WIDTH = 640;
export const HEIGHT = 480;

// Serves the build (or another folder: ROOT) with the same server as `make serve`,
// on a port the system picks.
export async function startServer(root = webDir) {
  if (!existsSync(join(webDir, 'index.html'))) {
    throw new Error(`no web build in ${webDir}: run make web first`);
  }
  const server = spawn('python3', ['-u', join(sourceDir, 'tools', 'serve.py'), root, '127.0.0.1', '0'],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolvePort, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = /^Velmora on http:\/\/127\.0\.0\.1:(\d+)\//m.exec(seen);
      if (found) resolvePort(Number(found[1]));
    });
    server.on('exit', (code) => reject(new Error(`the web server ended with ${code}: ${seen}`)));
  });
  server.stdout.resume();
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

// Debian's chromium, or another on PATH; the benchmark uses it too.
export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error('no chromium on PATH: scripts/install-deps --web installs it');
}

export const BROWSER_ARGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                             '--no-first-run', '--disable-quic'];

// Chromium keeps crash reports and settings under the home folder whatever its
// profile: the tests' browsers get a home of their own, gone with the test file.
let browserHome = null;
export function browserEnv() {
  if (!browserHome) {
    browserHome = mkdtempSync(join(tmpdir(), 'velmora-browser-home-'));
    process.on('exit', () => rmSync(browserHome, { recursive: true, force: true }));
  }
  return { ...process.env, HOME: browserHome, XDG_CONFIG_HOME: join(browserHome, '.config'),
           XDG_CACHE_HOME: join(browserHome, '.cache') };
}

// Debian's Chromium, never a downloaded one; a fresh profile each launch.
export function launchBrowser(extraArgs = []) {
  return chromium.launch({ executablePath: findChromium(), headless: true, args: [...BROWSER_ARGS, ...extraArgs],
                          env: browserEnv() });
}

// A page of the program whose clock stands still until the test moves it, so each
// step of FRAME_MS is exactly one frame. The first frame is shown at once: the
// program draws it before its first sleep. Counts the presented frames (the page's
// own count, since an unchanged frame puts nothing) and the canvas puts with the
// rectangle each put. A phone or tablet is `hasTouch` and `isMobile`; `init` runs in
// the page before its scripts; `context` has further options of the browser context
// (its screen, service workers allowed or not).
export async function openProgram(browser, url, { viewport, deviceScaleFactor, route, hasTouch, isMobile, init,
                                                  context: more } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1280, height: 720 },
                                             deviceScaleFactor: deviceScaleFactor || 1,
                                             hasTouch: !!hasTouch, isMobile: !!isMobile, ...more });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (route) await route(page);
  for (const script of [].concat(init || [])) await page.addInitScript(script);
  await page.addInitScript(() => {
    window.canvasPuts = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      const [image, , , x = 0, y = 0, width = image.width, height = image.height] = args;
      window.canvasPuts.push({ x, y, width, height });
      return put.apply(this, args);
    };
  });
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(url);
  // Polled from here: the page's own timers stand still.
  await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0 || document.getElementById('status').textContent !== ''));
  const program = {
    page,
    errors,
    frames: () => page.evaluate(() => window.velmoraFrames || 0),
    puts: () => page.evaluate(() => window.canvasPuts),
    step: (frames = 1) => page.clock.runFor(frames * FRAME_MS),
    // Keys pressed while the clock stands still wait in the program's key queue.
    press: async (...keys) => {
      for (const key of keys) await page.keyboard.press(key);
    },
    snapshot: () => snapshot(page),
    text: () => page.evaluate(() => ({
      console: document.getElementById('console').textContent,
      status: document.getElementById('status').textContent,
    })),
    close: () => context.close(),
  };
  return program;
}

// Waits for a condition of the page, up to a generous limit for a loaded machine.
export async function until(condition, limitMs = 30000) {
  const deadline = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`still waiting after ${limitMs} ms`);
    await new Promise((wake) => setTimeout(wake, 20));
  }
}

// The canvas as one character per pixel, an index into the colours seen.
export async function snapshot(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const colors = [];
    const index = new Map();
    const codes = new Uint16Array(data.length / 4);
    for (let i = 0; i < codes.length; i++) {
      const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
      let at = index.get(rgb);
      if (at === undefined) {
        at = colors.length;
        index.set(rgb, at);
        colors.push([data[4 * i], data[4 * i + 1], data[4 * i + 2]]);
      }
      codes[i] = 48 + at;
    }
    let pixels = '';
    for (let i = 0; i < codes.length; i += 4096) pixels += String.fromCharCode(...codes.subarray(i, i + 4096));
    return { width: canvas.width, height: canvas.height, colors, pixels };
  });
  return new Snapshot(shot);
}

export class Snapshot {
  constructor({ width, height, colors, pixels }) {
    Object.assign(this, { width, height, colors, pixels });
  }

  rgb(x, y) {
    return this.colors[this.pixels.charCodeAt(y * this.width + x) - 48];
  }

  // The rows y0..y1-1, for comparing one part of the screen.
  rows(y0, y1) {
    return this.pixels.slice(y0 * this.width, y1 * this.width);
  }

  // Mean position of the pixels of one colour within rows y0..y1-1.
  centroid(color, y0 = 0, y1 = this.height) {
    let sumX = 0, sumY = 0, count = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = 0; x < this.width; x++) {
        const [r, g, b] = this.rgb(x, y);
        if (r === color[0] && g === color[1] && b === color[2]) {
          sumX += x;
          sumY += y;
          count += 1;
        }
      }
    }
    return [sumX / count, sumY / count];
  }

  // Bounding box of the pixels of one colour within rows y0..y1-1.
  box(color, y0 = 0, y1 = this.height) {
    let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity;
    for (let y = y0; y < y1; y++) {
      for (let x = 0; x < this.width; x++) {
        const [r, g, b] = this.rgb(x, y);
        if (r === color[0] && g === color[1] && b === color[2]) {
          left = Math.min(left, x);
          right = Math.max(right, x);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
    }
    return { left, right, top, bottom };
  }
}

// The native program's frames on its headless backend, from the capture tool that
// `make test-web` builds: KEYS typed one per frame from the second frame on.
export function nativeFrames(frames, keys) {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-frames-'));
  try {
    execFileSync(process.env.VELMORA_CAPTURE, [folder, String(frames), keys]);
    return Array.from({ length: frames }, (_, i) => {
      const ppm = readFileSync(join(folder, `frame-${String(i).padStart(4, '0')}.ppm`));
      const header = '640 480\n255\n';
      const start = ppm.indexOf(header) + header.length;
      return ppm.subarray(start);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Where a snapshot differs from a native frame's RGB bytes, or null.
export function rgbDifference(shot, rgb) {
  let count = 0, first = null;
  for (let i = 0; i < shot.width * shot.height; i++) {
    const [r, g, b] = shot.colors[shot.pixels.charCodeAt(i) - 48];
    if (r !== rgb[3 * i] || g !== rgb[3 * i + 1] || b !== rgb[3 * i + 2]) {
      count += 1;
      if (!first) first = [i % shot.width, Math.floor(i / shot.width)];
    }
  }
  return count ? `${count} pixels differ, the first at (${first})` : null;
}

// One page server and one browser for a test file, closed after its last test.
// withProgram opens the page for a test and fails it on any error the page reported.
export function sharedBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launchBrowser();
  }, { timeout: 60000 });
  after(async () => {
    try {
      if (shared.browser) await shared.browser.close();
    } finally {
      if (shared.server) shared.server.stop();
    }
  });
  shared.withProgram = async (options, body) => {
    const program = await openProgram(shared.browser, shared.server.url, options);
    try {
      await body(program);
      assert.deepEqual(program.errors, [], 'errors on the page');
    } finally {
      await program.close();
    }
  };
  return shared;
}
