// SPDX-License-Identifier: MIT
// Nothing moves while the page starts: the browser's own layout-shift entries from the
// first paint until the program's first frames, on a phone as a page audit emulates
// one (a slow network, a slow processor, 412x823 at 1.75 device pixels), where the
// page used to move under the reader's eyes. And what a search result shows of it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, until } from './support.mjs';

const SUITE = { timeout: 300000 };

// As the audit's mobile run: its screen, its slow 4G and its four times slower processor.
const PHONE = { width: 412, height: 823, deviceScaleFactor: 1.75, mobile: true };
const SLOW_4G = { offline: false, latency: 150, downloadThroughput: (1.6 * 1024 * 1024 * 0.9) / 8,
                  uploadThroughput: (750 * 1024 * 0.9) / 8 };
const CPU_SLOWDOWN = 4;

function watchShifts() {
  window.layoutShifts = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.layoutShifts.push({
        value: entry.value, at: Math.round(entry.startTime), input: entry.hadRecentInput,
        sources: (entry.sources || []).map((source) => (source.node ? source.node.nodeName + (source.node.id ? `#${source.node.id}` : '') : '?')),
      });
    }
  }).observe({ type: 'layout-shift', buffered: true });
}

describe('the start', SUITE, () => {
  for (const touchKeys of [true, false]) {
    test(`no layout shift from the first paint to the first frames on a slow phone${touchKeys ? '' : ', keys hidden'}`,
         async () => {
      const server = await startServer();
      const browser = await launchBrowser();
      try {
        const context = await browser.newContext({ viewport: { width: PHONE.width, height: PHONE.height },
                                                   deviceScaleFactor: PHONE.deviceScaleFactor, isMobile: true,
                                                   hasTouch: touchKeys });
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        await page.addInitScript(watchShifts);
        const cdp = await context.newCDPSession(page);
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_SLOWDOWN });
        await page.goto(server.url);
        await until(() => page.evaluate(() => (window.velmoraFrames || 0) >= 3), 120000);
        // A shift right after input is the person's doing, and the browser leaves it out
        // of the page's layout-shift score; every other one counts.
        const shifts = await page.evaluate(() => window.layoutShifts);
        assert.deepEqual(shifts.filter((shift) => !shift.input), [], JSON.stringify(shifts));
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
        server.stop();
      }
    });
  }

  test('a description for search results', async () => {
    const server = await startServer();
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage();
      await page.goto(server.url);
      const description = await page.locator('meta[name="description"]').getAttribute('content');
      assert.ok(description && description.length >= 50 && description.length <= 160, description);
      assert.match(description, /star/);
    } finally {
      await browser.close();
      server.stop();
    }
  });
});
