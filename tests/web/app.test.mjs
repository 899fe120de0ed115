// SPDX-License-Identifier: MIT
// What makes the page an app on a phone: the "Full screen" button, the screen kept
// awake while the program runs, and "Start again" once it has ended.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { nativeFrames, rgbDifference, until, sharedBrowser } from './support.mjs';

const SUITE = { timeout: 300000 };
const shared = sharedBrowser();
const { withProgram } = shared;

const cssSize = (page) => page.evaluate(() => {
  const canvas = document.getElementById('screen');
  return [parseFloat(canvas.style.width), parseFloat(canvas.style.height)];
});
const near = (got, wanted) => Math.abs(got[0] - wanted[0]) < 0.01 && Math.abs(got[1] - wanted[1]) < 0.01;
const pressed = (button) => button.getAttribute('aria-pressed');
const inFullScreen = (page) => page.evaluate(() => document.fullscreenElement === document.documentElement);

// The keyboard lock's calls, with the browser's own lock behind them.
function spyOnKeyboardLock() {
  window.keyboardLocks = [];
  const keyboard = navigator.keyboard;
  const lock = keyboard.lock.bind(keyboard), unlock = keyboard.unlock.bind(keyboard);
  keyboard.lock = (codes) => {
    window.keyboardLocks.push(['lock', ...codes]);
    return lock(codes);
  };
  keyboard.unlock = () => {
    window.keyboardLocks.push(['unlock']);
    return unlock();
  };
}

describe('full screen', SUITE, () => {
  // Headless Chromium enters full screen but has no screen to grow the page to: the
  // test gives the page the screen's size, as a browser does, and takes it back after.
  // In a browser a phone's page is less its bars; full screen is the whole screen.
  const SIZES = [
    ['a desktop', { viewport: { width: 1280, height: 720 }, context: { screen: { width: 1920, height: 1080 } } },
      [640, 480], [1280, 960]],
    ['a phone on its side', { viewport: { width: 844, height: 334 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
                              context: { screen: { width: 844, height: 390 } } },
      [1336 / 3, 334], [520, 390]],
  ];
  for (const [what, options, before, full] of SIZES) {
    test(`${what}: the button enters and leaves full screen, the picture sized to the space`, async () => {
      await withProgram({ ...options, init: spyOnKeyboardLock }, async (program) => {
        const { page } = program;
        const button = page.getByRole('button', { name: 'Full screen' });
        assert.ok(near(await cssSize(page), before), `before: ${await cssSize(page)}`);
        await button.click();
        // The page marks the button (and locks ESC) in its fullscreenchange handler,
        // which runs after the browser has entered full screen.
        await until(async () => (await pressed(button)) === 'true');
        assert.equal(await inFullScreen(page), true);
        await page.setViewportSize(options.context.screen);
        await until(async () => near(await cssSize(page), full));
        // The keys stay in full screen with the picture, clear of it and inside the screen.
        const canvas = await page.locator('#screen').boundingBox();
        for (const name of options.hasTouch ? ['U', 'R', 'Space', 'ESC'] : []) {
          const box = await page.getByRole('button', { name, exact: true }).boundingBox();
          assert.ok(box.x + box.width <= canvas.x || box.x >= canvas.x + canvas.width, `${name} beside the picture`);
          assert.ok(box.x >= 0 && box.x + box.width <= options.context.screen.width, `${name} on the screen`);
        }
        assert.deepEqual(await page.evaluate(() => window.keyboardLocks), [['lock', 'Escape']]);

        await button.click();
        await until(async () => (await pressed(button)) === 'false');
        assert.equal(await inFullScreen(page), false);
        await page.setViewportSize(options.viewport);
        await until(async () => near(await cssSize(page), before));
        assert.deepEqual(await page.evaluate(() => window.keyboardLocks), [['lock', 'Escape'], ['unlock']]);
        // The canvas kept the keyboard through both clicks.
        assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
      });
    });
  }

  test('ESC ends the program in full screen (the keyboard lock keeps it from the browser)', async () => {
    await withProgram({ init: spyOnKeyboardLock }, async (program) => {
      const { page } = program;
      await page.getByRole('button', { name: 'Full screen' }).click();
      await until(() => inFullScreen(page));
      await until(async () => (await page.evaluate(() => window.keyboardLocks)).length === 1);
      await program.press('Escape');
      await program.step(2);
      assert.equal((await program.text()).status, 'Velmora ended with exit code 0.');
      assert.equal(await inFullScreen(page), true);
      // Ended, the program lets ESC go back to the browser, which leaves full screen with it.
      assert.deepEqual(await page.evaluate(() => window.keyboardLocks), [['lock', 'Escape'], ['unlock']]);
    });
  });

  // As the window and the Windows program show it: in the middle of what there is,
  // at a whole factor. An installed app's window is the page's whole viewport.
  test('the picture is centred in the app window and in full screen, at a whole factor', async () => {
    const WINDOW = { width: 1280, height: 800 };
    const place = (page) => page.evaluate(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      return { box: [box.x, box.y, box.width, box.height], size: [innerWidth, innerHeight],
               scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight] };
    });
    // At 1:1, in the middle (to half a pixel), nothing to scroll.
    const wanted = ({ width, height }) => ({ box: [(width - 640) / 2, (height - 480) / 2, 640, 480], size: [width, height],
                                             scroll: [width, height] });
    const near = (got, want) => JSON.stringify(got.size) === JSON.stringify(want.size) &&
      got.box.every((v, i) => Math.abs(v - want.box[i]) <= 0.5) && JSON.stringify(got.scroll) === JSON.stringify(want.scroll);
    await withProgram({ viewport: WINDOW }, async (program) => {
      const got = await place(program.page);
      assert.ok(near(got, wanted(WINDOW)), `the app window: ${JSON.stringify(got)}`);
    });
    await withProgram({ viewport: { width: 1280, height: 720 }, context: { screen: WINDOW } }, async (program) => {
      const { page } = program;
      await page.getByRole('button', { name: 'Full screen' }).click();
      await until(() => inFullScreen(page));
      await page.setViewportSize(WINDOW);
      let got;
      await until(async () => near(got = await place(page), wanted(WINDOW)), 10000).catch(() => {});
      assert.ok(near(got, wanted(WINDOW)), `full screen: ${JSON.stringify(got)}`);
    });
  });

  test('where full screen cannot be had the button is hidden, the picture as ever', async () => {
    const init = () => Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false });
    await withProgram({ init }, async (program) => {
      assert.equal(await program.page.locator('#full-screen').isVisible(), false);
      assert.equal(await program.page.locator('#touch-toggle').isVisible(), true);
      assert.ok(near(await cssSize(program.page), [640, 480]));
    });
  });
});

// A stand-in for the browser's wake lock, as the controller tests stand in for the
// Gamepad API: it logs each request and release, and like the browser lets go of the
// lock when the page is hidden. `hide(true)` hides the page, `hide(false)` shows it.
function wakeLockStandIn() {
  window.wakeLog = [];
  let held = null;
  let visibility = 'visible';
  Object.defineProperty(Document.prototype, 'visibilityState', { get: () => visibility });
  Object.defineProperty(Document.prototype, 'hidden', { get: () => visibility === 'hidden' });
  const sentinel = (type) => {
    const lock = new EventTarget();
    lock.type = type;
    lock.released = false;
    lock.end = (who) => {
      if (lock.released) return;
      lock.released = true;
      window.wakeLog.push(`${who} releases`);
      if (held === lock) held = null;
      lock.dispatchEvent(new Event('release'));
    };
    lock.release = async () => lock.end('page');
    return lock;
  };
  Object.defineProperty(navigator, 'wakeLock', { value: {
    request: async (type) => {
      window.wakeLog.push(`request ${type}`);
      if (visibility !== 'visible') throw new DOMException('hidden', 'NotAllowedError');
      if (window.refuseWakeLock) throw new DOMException('refused', 'NotAllowedError');
      held = sentinel(type);
      return held;
    },
  } });
  window.hide = (hidden) => {
    visibility = hidden ? 'hidden' : 'visible';
    if (hidden && held) held.end('browser');
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

describe('awake', SUITE, () => {
  test('the screen wake lock is held while the program runs and is seen, taken again when shown, let go at the end',
       async () => {
    await withProgram({ init: wakeLockStandIn }, async (program) => {
      const { page } = program;
      const log = () => page.evaluate(() => window.wakeLog);
      await until(async () => (await log()).length === 1);
      assert.deepEqual(await log(), ['request screen']);
      await program.step(5);
      await page.evaluate(() => window.hide(true));
      await program.step(5);
      assert.deepEqual(await log(), ['request screen', 'browser releases']);
      await page.evaluate(() => window.hide(false));
      await until(async () => (await log()).length === 3);
      assert.deepEqual(await log(), ['request screen', 'browser releases', 'request screen']);
      await program.press('Escape');
      await program.step(2);
      assert.deepEqual(await log(), ['request screen', 'browser releases', 'request screen', 'page releases']);
      // Ended: hidden and shown again, no more requests.
      await page.evaluate(() => window.hide(true));
      await page.evaluate(() => window.hide(false));
      assert.equal((await log()).length, 4);
    });
  });

  test('a refused wake lock leaves the program running', async () => {
    const init = `(${wakeLockStandIn})(); window.refuseWakeLock = true;`;
    await withProgram({ init }, async (program) => {
      await until(async () => (await program.page.evaluate(() => window.wakeLog)).length === 1);
      const native = nativeFrames(3, 'r');
      await program.press('r');
      await program.step();
      assert.equal(rgbDifference(await program.snapshot(), native[1]), null);
    });
  });
});

describe('start again', SUITE, () => {
  // The first frames of a run: the first, then one for each key.
  async function firstFrames(program, keys) {
    const frames = [(await program.snapshot()).pixels];
    for (const key of keys) {
      await program.press(key);
      await program.step();
      frames.push((await program.snapshot()).pixels);
    }
    return frames;
  }

  for (const [end, code, line] of [['Escape', 0, ''], ['Control+Pause', 255, '^C\n']]) {
    test(`after ${end}, "Start again" starts a new run with the first run's frames; the exit line stays`, async () => {
      await withProgram({}, async (program) => {
        const { page } = program;
        const again = page.getByRole('button', { name: 'Start again' });
        assert.equal(await again.isVisible(), false, 'hidden while the program runs');
        const first = await firstFrames(program, ['r', 'f', '+', 'x']);
        await program.press(end);
        await program.step(2);
        assert.deepEqual(await program.text(), { console: line, status: `Velmora ended with exit code ${code}.` });
        assert.equal(await again.isVisible(), true);
        // Beside the exit line, off the picture.
        const [button, canvas] = [await again.boundingBox(), await page.locator('#screen').boundingBox()];
        assert.ok(button.y >= canvas.y + canvas.height, 'below the picture');

        await again.click();
        await until(() => page.evaluate(() => (window.velmoraFrames || 0) > 0));
        assert.deepEqual(await program.text(), { console: '', status: '' });
        assert.equal(await again.isVisible(), false);
        const second = await firstFrames(program, ['r', 'f', '+', 'x']);
        for (const [i, frame] of second.entries()) assert.ok(frame === first[i], `frame ${i} differs`);
        await program.press('Escape');
        await program.step(2);
        assert.equal((await program.text()).status, 'Velmora ended with exit code 0.');
      });
    });
  }
});
