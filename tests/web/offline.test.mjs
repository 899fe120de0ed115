// SPDX-License-Identifier: MIT
// The page as an installable app that starts without the network: its manifest and
// icons as Chromium judges them, the service worker's cache (one build whole, never
// two mixed, the old one gone after a rebuild), and the page where no worker runs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, browserEnv, findChromium, launchBrowser, nativeFrames, openProgram, rgbDifference, sourceDir,
         startServer, until, webDir, sharedBrowser } from './support.mjs';

const SUITE = { timeout: 300000 };
const HERSHEY = 'The Hershey Fonts were originally created by Dr. A. V. Hershey';
const WORKER = 'service-worker.js';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The build's record in its service worker: the build's hash and each file's SHA-256.
function buildOf(folder) {
  const found = /const BUILD = (\{[\s\S]*?\n\});/.exec(readFileSync(join(folder, WORKER), 'utf8'));
  assert.ok(found, `no build record in ${WORKER}`);
  return JSON.parse(found[1]);
}
const BUILD = buildOf(webDir);
const cacheOf = (scope, build) => `velmora ${scope} ${build.hash}`;

// The build's last step, as the build runs it: the worker written from the files.
function writeWorker(folder, names) {
  execFileSync('python3', [join(sourceDir, 'tools', 'make_service_worker.py'),
                           join(sourceDir, 'src', 'hosts', 'web', 'host_web_worker.js'), folder, ...names]);
}

// A folder to serve with the build at ROOT/PATH: copied (to be changed) or linked.
function servedFolder(path, { copy } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'velmora-served-'));
  const folder = join(root, path);
  mkdirSync(join(folder, '..'), { recursive: true });
  if (copy) {
    mkdirSync(folder);
    for (const name of [...Object.keys(BUILD.files), WORKER]) copyFileSync(join(webDir, name), join(folder, name));
  } else {
    symlinkSync(webDir, folder);
  }
  return { root, folder, remove: () => rmSync(root, { recursive: true, force: true }) };
}

// The page's worker, once it controls the folder, and then its cache.
const workerReady = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.ready;
  return { scope: registration.scope, script: registration.active.scriptURL };
});
const cacheNames = (page) => page.evaluate(() => caches.keys());

// Asks the browser to look for a new worker now (as it does at each start) and waits
// for what became of it: 'installed' (waiting for the old build's pages to close),
// 'redundant' (its install failed), or null (nothing new within the limit). The new
// worker is caught as it appears: one whose install fails can be gone from the
// registration before update() resolves.
const lookForUpdate = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  const found = new Promise((done) => {
    registration.addEventListener('updatefound', () => done(registration.installing), { once: true });
  });
  await registration.update();
  const worker = await Promise.race([found, new Promise((done) => setTimeout(() => done(null), 30000))]);
  if (!worker) return null;
  return new Promise((done) => {
    const check = () => {
      if (worker.state !== 'installing') done(worker.state);
    };
    worker.addEventListener('statechange', check);
    check();
  });
});

// The responses a page gets, each as build file name and the SHA-256 of its body;
// the returned function waits for them all.
function recordLoads(page, folderUrl) {
  const loads = [];
  page.on('response', (response) => {
    const url = response.url();
    if (!url.startsWith(folderUrl)) {
      loads.push(Promise.resolve({ name: url, outside: true }));
      return;
    }
    const name = url.slice(folderUrl.length).split('?')[0] || 'index.html';
    loads.push(response.body().then((body) => ({ name, sum: sha256(body) }), () => ({ name, sum: null })));
  });
  return () => Promise.all(loads);
}

// Which builds the responses can have come from: those that have every file as
// received. Two builds share their unchanged files, so one that has them all is the one.
// The browser keeps the favicon's body to itself; the page and its program must be seen.
const PROGRAM = ['index.html', 'app.js', 'velmora.js', 'velmora.wasm', 'velmora.data'];
function buildsOf(responses, builds) {
  let fits = Object.keys(builds);
  const seen = new Set(responses.filter(({ sum }) => sum).map(({ name }) => name));
  for (const name of PROGRAM) assert.ok(seen.has(name), `${name} not seen`);
  for (const { name, sum, outside } of responses) {
    assert.ok(!outside, `a request outside the page's folder: ${name}`);
    if (sum === null) continue;
    const of = fits.filter((id) => builds[id].files[name] === sum);
    assert.ok(of.length > 0, `${name} (${sum}) is no file of ${fits.join(' or ')}: two builds mixed`);
    fits = of;
  }
  return fits;
}

const shared = sharedBrowser();

describe('installable', SUITE, () => {
  test('the manifest is valid and Chromium finds the page installable; every icon decodes at its size', async () => {
    // Chromium installs no app from a private profile: this one keeps a profile folder.
    const profile = mkdtempSync(join(tmpdir(), 'velmora-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(), headless: true, args: BROWSER_ARGS, env: browserEnv(),
      viewport: { width: 1280, height: 720 } });
    try {
      const page = context.pages()[0] || await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(shared.server.url);
      await workerReady(page);
      const cdp = await context.newCDPSession(page);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, [], 'manifest errors');
      assert.equal(manifest.url, new URL('manifest.webmanifest', shared.server.url).href);
      // Asked until the browser has fetched the icons and seen the worker.
      let installability;
      await until(async () => {
        installability = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors;
        return installability.length === 0;
      }, 20000).catch(() => {});
      assert.deepEqual(installability, [], 'installability errors');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  });

  test('what the manifest and the page tell a phone, and the icons it names', async () => {
    await shared.withProgram({}, async (program) => {
      const { page } = program;
      const response = await page.request.get(new URL('manifest.webmanifest', shared.server.url).href);
      assert.equal(response.headers()['content-type'], 'application/manifest+json');
      const manifest = await response.json();
      // Relative, so the build serves from any folder. No id: it is then the start URL,
      // the folder (an id would resolve against the origin's root).
      assert.deepEqual({ ...manifest, icons: undefined }, {
        name: 'Velmora', short_name: 'Velmora', start_url: './', scope: './', display: 'standalone',
        orientation: 'any', background_color: '#000000', theme_color: '#000000', icons: undefined });
      const head = await page.evaluate(() => Object.fromEntries(
        [...document.head.querySelectorAll('link[rel], meta[name]')].map((e) => [e.rel || e.name, e.getAttribute('href') || e.content])));
      assert.deepEqual(head, {
        viewport: 'width=device-width, initial-scale=1, viewport-fit=cover',
        description: 'Velmora: a five-pointed star that spins, grows and drifts across a 16-colour screen, steered with ' +
          'single keys, a touch screen or a controller.',
        manifest: 'manifest.webmanifest',
        'theme-color': '#000000', 'mobile-web-app-capable': 'yes', 'apple-mobile-web-app-capable': 'yes',
        'apple-mobile-web-app-title': 'Velmora', 'apple-mobile-web-app-status-bar-style': 'black',
        'apple-touch-icon': 'apple-touch-icon.png', icon: 'icon-192.png' });

      // Each icon decoded by the browser: its size, and whether its corners are cut
      // (the plain icons, as the desktop one) or filled (where the launcher cuts its
      // own shape: the maskable one and Apple's).
      const icons = [...manifest.icons.map(({ src, sizes, purpose }) => [src, sizes, purpose]),
                     ['apple-touch-icon.png', '180x180', 'apple'], ['icon-192.png', '192x192', 'any']];
      assert.deepEqual(manifest.icons.map(({ sizes, purpose, type }) => [sizes, purpose, type]),
                       [['192x192', 'any', 'image/png'], ['512x512', 'any', 'image/png'], ['512x512', 'maskable', 'image/png']]);
      for (const [src, sizes, purpose] of icons) {
        const decoded = await page.evaluate(async (url) => {
          const bitmap = await createImageBitmap(await (await fetch(url)).blob());
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data);
          const middle = Math.floor(bitmap.width / 2);
          return { size: `${bitmap.width}x${bitmap.height}`, corner: at(0, 0)[3], edge: at(middle, 0)[3],
                   centre: at(middle, middle) };
        }, src);
        assert.equal(decoded.size, sizes, src);
        const cut = purpose === 'any' ? 0 : 255;
        assert.deepEqual([decoded.corner, decoded.edge], [cut, cut], `${src}: the corner and the top edge's middle`);
        assert.equal(decoded.centre[3], 255, `${src}: opaque in the middle`);
      }
    });
  });
});

// Each folder of an origin is an app of its own: its id is its folder, so two copies
// on one site install side by side and neither replaces the other.
describe('one app per folder', SUITE, () => {
  test('two copies on one origin get their own app ids, each its folder', async () => {
    const root = mkdtempSync(join(tmpdir(), 'velmora-served-'));
    for (const name of ['one', 'two']) symlinkSync(webDir, join(root, name));
    const server = await startServer(root);
    const context = await shared.browser.newContext();
    try {
      const ids = [];
      for (const name of ['one', 'two']) {
        const page = await context.newPage();
        await page.goto(`${server.url}${name}/`);
        const cdp = await context.newCDPSession(page);
        // Asked until the browser has read the manifest.
        let id;
        await until(async () => {
          id = await cdp.send('Page.getAppId');
          return !!id.appId;
        });
        ids.push(id.appId);
      }
      assert.deepEqual(ids, [`${server.url}one/`, `${server.url}two/`]);
    } finally {
      await context.close();
      server.stop();
      rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('offline', SUITE, () => {
  test('after one load the page starts with the network gone: the same frames, ESC, the licences', async () => {
    const server = await startServer();
    const program = await openProgram(shared.browser, server.url);
    try {
      const { page } = program;
      const requests = [];
      page.context().on('request', (request) => requests.push(request.url()));
      assert.deepEqual(await workerReady(page), { scope: server.url, script: server.url + WORKER });
      assert.deepEqual(await cacheNames(page), [cacheOf(server.url, BUILD)]);
      // Exactly the build's files, nothing else.
      const kept = await page.evaluate(async (name) => (await (await caches.open(name)).keys()).map((r) => r.url),
                                       cacheOf(server.url, BUILD));
      assert.deepEqual(kept.sort(), Object.keys(BUILD.files).map((name) => server.url + name).sort());

      server.stop();
      await page.context().setOffline(true);
      await page.reload();
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
      assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true, 'the worker serves the page');

      const KEYS = 'rrrrrl';
      const native = nativeFrames(KEYS.length + 3, KEYS);
      for (let frame = 0; frame < native.length; frame++) {
        if (frame > 0) {
          if (frame <= KEYS.length) await program.press(KEYS[frame - 1]);
          await program.step();
        }
        const found = rgbDifference(await program.snapshot(), native[frame]);
        assert.ok(found === null, `frame ${frame}: ${found}`);
      }
      await program.press('Escape');
      await program.step(2);
      assert.equal((await program.text()).status, 'Velmora ended with exit code 0.');

      // What is not the page's stays unserved: no cache for anything else.
      assert.equal(await page.evaluate(() => fetch('velmora.js.map').then(() => 'served', () => 'failed')), 'failed');
      await page.getByRole('link', { name: 'licences' }).click();
      await until(() => page.evaluate(() => document.body && document.body.innerText.length > 0));
      assert.ok((await page.evaluate(() => document.body.innerText)).replace(/\s+/g, ' ').includes(HERSHEY));
      assert.equal(page.url(), server.url + 'NOTICE.txt');
      for (const url of requests) assert.ok(url.startsWith(server.url), `a request outside the page's folder: ${url}`);
      assert.deepEqual(program.errors, [], 'errors on the page');
    } finally {
      await program.close();
      server.stop();
    }
  });

  test('a damaged file in the cache is never run: online it is fetched again, offline a line says why', async () => {
    const server = await startServer();
    const program = await openProgram(shared.browser, server.url);
    try {
      const { page } = program;
      await workerReady(page);
      const cache = cacheOf(server.url, BUILD);
      const wasm = server.url + 'velmora.wasm';
      // A wasm module's header with nothing after it: what a cut-off write leaves.
      const damage = () => page.evaluate(async ({ name, url }) => {
        const damaged = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5]);
        await (await caches.open(name)).put(url, new Response(damaged, { headers: { 'Content-Type': 'application/wasm' } }));
      }, { name: cache, url: wasm });
      const cachedSum = () => page.evaluate(async ({ name, url }) => {
        const found = await (await caches.open(name)).match(url);
        const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', await found.arrayBuffer()));
        return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
      }, { name: cache, url: wasm });

      await damage();
      assert.notEqual(await cachedSum(), BUILD.files['velmora.wasm']);
      await page.reload();
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0 || document.getElementById('status').textContent !== ''));
      assert.equal((await program.text()).status, '');
      const native = nativeFrames(2, 'r');
      assert.equal(rgbDifference(await program.snapshot(), native[0]), null);
      await program.press('r');
      await program.step();
      assert.equal(rgbDifference(await program.snapshot(), native[1]), null);
      assert.equal(await cachedSum(), BUILD.files['velmora.wasm'], 'the cache holds the whole file again');

      await damage();
      server.stop();
      await page.context().setOffline(true);
      await page.reload();
      await until(() => page.evaluate(() => !!document.getElementById('status') &&
                                            document.getElementById('status').textContent !== ''));
      assert.equal(await page.evaluate(() => document.getElementById('status').textContent),
                   'Velmora cannot start: its offline copy is damaged (velmora.wasm) and the network is out of reach. ' +
                   'Connect to the network and start again.');
      assert.ok(await page.getByRole('button', { name: 'Start again' }).isVisible());
      assert.deepEqual(program.errors, [], 'errors on the page');
    } finally {
      await program.close();
      server.stop();
    }
  });

  test('a rebuild: the next start runs the new build whole, the old cache goes, no load mixes two builds', async () => {
    const served = servedFolder('app', { copy: true });
    const server = await startServer(served.root);
    const folderUrl = `${server.url}app/`;
    const context = await shared.browser.newContext();
    const errors = [];
    // Each page's responses, to tell afterwards which build each file came from.
    const loads = [];
    async function load(page) {
      page.on('pageerror', (error) => errors.push(error.message));
      loads.push(recordLoads(page, folderUrl));
      await page.goto(folderUrl);
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
      return page;
    }
    const responsesSoFar = () => loads.at(-1)();
    const builds = { old: BUILD };
    try {
      let page = await load(await context.newPage());
      await workerReady(page);
      await page.reload();  // from the cache from here on
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));

      const reload = async () => {
        await page.reload();
        await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
        return page.evaluate(() => window.velmoraBuild);
      };
      // The new build changes one file: its program marks the page.
      const script = join(served.folder, 'velmora.js');
      const oldScript = readFileSync(script);
      const newScript = Buffer.concat([oldScript, Buffer.from('\nwindow.velmoraBuild = 2;\n')]);

      // The build's last step writes the new worker, named by the new files (here in a
      // folder of its own, to be put beside the served files when the test says).
      const next = servedFolder('next', { copy: true });
      writeFileSync(join(next.folder, 'velmora.js'), newScript);
      writeWorker(next.folder, Object.keys(BUILD.files));
      builds.new = buildOf(next.folder);
      const newWorker = readFileSync(join(next.folder, WORKER));
      next.remove();
      assert.deepEqual(builds.new.files, { ...BUILD.files, 'velmora.js': sha256(newScript) });
      assert.notEqual(builds.new.hash, BUILD.hash);

      // Halfway through the rebuild the folder has the new program and the old
      // worker: the page is still the old build, from its cache.
      writeFileSync(script, newScript);
      assert.equal(await reload(), undefined, 'the old build, whole, during the rebuild');

      // A folder where the new worker came before its program (copied over in another
      // order): it installs nothing, and the page stays the old build.
      writeFileSync(script, oldScript);
      writeFileSync(join(served.folder, WORKER), newWorker);
      assert.equal(await lookForUpdate(page), 'redundant');
      assert.deepEqual(await cacheNames(page), [cacheOf(folderUrl, BUILD)]);
      writeFileSync(script, newScript);
      assert.equal(await lookForUpdate(page), 'installed');
      assert.deepEqual((await cacheNames(page)).sort(), [cacheOf(folderUrl, BUILD), cacheOf(folderUrl, builds.new)].sort());
      assert.equal(await page.evaluate(() => window.velmoraBuild), undefined, 'the open page is the old build');

      // The next start, with no page of the old build open: the new one takes over.
      await responsesSoFar();
      await page.close();
      const outside = await context.newPage();  // the server's listing, outside the page's folder
      await outside.goto(server.url);
      await until(async () => (await cacheNames(outside)).length === 1);
      assert.deepEqual(await cacheNames(outside), [cacheOf(folderUrl, builds.new)]);
      const kept = await outside.evaluate(async (name) => {
        const cache = await caches.open(name);
        return Promise.all((await cache.keys()).map(async (request) => [
          request.url, Array.from(new Uint8Array(await (await cache.match(request)).arrayBuffer()))]));
      }, cacheOf(folderUrl, builds.new));
      for (const [url, bytes] of kept) {
        const name = url.slice(folderUrl.length);
        assert.equal(sha256(Buffer.from(bytes)), builds.new.files[name], `${name} in the new cache`);
      }
      await outside.close();

      page = await load(await context.newPage());
      assert.equal(await page.evaluate(() => window.velmoraBuild), 2, 'the new program runs');
      assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '');

      await responsesSoFar();
      const perLoad = [];
      for (const done of loads) perLoad.push(buildsOf(await done(), builds));
      // The first start and its reloads (one page), then the next start.
      assert.deepEqual(perLoad, [['old'], ['new']]);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      server.stop();
      served.remove();
    }
  });
});

describe('any folder, and no worker', SUITE, () => {
  test('served from a sub-folder: it runs, and its worker keeps to that folder', async () => {
    const served = servedFolder('games/velmora');
    const server = await startServer(served.root);
    const folderUrl = `${server.url}games/velmora/`;
    const requests = [];
    const record = async (page) => page.context().on('request', (request) => requests.push(request.url()));
    try {
      const program = await openProgram(shared.browser, folderUrl, { route: record });
      try {
        const native = nativeFrames(2, 'r');
        assert.equal(rgbDifference(await program.snapshot(), native[0]), null);
        assert.deepEqual(await workerReady(program.page), { scope: folderUrl, script: folderUrl + WORKER });
        assert.deepEqual(await cacheNames(program.page), [cacheOf(folderUrl, BUILD)]);
        await program.page.reload();
        await until(() => program.page.evaluate(() => (window.velmoraFrames || 0) > 0));
        assert.equal(await program.page.evaluate(() => !!navigator.serviceWorker.controller), true);
        await program.press('r');
        await program.step();
        assert.equal(rgbDifference(await program.snapshot(), native[1]), null);
        assert.ok(requests.length > Object.keys(BUILD.files).length);
        for (const url of requests) assert.ok(url.startsWith(folderUrl), `a request outside the page's folder: ${url}`);
        assert.deepEqual(program.errors, []);
      } finally {
        await program.close();
      }
    } finally {
      server.stop();
      served.remove();
    }
  });

  // Where no worker can run, or registering one fails, the page is today's: it runs
  // from the network, and no worker controls it after a reload.
  const NO_WORKER = [
    ['service workers turned off', {}, { context: { serviceWorkers: 'block' } }],
    ['the worker cannot be fetched', {}, {
      route: (page) => page.context().route(`**/${WORKER}`, (route) => route.fulfill({ status: 404, body: '' })) }],
    ['an http address that is no secure context', { hostRules: true }, {}],
  ];
  for (const [what, { hostRules }, options] of NO_WORKER) {
    test(`${what}: the page runs as without a worker`, async () => {
      const HOST = 'velmora.test';
      const browser = hostRules ? await launchBrowser([`--host-resolver-rules=MAP ${HOST} 127.0.0.1`]) : shared.browser;
      const url = hostRules ? shared.server.url.replace('127.0.0.1', HOST) : shared.server.url;
      const program = await openProgram(browser, url, options);
      try {
        const { page } = program;
        const native = nativeFrames(2, 'r');
        assert.equal(rgbDifference(await program.snapshot(), native[0]), null);
        await page.evaluate(() => new Promise((done) => (document.readyState === 'complete' ? done()
          : window.addEventListener('load', done))));
        await page.reload();
        await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
        assert.equal(await page.evaluate(() => !!(navigator.serviceWorker && navigator.serviceWorker.controller)), false);
        if (hostRules) assert.equal(await page.evaluate(() => 'serviceWorker' in navigator), false);
        await program.press('r');
        await program.step();
        assert.equal(rgbDifference(await program.snapshot(), native[1]), null);
        await program.press('Escape');
        await program.step(2);
        assert.equal((await program.text()).status, 'Velmora ended with exit code 0.');
        assert.deepEqual(program.errors, []);
      } finally {
        await program.close();
        if (hostRules) await browser.close();
      }
    });
  }
});
