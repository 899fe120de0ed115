// SPDX-License-Identifier: MIT
// What `make web` leaves in build-web: the page, its program and data, and the size
// the program may have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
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
