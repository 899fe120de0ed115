// SPDX-License-Identifier: MIT
// The page in Debian's headless Chromium beside a floor page, two browsers at once,
// each on its own: with the star still the empty page (empty.html: one static canvas,
// no timer), with it moving the least moving page (moving.html: puts only the
// moving star's rectangle); the CPU of every process of each browser, from
// the scheduler's nanosecond counts, and the time to the first frame.
//
//   node bench/web/browser.mjs SITE_DIR RUNS SECONDS   (SITE_DIR: build-web/site)
//
// Writes one JSON line: the settings, then per run and star (still, moving) both
// pages' figures: CPU share (also by process kind, and the busiest threads), first
// frame, frames per second. Runs alternate which page starts first.
import { createReadStream, existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { findChromium } from '../../tests/web/support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
// Playwright as the browser tests have it installed (tests/web: npm ci).
const { chromium } = createRequire(join(root, 'tests', 'web', 'package.json'))('playwright-core');

const [webDir, runs = '3', seconds = '20'] = process.argv.slice(2);
const VIEWPORT = { width: 1024, height: 768 };
const ARGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run', '--disable-quic'];
const SETTLE_MS = 1000;  // after the first frame (and the keys), before counting

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.mjs': 'text/javascript' };

// /page/ is the web build, /floor/ this folder.
function serve() {
  const roots = { page: resolve(webDir), floor: here };
  const server = createServer((request, response) => {
    const [, top, ...rest] = decodeURIComponent(new URL(request.url, 'http://x').pathname).split('/');
    const base = roots[top];
    const file = base && resolve(base, rest.join('/') || 'index.html');
    if (!file || !file.startsWith(base) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}


function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return -1;
  }
}

function processes() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// A Chromium process's kind from its command line (rewritten as one line): browser,
// renderer, gpu-process, zygote, utility:NetworkService, ...
function kindOf(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
    const type = /--type=(\S+)/.exec(line), sub = /--utility-sub-type=(\S+)/.exec(line);
    return type ? type[1] + (sub ? `:${sub[1].split('.').pop()}` : '') : 'browser';
  } catch {
    return '?';
  }
}

// Every thread of the process tree under Root: nanoseconds on a CPU, with the kind
// of its process and the thread's name, by thread.
function treeSchedNs(rootPid) {
  const parents = new Map(processes().map((pid) => [pid, parentOf(pid)]));
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parents.get(p), hops++) if (p === rootPid) return true;
    return false;
  };
  const counts = new Map();
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue;
    const kind = kindOf(pid);
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const ns = Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
        const name = readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
        counts.set(`${pid}/${task}`, { ns, kind, name });
      } catch {
        // ended meanwhile
      }
    }
  }
  return counts;
}

// CPU between two samples: threads that started meanwhile count from zero; those
// that ended are lost (Chromium keeps its processes for the page's life). Also as
// shares of WALL by process kind, and the busiest threads (kind/name) by share.
function cpuBetween(before, after, wall) {
  let sum = 0;
  const byKind = {}, byThread = {};
  for (const [task, { ns, kind, name }] of after) {
    const used = ns - (before.get(task)?.ns || 0);
    sum += used;
    byKind[kind] = (byKind[kind] || 0) + used / wall;
    byThread[`${kind}/${name}`] = (byThread[`${kind}/${name}`] || 0) + used / wall;
  }
  const busiest = Object.entries(byThread).sort((a, b) => b[1] - a[1]).slice(0, 6);
  return { sum, byKind, busiest: Object.fromEntries(busiest) };
}

// Launched one at a time, so the new child of this process is that browser.
async function launch(executablePath) {
  const before = new Set(processes().filter((pid) => parentOf(pid) === process.pid));
  const browser = await chromium.launch({ executablePath, headless: true, args: ARGS,
                                          chromiumSandbox: process.getuid() !== 0 });
  const pid = processes().find((p) => parentOf(p) === process.pid && !before.has(p));
  if (!pid) throw new Error('cannot find the browser process');
  return { browser, pid };
}

// Records when the page shows its first frame (performance.now(), from navigation):
// its first put, the whole frame. Then the put is the browser's own again, so the
// frames measured pay nothing for the probe.
function firstFrameProbe() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.firstFrameMs = performance.now();
    CanvasRenderingContext2D.prototype.putImageData = put;
    return put.apply(this, args);
  };
}

async function open(opened, url, kind, moving) {
  const context = await opened.browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (kind === 'page') await page.addInitScript(firstFrameProbe);
  await page.goto(url);
  await page.waitForFunction(() => window.firstFrameMs !== undefined, null, { timeout: 30000 });
  if (kind === 'page' && moving) {
    // As the window's run types them: spin and drift.
    await page.focus('#screen');
    await page.keyboard.press('f');
    await page.keyboard.press('r');
  }
  return { page, errors };
}

async function measure(executablePath, base, moving, order) {
  const started = [];
  for (const kind of order) started.push({ kind, ...(await launch(executablePath)) });
  try {
    const urls = { page: `${base}/page/`, floor: `${base}/floor/${moving ? 'moving' : 'empty'}.html` };
    const pages = await Promise.all(started.map((s) => open(s, urls[s.kind], s.kind, moving)));
    await new Promise((done) => setTimeout(done, SETTLE_MS));
    const before = started.map((s) => treeSchedNs(s.pid));
    const t0 = process.hrtime.bigint();
    const frames0 = await Promise.all(pages.map(({ page }) => page.evaluate(() => window.velmoraFrames ?? window.floorFrames)));
    await new Promise((done) => setTimeout(done, Number(seconds) * 1000));
    const after = started.map((s) => treeSchedNs(s.pid));
    const wall = Number(process.hrtime.bigint() - t0);
    const frames1 = await Promise.all(pages.map(({ page }) => page.evaluate(() => window.velmoraFrames ?? window.floorFrames)));
    const result = {};
    for (let i = 0; i < started.length; i++) {
      const { page, errors } = pages[i];
      if (errors.length) throw new Error(`${started[i].kind}: ${errors.join('; ')}`);
      const cpu = cpuBetween(before[i], after[i], wall);
      result[started[i].kind] = {
        cpu_share: cpu.sum / wall,
        cpu_share_by_process: cpu.byKind,
        busiest_threads: cpu.busiest,
        first_frame_ms: await page.evaluate(() => window.firstFrameMs),
        frames_per_s: (frames1[i] - frames0[i]) / (wall / 1e9),
        processes: new Set([...after[i].keys()].map((t) => t.split('/')[0])).size,
      };
    }
    return result;
  } finally {
    await Promise.all(started.map((s) => s.browser.close()));
  }
}

const executablePath = findChromium();
const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const results = [];
let version = '';
try {
  for (let run = 0; run < Number(runs); run++) {
    for (const moving of [false, true]) {
      const order = (run + (moving ? 1 : 0)) % 2 ? ['floor', 'page'] : ['page', 'floor'];
      process.stderr.write(`Chromium: page and floor page side by side, star ${moving ? 'moving' : 'still'}, ` +
                           `run ${run + 1} of ${runs} (${seconds} s)...\n`);
      results.push({ run, star: moving ? 'moving' : 'still', ...(await measure(executablePath, base, moving, order)) });
    }
  }
  const { browser } = await launch(executablePath);
  version = browser.version();
  await browser.close();
} finally {
  server.close();
}
console.log(JSON.stringify({
  settings: { chromium: `${executablePath} ${version}`, headless: true, viewport: VIEWPORT, device_scale_factor: 1,
              args: ARGS, sandbox: process.getuid() !== 0, runs: Number(runs), seconds: Number(seconds),
              settle_ms: SETTLE_MS },
  results,
}));
