// SPDX-License-Identifier: MIT
// Steering without a keyboard: the page's on-screen keys on emulated phones and a
// tablet (Chromium's touch emulation), and game controllers through a stubbed
// navigator.getGamepads. Frames are compared with the native program's for the
// keys they stand for, as in page.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { nativeFrames, rgbDifference, sourceDir, webDir, sharedBrowser } from './support.mjs';

const SUITE = { timeout: 300000 };
const KEYS = ['U', 'D', 'L', 'R', 'F', 'B', '+', '-', 'Space', 'ESC', 'Ctrl+Break'];
const WHITE = [255, 255, 255];
const STAR_ROWS = [80, 430];

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
const PHONE_LANDSCAPE = { ...PHONE, viewport: { width: 844, height: 390 } };
const TABLET = { viewport: { width: 768, height: 1024 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
// Where the README's picture of the page on a phone is written: beside the page's
// folder, which holds the page alone (copies of the suite run side by side each
// write their own).
export const PHONE_PICTURE = process.env.VELMORA_PHONE_PICTURE || join(webDir, '..', 'phone.png');

describe('the picture size', () => {
  const source = readFileSync(join(sourceDir, 'src', 'hosts', 'web', 'host_web_touch.js'), 'utf8');
  const size = vm.runInNewContext(`${source}\nvelmoraScreenSize;`, {});
  // [space width, height, device pixels per CSS pixel, CSS size]
  const CASES = [
    [1300, 980, 1, [1280, 960]],         // whole factors below two
    [1279, 959, 1, [640, 480]],
    [800, 600, 1.5, [640 / 1.5, 480 / 1.5]],
    [500, 300, 1, [400, 300]],           // not even 1:1 fits: scaled down, whole device pixels
    [800, 600, 2, [800, 600]],           // from two on the space is filled
    [803, 600, 2, [800, 600]],
    [390, 684, 3, [1168 / 3, 292]],      // a phone in portrait, over the keys: 4:3 in whole device pixels
    [524, 390, 3, [520, 390]],           // in landscape, between them
  ];
  for (const [width, height, ratio, wanted] of CASES) {
    test(`${width}x${height} at ${ratio}: ${wanted.map((v) => v.toFixed(2)).join('x')}`, () => {
      const got = size(width, height, ratio, 640, 480);
      assert.ok(Math.abs(got.width - wanted[0]) < 1e-9 && Math.abs(got.height - wanted[1]) < 1e-9,
                `${got.width}x${got.height}`);
      assert.equal(got.width * 3, got.height * 4, 'keeps 4:3');
      for (const side of [got.width, got.height]) assert.ok(Number.isInteger(Math.round(side * ratio * 1e6) / 1e6));
    });
  }
});

const shared = sharedBrowser();

const { withProgram } = shared;

const key = (program, name) => program.page.getByRole('button', { name, exact: true });
const boxOf = async (locator) => locator.boundingBox();
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function tap(program, name) {
  const { x, y } = centre(await boxOf(key(program, name)));
  await program.page.touchscreen.tap(x, y);
}

// Fingers down on several keys at once, or all lifted, as one touch event.
async function touches(program, type, names) {
  program.touch ||= await program.page.context().newCDPSession(program.page);
  const points = [];
  for (const [i, name] of names.entries()) points.push({ ...centre(await boxOf(key(program, name))), id: i + 1 });
  await program.touch.send('Input.dispatchTouchEvent', { type, touchPoints: points });
}

// Pages against the native program's frames, one entry per frame from the second:
// what the page is given before that frame, and the key typed natively.
async function assertFrames(program, steps, what) {
  const keys = steps.map(([, typed]) => typed).join('');
  const native = nativeFrames(steps.length + 3, keys);
  for (let frame = 0; frame < native.length; frame++) {
    if (frame > 0) {
      if (frame <= steps.length) await steps[frame - 1][0]();
      await program.step();
    }
    const found = rgbDifference(await program.snapshot(), native[frame]);
    assert.ok(found === null, `${what}, frame ${frame}: ${found}`);
  }
}

const CORNERS = ['#touch-toggle', '#full-screen', '#save-picture', '#record'];

const starLeft = async (program) => (await program.snapshot()).box(WHITE, ...STAR_ROWS).left;

describe('on-screen keys', SUITE, () => {
  const LAYOUTS = [['a phone in portrait', PHONE], ['a phone in landscape', PHONE_LANDSCAPE], ['a tablet', TABLET]];
  for (const [what, options] of LAYOUTS) {
    test(`${what}: every key shown, large enough, inside the screen, clear of the picture`, async () => {
      await withProgram(options, async (program) => {
        const { width, height } = options.viewport;
        const canvas = await boxOf(program.page.locator('#screen'));
        const boxes = [];
        for (const name of KEYS) {
          const button = key(program, name);
          assert.ok(await button.isVisible(), `${name} shown`);
          const box = await boxOf(button);
          assert.ok(box.width >= 44 && box.height >= 44, `${name} is ${box.width}x${box.height}`);
          assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
                    `${name} at ${JSON.stringify(box)} outside ${width}x${height}`);
          assert.ok(!overlap(box, canvas), `${name} covers the picture`);
          for (const [other, seen] of boxes) assert.ok(!overlap(box, seen), `${name} covers ${other}`);
          boxes.push([name, box]);
        }
        // The buttons in the bottom corners: the toggle, "Full screen" and the captures';
        // each inside the screen and clear of the picture, the keys and one another.
        const corners = [];
        for (const corner of [...CORNERS, '#licences']) {
          assert.ok(await program.page.locator(corner).isVisible(), `${corner} shown`);
          const button = await boxOf(program.page.locator(corner));
          assert.ok(button.x >= 0 && button.y >= 0 && button.x + button.width <= width && button.y + button.height <= height,
                    `${corner} at ${JSON.stringify(button)} outside ${width}x${height}`);
          for (const [name, box] of [['the picture', canvas], ...boxes, ...corners]) {
            assert.ok(!overlap(button, box), `${corner} covers ${name}`);
          }
          corners.push([corner, button]);
        }
        assert.ok(canvas.x >= 0 && canvas.y >= 0 && canvas.x + canvas.width <= width && canvas.y + canvas.height <= height,
                  `the picture at ${JSON.stringify(canvas)} is not all on the screen`);
        assert.ok(Math.abs(canvas.width * 3 - canvas.height * 4) < 0.05, `the picture is ${canvas.width}x${canvas.height}`);
        const dpad = await boxOf(program.page.locator('#touch-left'));
        const actions = await boxOf(program.page.locator('#touch-right'));
        if (width < height) {
          assert.ok(canvas.width >= 0.95 * width, `the picture is ${canvas.width} of ${width} wide`);
          assert.ok(dpad.y >= canvas.y + canvas.height && actions.y >= canvas.y + canvas.height, 'the keys are below');
        } else {
          assert.ok(dpad.x + dpad.width <= canvas.x && actions.x >= canvas.x + canvas.width, 'the keys are either side');
          assert.ok(canvas.height >= 0.95 * height, `the picture is ${canvas.height} of ${height} high`);
        }
        // Keys of a touch screen: no browser gestures, text selection or menus on them.
        const styles = await program.page.$$eval('#stage button', (buttons) => buttons.map((button) => {
          const style = getComputedStyle(button);
          const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
          button.dispatchEvent(menu);
          return [style.touchAction, style.userSelect, menu.defaultPrevented];
        }));
        assert.deepEqual(new Set(styles.map(String)), new Set(['none,none,true']));
        if (options === PHONE) {
          await tap(program, 'R');
          await tap(program, 'F');
          await program.step(8);
          await program.page.screenshot({ path: PHONE_PICTURE });
        }
      });
    });
  }

  // Held in two hands: the thumbs rest at the bottom of the screen, upright or on its
  // side. ESC stands a finger's width from every other key, so a slip from -, Space or
  // Ctrl+Break does not end the program.
  const APART = 32;  // CSS pixels between ESC and any other key
  const EDGE = 8;    // from "Start again" to the screen's edges
  const gapBetween = (a, b) => Math.max(b.x - (a.x + a.width), a.x - (b.x + b.width), b.y - (a.y + a.height),
                                        a.y - (b.y + b.height));
  const scrolls = (page) => page.evaluate(() => [document.scrollingElement.scrollWidth - innerWidth,
                                                  document.scrollingElement.scrollHeight - innerHeight]);
  for (const [what, options] of [['a phone upright', PHONE], ['a phone on its side', PHONE_LANDSCAPE]]) {
    test(`${what}: the keys where thumbs rest, ESC apart, nothing scrolls, the exit line whole`, async () => {
      await withProgram(options, async (program) => {
        const { page } = program;
        const { width, height } = options.viewport;
        const toggle = await boxOf(page.locator('#touch-toggle'));
        for (const group of ['#touch-left', '#touch-right']) {
          const box = await boxOf(page.locator(group));
          assert.ok(box.y + box.height >= toggle.y - 12 && box.y + box.height <= toggle.y + 0.5,
                    `${group} ends at ${box.y + box.height}, the bottom row starts at ${toggle.y}`);
        }
        const left = await boxOf(page.locator('#touch-left')), right = await boxOf(page.locator('#touch-right'));
        assert.ok(left.x <= 12 && right.x + right.width >= width - 12, 'the keys at the screen\'s sides');
        const esc = await boxOf(key(program, 'ESC'));
        for (const name of KEYS.filter((name) => name !== 'ESC')) {
          const gap = gapBetween(esc, await boxOf(key(program, name)));
          assert.ok(gap >= APART, `ESC is ${gap} px from ${name}`);
        }
        assert.deepEqual(await scrolls(page), [0, 0], 'nothing scrolls');

        await tap(program, 'ESC');
        await program.step(2);
        assert.equal((await program.text()).status, 'Velmora ended with exit code 0.');
        const lines = await page.evaluate(() => {
          const range = document.createRange();
          range.selectNodeContents(document.getElementById('status'));
          return new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top))).size;
        });
        assert.equal(lines, 1, 'the exit line on one row');
        const again = await boxOf(page.getByRole('button', { name: 'Start again' }));
        assert.ok(again.x >= EDGE && again.y >= EDGE && again.x + again.width <= width - EDGE &&
                  again.y + again.height <= height - EDGE, `"Start again" at ${JSON.stringify(again)}`);
        for (const corner of CORNERS) {
          assert.ok(gapBetween(again, await boxOf(page.locator(corner))) >= 0, `"Start again" under ${corner}`);
        }
        assert.deepEqual(await scrolls(page), [0, 0], 'nothing scrolls after the end');
      });
    });
  }

  test('tapping R five times, then L, moves the star as typing rrrrrl does', async () => {
    await withProgram(PHONE, async (program) => {
      const taps = [...'RRRRRL'].map((name) => [() => tap(program, name), name.toLowerCase()]);
      await assertFrames(program, taps, 'taps');
    });
  });

  test('every key types its key', async () => {
    await withProgram(TABLET, async (program) => {
      const TYPES = [['U', 'u'], ['D', 'd'], ['L', 'l'], ['R', 'r'], ['F', 'f'], ['B', 'b'], ['+', '+'],
                     ['-', '-'], ['Space', ' '], ['R', 'r'], ['Space', ' ']];
      await assertFrames(program, TYPES.map(([name, typed]) => [() => tap(program, name), typed]), 'keys');
    });
  });

  test('two thumbs on two keys both act, a held key repeats, and the pressed key shows it', async () => {
    await withProgram(PHONE_LANDSCAPE, async (program) => {
      const start = (await program.snapshot()).box(WHITE, ...STAR_ROWS);
      const look = () => program.page.$$eval('#stage button', (buttons) => Object.fromEntries(
        buttons.map((button) => [button.getAttribute('aria-label') || button.textContent, getComputedStyle(button).backgroundColor])));
      const resting = await look();
      await touches(program, 'touchStart', ['R', 'D']);
      const pressed = await look();
      for (const name of KEYS) {
        assert.equal(pressed[name] !== resting[name], name === 'R' || name === 'D', `${name} looks pressed`);
      }
      await program.step(8);  // past the repeat delay: a few repeats of each
      await touches(program, 'touchEnd', []);
      await program.step(2);
      // Now drifting at a steady pace, right and down by several presses' worth.
      const shot = async () => (await program.snapshot()).box(WHITE, ...STAR_ROWS);
      const a = await shot();
      await program.step();
      const b = await shot();
      await program.step();
      const c = await shot();
      // One press drifts 8 pixels a frame across and 6 down; the two keys' repeats take turns.
      assert.ok(b.left - a.left >= 2 * 7, `drifting right by ${b.left - a.left} pixels a frame`);
      assert.ok(b.top - a.top >= 2 * 5, `drifting down by ${b.top - a.top} pixels a frame`);
      assert.ok(Math.abs((c.left - b.left) - (b.left - a.left)) <= 1 && Math.abs((c.top - b.top) - (b.top - a.top)) <= 1,
                `no presses after the thumbs are lifted: ${JSON.stringify([a, b, c])}`);
      assert.ok(a.left > start.left && a.top > start.top);
      assert.deepEqual(await look(), resting, 'the keys look let go');
    });
  });

  test('the ESC key ends the program with exit code 0', async () => {
    await withProgram(PHONE, async (program) => {
      await tap(program, 'ESC');
      await program.step(2);
      assert.deepEqual(await program.text(), { console: '', status: 'Velmora ended with exit code 0.' });
      await tap(program, 'R');  // after the end: nothing, and no error
      await program.step(2);
    });
  });

  test('Ctrl+Break takes a second tap or a long press', async () => {
    await withProgram(PHONE, async (program) => {
      await tap(program, 'Ctrl+Break');
      await program.step(31);  // one tap alone is forgotten after three seconds
      await tap(program, 'Ctrl+Break');
      await program.step(2);
      assert.equal((await program.text()).status, '', 'two taps far apart do not break');
      await tap(program, 'Ctrl+Break');
      await tap(program, 'Ctrl+Break');
      await program.step();
      assert.deepEqual(await program.text(), { console: '^C\n', status: 'Velmora ended with exit code 255.' });
    });
    await withProgram(PHONE, async (program) => {
      await touches(program, 'touchStart', ['Ctrl+Break']);
      await program.step(5);
      assert.equal((await program.text()).status, '', 'half a second is not a long press');
      await program.step(6);
      assert.deepEqual(await program.text(), { console: '^C\n', status: 'Velmora ended with exit code 255.' });
      await touches(program, 'touchEnd', []);
    });
  });

  test('without a touch screen the keys are hidden until toggled, and the choice is kept', async () => {
    await withProgram({}, async (program) => {
      const { page } = program;
      const shown = () => key(program, 'R').isVisible();
      assert.equal(await shown(), false);
      assert.equal(await page.locator('#touch-toggle').isVisible(), true);
      await page.click('#touch-toggle');
      assert.equal(await shown(), true);
      // A click with the mouse is a press; the keyboard stays with the picture.
      const before = await starLeft(program);
      await key(program, 'R').click();
      await program.step();
      assert.ok(await starLeft(program) > before, 'the R key moved the star');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
      await page.reload();
      assert.equal(await shown(), true, 'still shown after a reload');
      await page.click('#touch-toggle');
      await page.reload();
      assert.equal(await shown(), false, 'still hidden after a reload');
    });
  });
});

// A controller of the standard mapping, through a stand-in for navigator.getGamepads.
// As a browser does, a controller first used is announced to a page that listens for
// controllers, then or as soon as it listens.
const STUB = () => {
  window.pads = [];
  Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true, value: () => window.pads });
  let listeners = 0;
  const announced = new Set();
  window.announcePads = () => {
    for (const pad of window.pads) {
      if (!pad || !listeners || announced.has(pad.index)) continue;
      announced.add(pad.index);
      window.dispatchEvent(new Event('gamepadconnected'));
    }
  };
  window.unplugPad = (i) => {
    window.pads[i] = null;
    announced.delete(i);
    window.dispatchEvent(new Event('gamepaddisconnected'));
  };
  const add = window.addEventListener, remove = window.removeEventListener;
  window.addEventListener = function (type, ...rest) {
    add.call(this, type, ...rest);
    if (type === 'gamepadconnected') {
      listeners += 1;
      queueMicrotask(window.announcePads);
    }
  };
  window.removeEventListener = function (type, ...rest) {
    remove.call(this, type, ...rest);
    if (type === 'gamepadconnected') listeners = Math.max(0, listeners - 1);
  };
};
// Sets pad `index` to hold the standard buttons listed, with the left stick at `axes`.
function setPad(program, index, buttons, axes = [0, 0], mapping = 'standard') {
  return program.page.evaluate(([i, held, stick, kind]) => {
    window.pads[i] = { index: i, connected: true, mapping: kind, axes: [...stick, 0, 0],
                       buttons: Array.from({ length: 17 }, (_, b) => ({ pressed: held.includes(b), value: held.includes(b) ? 1 : 0 })) };
    window.announcePads();
  }, [index, buttons, axes, mapping]);
}

describe('game controllers', SUITE, () => {
  // Standard mapping: 0 A, 1 B, 2 X, 3 Y, 4 and 5 the shoulders, 8 Back, 9 Start,
  // 12 to 15 the D-pad. Each press is held for one frame and let go in the next,
  // where the native program gets x, which is no command.
  const PRESSES = [
    [[15], 'r'], [[15], 'r'], [[13], 'd'], [[3], 'f'], [[2], 'b'], [[1], 'f'], [[5], '+'], [[4], '-'],
    [[0], ' '], [[14], 'l'], [[12], 'u'],
  ];
  const STICK = [[[1, 0], 'r'], [[-0.7, 0], 'l'], [[0, 1], 'd'], [[0, -0.6], 'u'], [[0.4, 0], 'x'], [[0, 0.5], 'd']];

  test('buttons and the left stick act like their keys, frame by frame', async () => {
    await withProgram({ init: STUB }, async (program) => {
      const steps = [];
      for (const [buttons, typed] of PRESSES) {
        steps.push([() => setPad(program, 1, buttons), typed], [() => setPad(program, 1, []), 'x']);
      }
      for (const [axes, typed] of STICK) {
        steps.push([() => setPad(program, 0, [], axes), typed], [() => setPad(program, 0, []), 'x']);
      }
      await assertFrames(program, steps, 'controller');
    });
  });

  // The page listens for controllers only now and then until one is announced (a
  // listening page keeps the browser polling them); one held between those times
  // is taken up at the next.
  test('a controller first held while the page is not listening acts once it listens again', async () => {
    await withProgram({ init: STUB }, async (program) => {
      const start = await starLeft(program);
      await program.step(15);
      await setPad(program, 0, [15]);
      await program.step(40);
      assert.ok(await starLeft(program) > start, 'the D-pad moved the star');
    });
  });

  // A device where a controller was used is remembered, and listened to all the time.
  test('a controller once announced is remembered; a page that remembers one takes a press at once', async () => {
    await withProgram({ init: STUB }, async (program) => {
      await setPad(program, 0, [15]);
      await program.step(2);
      assert.equal(await program.page.evaluate(() => localStorage.getItem('velmora.controllerUsed')), '1');
    });
    const remembering = () => {
      localStorage.setItem('velmora.controllerUsed', '1');
    };
    await withProgram({ init: [remembering, STUB] }, async (program) => {
      const start = await starLeft(program);
      await program.step(15);  // past the first time a forgetful page listens
      await setPad(program, 0, [15]);
      await program.step(2);
      assert.ok(await starLeft(program) > start, 'the D-pad moved the star at once');
    });
  });

  test('a controller unplugged while + repeats stops at once; plugged in again, it acts once the page listens', async () => {
    await withProgram({ init: STUB }, async (program) => {
      const width = async () => {
        const box = (await program.snapshot()).box(WHITE, ...STAR_ROWS);
        return box.right - box.left;
      };
      const start = await width();
      await setPad(program, 0, [5]);
      await program.step(8);
      await program.page.evaluate(() => window.unplugPad(0));
      await program.step();
      const grown = await width();
      assert.ok(grown > start, 'the right shoulder grew the star');
      await program.step(5);
      assert.equal(await width(), grown, 'no repeat after the controller was unplugged');
      await setPad(program, 0, [9]);
      await program.step(40);
      assert.equal((await program.text()).status, 'Velmora ended with exit code 0.', 'Start, plugged in again');
    });
  });

  test('a controller without the standard mapping is left alone', async () => {
    await withProgram({ init: STUB }, async (program) => {
      const start = await starLeft(program);
      await setPad(program, 0, [15], [1, 0], '');
      await program.step(3);
      assert.equal(await starLeft(program), start);
    });
  });

  test('Start ends the program with 0, Back with Start breaks', async () => {
    const CASES = [[[9], { console: '', status: 'Velmora ended with exit code 0.' }],
                   [[8, 9], { console: '^C\n', status: 'Velmora ended with exit code 255.' }]];
    for (const [buttons, text] of CASES) {
      await withProgram({ init: STUB }, async (program) => {
        await setPad(program, 0, buttons);
        await program.step(2);
        assert.deepEqual(await program.text(), text);
      });
    }
  });
});
