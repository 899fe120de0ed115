// SPDX-License-Identifier: MIT
// What `make web` leaves in build-web/site: the page, its program and data, the size the
// program may have, and the service worker written for these very files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { webDir } from './support.mjs';

const BUDGET = 100 * 1024;  // velmora.js and velmora.wasm together

test('the page loads its program, which with its module fits the budget', () => {
  const page = readFileSync(join(webDir, 'index.html'), 'utf8');
  assert.match(page, /<title>Velmora<\/title>/);
  assert.match(page, /<canvas id="screen" width="640" height="480"/);
  assert.match(page, /<script src="velmora.js">/);
  const size = statSync(join(webDir, 'velmora.js')).size + statSync(join(webDir, 'velmora.wasm')).size;
  assert.ok(size < BUDGET, `velmora.js and velmora.wasm: ${size} bytes`);
  assert.ok(statSync(join(webDir, 'velmora.data')).size > 0);
});

test('the service worker names every file the page has, each with its SHA-256, and a hash over them', () => {
  const worker = readFileSync(join(webDir, 'service-worker.js'), 'utf8');
  const build = JSON.parse(/const BUILD = (\{[\s\S]*?\n\});/.exec(worker)[1]);
  const page = ['index.html', 'app.js', 'velmora.js', 'velmora.wasm', 'velmora.data', 'NOTICE.txt',
                'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'icon-maskable.png', 'apple-touch-icon.png'];
  assert.deepEqual(Object.keys(build.files).sort(), page.sort());
  for (const name of page) {
    const sum = createHash('sha256').update(readFileSync(join(webDir, name))).digest('hex');
    assert.equal(build.files[name], sum, `${name}: not the file the worker was written for`);
  }
  const listing = Object.entries(build.files).map(([name, sum]) => `${sum}  ${name}\n`).join('');
  assert.equal(build.hash, createHash('sha256').update(listing).digest('hex').slice(0, 16));
});

// The folder is what gets published: nothing of the build (its cache, paths, sources).
test('the page\'s folder holds the page\'s files and nothing else', () => {
  const held = readdirSync(webDir, { recursive: true, withFileTypes: true })
    .map((entry) => `${join(entry.parentPath ?? entry.path, entry.name).slice(webDir.length + 1)}${entry.isFile() ? '' : '/'}`);
  assert.deepEqual(held.sort(), ['NOTICE.txt', 'app.js', 'apple-touch-icon.png', 'icon-192.png', 'icon-512.png',
                                 'icon-maskable.png', 'index.html', 'manifest.webmanifest', 'service-worker.js',
                                 'velmora.data', 'velmora.js', 'velmora.wasm']);
});
