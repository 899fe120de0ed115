// SPDX-License-Identifier: MIT
// The web build carries the licences: NOTICE.txt served with the page, reached by
// a small "licences" link that never covers the picture, whatever the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openProgram, sourceDir, webDir, sharedBrowser } from './support.mjs';

const HERSHEY = 'The Hershey Fonts were originally created by Dr. A. V. Hershey while working at the U. S. National Bureau of Standards.';
const flat = (text) => text.split(/\s+/).filter(Boolean).join(' ');

const shared = sharedBrowser();

test('NOTICE.txt beside the page is the source tree\'s NOTICE', () => {
  const served = readFileSync(join(webDir, 'NOTICE.txt'), 'utf8');
  assert.equal(served, readFileSync(join(sourceDir, 'NOTICE'), 'utf8'));
  for (const words of [HERSHEY, 'James Hurt, Cognition, Inc.', 'All console fonts are public domain by nature.',
                       'The Emscripten Authors', 'Rich Felker', 'Apache License', 'LLVM Exceptions',
                       'Copyright (c) 2026 The Velmora developers']) {
    assert.ok(flat(served).includes(words), `NOTICE.txt lacks: ${words}`);
  }
});

// From the smallest window the picture fits at 1:1 to a large one at 2:1.
for (const viewport of [{ width: 640, height: 480 }, { width: 700, height: 560 },
                        { width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
  test(`the licences link at ${viewport.width}x${viewport.height}: served, and off the picture`, async () => {
    const program = await openProgram(shared.browser, shared.server.url, { viewport });
    try {
      const link = program.page.getByRole('link', { name: 'licences' });
      assert.equal(await link.count(), 1);
      assert.equal(await link.getAttribute('href'), 'NOTICE.txt');
      const canvas = await program.page.locator('#screen').boundingBox();
      const box = await link.boundingBox();
      const apart = box.x >= canvas.x + canvas.width || box.x + box.width <= canvas.x ||
                    box.y >= canvas.y + canvas.height || box.y + box.height <= canvas.y;
      assert.ok(apart, `link ${JSON.stringify(box)} overlaps the canvas ${JSON.stringify(canvas)}`);
      const response = await program.page.request.get(new URL('NOTICE.txt', shared.server.url).href);
      assert.equal(response.status(), 200);
      assert.ok(flat(await response.text()).includes(HERSHEY));
      assert.deepEqual(program.errors, []);
    } finally {
      await program.close();
    }
  });
}
