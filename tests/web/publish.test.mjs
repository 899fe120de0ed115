// SPDX-License-Identifier: MIT
// Publishing the page as docs/web.md says: the page's folder copied into a folder of a
// plain static host over https, which knows only the content types of the document's
// table and sends no other header. There it runs, Chromium finds it installable, and
// after one visit it starts with the network gone.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, browserEnv, findChromium, nativeFrames, rgbDifference, snapshot, sourceDir, until,
         webDir } from './support.mjs';

const SUITE = { timeout: 300000 };
const FOLDER = 'games/velmora/';

// The table of content types in docs/web.md, as ending and type.
function documentedTypes() {
  const doc = readFileSync(join(sourceDir, 'docs', 'web.md'), 'utf8');
  const section = doc.slice(doc.indexOf('## Publishing it'));
  const types = {};
  for (const [, ending, type] of section.matchAll(/^\| `(\.[a-z]+)` \| `([a-z]+\/[a-z+.-]+)` \|$/gm)) types[ending] = type;
  return types;
}

// A certificate of its own for 127.0.0.1, from openssl.
function certificate(folder) {
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
                             '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(folder, 'key.pem'),
                             '-out', join(folder, 'cert.pem')], { stdio: 'ignore' });
  } catch (error) {
    throw new Error(`openssl failed (${error.message}): the Debian package openssl provides it`);
  }
  const cert = readFileSync(join(folder, 'cert.pem'));
  const spki = new X509Certificate(cert).publicKey.export({ type: 'spki', format: 'der' });
  return { key: readFileSync(join(folder, 'key.pem')), cert, spki: createHash('sha256').update(spki).digest('base64') };
}

// The plainest static host: a file's bytes and its content type, nothing more.
function staticHost(root, types, tls) {
  const server = createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'https://x').pathname);
    let file = resolve(root, `.${path}`);
    if (file.startsWith(root) && existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

describe('published over https', SUITE, () => {
  test('a copy of the folder on a static host runs, installs, and starts offline', async () => {
    const types = documentedTypes();
    assert.deepEqual(Object.keys(types).sort(), ['.data', '.html', '.js', '.png', '.txt', '.wasm', '.webmanifest']);
    const work = mkdtempSync(join(tmpdir(), 'velmora-published-'));
    const root = join(work, 'www');
    cpSync(webDir, join(root, FOLDER), { recursive: true });
    const tls = certificate(work);
    const server = await staticHost(root, types, tls);
    const url = `https://127.0.0.1:${server.address().port}/${FOLDER}`;
    // Trusts this one certificate only, as a browser trusts a real one.
    const context = await chromium.launchPersistentContext(join(work, 'profile'), {
      executablePath: findChromium(), headless: true, viewport: { width: 1280, height: 720 }, env: browserEnv(),
      args: [...BROWSER_ARGS, `--ignore-certificate-errors-spki-list=${tls.spki}`] });
    try {
      const page = context.pages()[0] || await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      // The page's clock stands still: the first frame stays on the screen.
      await page.clock.install({ time: 0 });
      await page.clock.pauseAt(1000);
      await page.goto(url);
      assert.equal(await page.evaluate(() => window.isSecureContext), true);
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
      const native = nativeFrames(1, '');
      assert.equal(rgbDifference(await snapshot(page), native[0]), null);
      const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
      assert.equal(scope, url);
      const cdp = await context.newCDPSession(page);
      let installability;
      await until(async () => {
        installability = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors;
        return installability.length === 0;
      }, 20000).catch(() => {});
      assert.deepEqual(installability, [], 'installability errors');

      server.close();
      server.closeAllConnections();
      await context.setOffline(true);
      await page.reload();
      await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0 ||
                                            document.getElementById('status').textContent !== ''));
      assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '');
      assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true, 'the worker serves it');
      assert.equal(rgbDifference(await snapshot(page), native[0]), null);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      server.close();
      rmSync(work, { recursive: true, force: true });
    }
  });
});
