// SPDX-License-Identifier: MIT
// The web build in Debian's Chromium: what the page shows, how keys reach the
// program, and how it ends. The page's clock is driven by the test, so every
// comparison is between whole frames, never against the time taken.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { HEIGHT, WIDTH, nativeFrames, rgbDifference, until, sharedBrowser } from './support.mjs';

const WHITE = [255, 255, 255];
const GREY = [170, 170, 170];
// The star's rows: below the value panel and the title, above the help line.
const STAR_ROWS = [80, 430];
const STAR_TIPS = [[511, 239], [164, 323], [378, 102], [378, 376], [164, 155]];

// Limits for a stuck browser, far above what the tests take on a loaded machine.
const SUITE = { timeout: 300000 };

const shared = sharedBrowser();

const { withProgram } = shared;

// The panel shows the values as they were before the frame's motion, so the first
// frame's radius reads 0; from the second frame on, a still star repeats exactly.
async function settled(program) {
  await program.step();
  return program.snapshot();
}

const starBox = (shot) => shot.box(WHITE, ...STAR_ROWS);
const starRows = (shot) => shot.rows(...STAR_ROWS);

// Screens, or rows from `top` on, compared pixel for pixel; a failure tells where.
function difference(a, b, top, width = 640) {
  if (a === b) return null;
  let count = 0, first = -1;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      count += 1;
      if (first < 0) first = i;
    }
  }
  return `${count} pixels differ, the first at (${first % width},${top + Math.floor(first / width)})`;
}
function assertSame(a, b, what = 'screen', top = 0) {
  const found = difference(a, b, top);
  assert.ok(found === null, `${what}: ${found}`);
}
function assertDiffer(a, b, what = 'screen') {
  assert.ok(a !== b, `${what} unchanged`);
}

function colorsIn(shot, x0, x1, y0, y1) {
  const seen = new Set();
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) seen.add(shot.rgb(x, y).join(','));
  }
  return seen;
}

describe('the page', SUITE, () => {
  test('first frame: the star at its exact pixels, the panel, title and focus', async () => {
    await withProgram({}, async (program) => {
      const shot = await program.snapshot();
      assert.deepEqual([shot.width, shot.height], [640, 480]);
      for (const [x, y] of STAR_TIPS) assert.deepEqual(shot.rgb(x, y), WHITE, `star tip at (${x},${y})`);
      const corner = colorsIn(shot, 0, 150, 0, 60);
      assert.ok(corner.has(WHITE.join(',')), 'white labels in the panel');
      assert.ok(corner.has(GREY.join(',')), 'grey values in the panel');

      const page = await program.page.evaluate(() => {
        const canvas = document.getElementById('screen');
        return { title: document.title, focused: document.activeElement === canvas,
                 rendering: getComputedStyle(canvas).imageRendering };
      });
      assert.deepEqual(page, { title: 'Velmora', focused: true, rendering: 'pixelated' });
      assert.deepEqual(await program.text(), { console: '', status: '' });
    });
  });

  // Below two device pixels per CSS pixel the canvas gets the largest whole number
  // of device pixels per screen pixel that fits the window, scaled down to fit when
  // not even one does; from two on it fills the window, keeping its shape. Where it
  // would reach under a button in a bottom corner (the keys' toggle, "Full screen"),
  // it stops above them.
  const SCALES = [
    { viewport: { width: 1280, height: 720 }, ratio: 1, css: [640, 480] },
    { viewport: { width: 1300, height: 980 }, ratio: 1, css: [1280, 960] },
    { viewport: { width: 2000, height: 1000 }, ratio: 1, css: [1280, 960] },
    { viewport: { width: 1300, height: 2000 }, ratio: 1, css: [1280, 960] },
    { viewport: { width: 800, height: 600 }, ratio: 2, css: [772, 579] },
    { viewport: { width: 1000, height: 600 }, ratio: 3, css: [800, 600] },
    { viewport: { width: 800, height: 600 }, ratio: 1.5, css: [640 / 1.5, 480 / 1.5] },
    { viewport: { width: 500, height: 300 }, ratio: 1, css: [372, 279] },
  ];
  const cssSize = (program) => program.page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return [parseFloat(canvas.style.width), parseFloat(canvas.style.height)];
  });

  for (const { viewport, ratio, css } of SCALES) {
    test(`scaled to ${css.join('x')} CSS pixels in ${viewport.width}x${viewport.height} at ${ratio} device pixels`, async () => {
      await withProgram({ viewport, deviceScaleFactor: ratio }, async (program) => {
        const [width, height] = await cssSize(program);
        assert.ok(Math.abs(width - css[0]) < 0.01 && Math.abs(height - css[1]) < 0.01, `${width}x${height}`);
      });
    });
  }

  test('a resized window rescales the canvas', async () => {
    await withProgram({}, async (program) => {
      await program.page.setViewportSize({ width: 1300, height: 980 });
      await until(() => program.page.evaluate(() => document.getElementById('screen').style.width === '1280px'));
      assert.deepEqual(await cssSize(program), [1280, 960]);
    });
  });

  test('ten frames a second, each the same while no key is pressed', async () => {
    await withProgram({}, async (program) => {
      const first = await settled(program);
      const before = await program.frames();
      await program.step(10);
      assert.equal(await program.frames() - before, 10);
      assertSame((await program.snapshot()).pixels, first.pixels);
    });
  });

  test('an unchanged frame puts nothing on the canvas, a changed one only rectangles around what changed', async () => {
    await withProgram({}, async (program) => {
      await settled(program);
      const still = (await program.puts()).length;
      await program.step(10);
      assert.deepEqual((await program.puts()).slice(still), [], 'a still star puts nothing');
      await program.press('f', 'r');
      await program.step(2);  // both keys read: the star spins and drifts from here on
      for (let frame = 0; frame < 3; frame++) {
        const before = await program.snapshot();
        const putsBefore = (await program.puts()).length;
        await program.step();
        const after = await program.snapshot();
        const puts = (await program.puts()).slice(putsBefore);
        assert.ok(puts.length >= 1 && puts.length <= 8, `a few puts a frame, not ${puts.length}`);
        // Every changed pixel is put, and no put reaches past the rectangle around them.
        const changed = { left: WIDTH, right: -1, top: -1, bottom: -1 };
        const inPut = (x, y) => puts.some((p) => x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height);
        for (let y = 0; y < HEIGHT; y++) {
          for (let x = 0; x < WIDTH; x++) {
            if (before.rgb(x, y).join() === after.rgb(x, y).join()) continue;
            assert.ok(inPut(x, y), `the changed pixel (${x}, ${y}) was put`);
            changed.left = Math.min(changed.left, x);
            changed.right = Math.max(changed.right, x);
            if (changed.top < 0) changed.top = y;
            changed.bottom = y;
          }
        }
        assert.ok(changed.top >= 0, 'the moving star changed the picture');
        for (const put of puts) {
          assert.ok(put.x >= changed.left && put.y >= changed.top && put.x + put.width - 1 <= changed.right &&
                    put.y + put.height - 1 <= changed.bottom, `the put ${JSON.stringify(put)} is no larger than needed`);
        }
      }
    });
  });
});

describe('the native program', SUITE, () => {
  // `make test-web` always names it; a bare `node --test` may not have one.
  const skip = process.env.VELMORA_CAPTURE ? false : 'no VELMORA_CAPTURE: the native capture tool';
  test('the page shows the same frames for the same keys', { skip }, async () => {
    const KEYS = 'rdff+ b-lu +RFF';
    const FRAMES = KEYS.length + 4;
    const native = nativeFrames(FRAMES, KEYS);
    await withProgram({}, async (program) => {
      for (let frame = 0; frame < FRAMES; frame++) {
        if (frame > 0) {
          if (frame <= KEYS.length) await program.press(KEYS[frame - 1]);
          await program.step();
        }
        const found = rgbDifference(await program.snapshot(), native[frame]);
        assert.ok(found === null, `frame ${frame}: ${found}`);
      }
    });
  });

  // A still star has nothing to draw: once a step is left out, the page lets the
  // pauses pass without running the program (it reads no clock) and without a timer,
  // counting the frames, until a key reaches it; the key then acts in the next frame
  // as in the native program, and the frames after it follow the native program's again.
  test('a still star idles without running the program; a key after that acts as in the native program', { skip },
       async () => {
    const native = nativeFrames(3, 'r');
    await withProgram({}, async (program) => {
      await settled(program);
      await program.step(3);
      await program.page.evaluate(() => {
        const now = performance.now.bind(performance);
        window.clockReads = 0;
        performance.now = () => {
          window.clockReads += 1;
          return now();
        };
        const set = window.setTimeout;
        window.timersSet = 0;
        window.setTimeout = (...args) => {
          window.timersSet += 1;
          return set(...args);
        };
      });
      const frames = await program.frames();
      await program.step(20);
      assert.equal(await program.frames() - frames, 20, 'the idle pauses count as frames');
      assert.equal(await program.page.evaluate(() => window.clockReads), 0, 'the program did not run');
      // Listening for controllers sets two timers in every four seconds.
      const timers = await program.page.evaluate(() => window.timersSet);
      assert.ok(timers <= 2, `${timers} timers set in 20 idle pauses`);
      await program.press('r');
      for (const frame of [1, 2]) {
        await program.step();
        const found = rgbDifference(await program.snapshot(), native[frame]);
        assert.ok(found === null, `frame ${frame} after the idle pauses: ${found}`);
      }
      assert.ok(await program.page.evaluate(() => window.clockReads) > 0, 'the program ran again');
    });
  });
});

describe('keys', SUITE, () => {
  test('r l, l r, + + +, F b: the star moves, grows and turns one step a frame', async () => {
    await withProgram({}, async (program) => {
      const start = await settled(program);
      const home = starBox(start);

      // r then l: one frame of drift to the right (0.025 of the half width: 7.99
      // pixels, truncated), then it stands still.
      await program.press('r', 'l');
      await program.step();
      const right = await program.snapshot();
      const moved = starBox(right);
      for (const side of ['left', 'right']) {
        const shift = moved[side] - home[side];
        assert.ok(shift === 7 || shift === 8, `${side} edge moved ${shift}`);
      }
      assert.deepEqual([moved.top, moved.bottom], [home.top, home.bottom]);
      await program.step();
      assertSame(starRows(await program.snapshot()), starRows(right), 'still after l', STAR_ROWS[0]);

      // l then r: back to the start, and once the panel has caught up (it shows the
      // values of the frame before) the whole screen is the first frame again.
      await program.press('l', 'r');
      await program.step();
      assertSame(starRows(await program.snapshot()), starRows(start), 'star', STAR_ROWS[0]);
      await program.step(2);
      assertSame((await program.snapshot()).pixels, start.pixels);

      // Three +: three frames, each larger on every side, then no more.
      await program.press('+', '+', '+');
      let last = home;
      for (let frame = 1; frame <= 3; frame++) {
        await program.step();
        const box = starBox(await program.snapshot());
        assert.ok(box.left < last.left && box.right > last.right && box.top < last.top &&
                  box.bottom > last.bottom, `frame ${frame}: ${JSON.stringify(box)} not around ${JSON.stringify(last)}`);
        last = box;
      }
      const grown = await program.snapshot();
      await program.step();
      assertSame(starRows(await program.snapshot()), starRows(grown), 'no growth without a key', STAR_ROWS[0]);

      // F then b: one frame of turning clockwise (the right tip goes down), then none.
      const rightTipY = (shot) => {
        const box = starBox(shot);
        for (let y = STAR_ROWS[0]; y < STAR_ROWS[1]; y++) {
          if (shot.rgb(box.right, y).join(',') === WHITE.join(',')) return y;
        }
        return -1;
      };
      await program.press('F', 'b');
      await program.step();
      const turned = await program.snapshot();
      assertDiffer(starRows(turned), starRows(grown), 'star');
      assert.ok(rightTipY(turned) > rightTipY(grown), 'turned clockwise');
      const [a, b] = [grown.centroid(WHITE, ...STAR_ROWS), turned.centroid(WHITE, ...STAR_ROWS)];
      assert.ok(Math.hypot(a[0] - b[0], a[1] - b[1]) < 1.5, `turned about its centre: ${a} and ${b}`);
      await program.step();
      assertSame(starRows(await program.snapshot()), starRows(turned), 'no turning after b', STAR_ROWS[0]);
    });
  });

  // Each key against keys of known effect, from a fresh start, over the same frames.
  // A key with an extended code takes two frames (0, then the code), so its
  // counterpart starts with x, which is no command.
  const SAME = [
    ['a capital acts as the small letter', ['Shift+R'], ['r'], ['l']],
    ['Insert is R', ['Insert'], ['x', 'r'], ['l']],
    ['Ctrl+PrtSc is r', ['Control+PrintScreen'], ['x', 'r'], ['l']],
    ['Shift+F2 is U', ['Shift+F2'], ['x', 'u'], ['d']],
    ['Ctrl+End is u', ['Control+End'], ['x', 'u'], ['d']],
    ['F10 is D', ['F10'], ['x', 'd'], ['u']],
    ['Ctrl+F7 is d', ['Control+F7'], ['x', 'd'], ['u']],
    ['F8 is B', ['F8'], ['x', 'b'], ['f']],
    ['Ctrl+F5 is b', ['Control+F5'], ['x', 'b'], ['f']],
    ['Ctrl+F9 is f', ['Control+F9'], ['x', 'f'], ['b']],
    ['Alt+F5 is l', ['Alt+F5'], ['x', 'l'], ['r']],
    ['Alt+X is -', ['Alt+x'], ['x', '-'], []],
    ['Alt+D is space: the panel stops while the star moves', ['r', 'Alt+d'], ['r', 'x', ' '], ['l']],
    ['keypad + is one +, its text not a second', ['NumpadAdd'], ['+'], []],
    ['keypad - is one -', ['NumpadSubtract'], ['-'], []],
  ];
  // Keys whose codes are no command: everything stays as it was.
  const NOTHING = ['Control+r', 'Alt+r', 'Control+c', 'F1', 'ArrowUp', 'Enter', 'Tab', 'ShiftLeft', 'Pause'];
  const FRAMES = 5;

  async function screenAfter(keys) {
    let shot;
    await withProgram({}, async (program) => {
      await program.press(...keys);
      await program.step(FRAMES);
      shot = await program.snapshot();
    });
    return shot.pixels;
  }

  let untouched;
  before(async () => {
    untouched = await screenAfter([]);
  });

  for (const [what, keys, same, tail] of SAME) {
    test(what, async () => {
      const got = await screenAfter([...keys, ...tail]);
      assertSame(got, await screenAfter([...same, ...tail]), `${keys} against ${same}`);
      assertDiffer(got, untouched, `${keys}: screen`);
    });
  }

  test('keys without a command change nothing', async () => {
    for (const key of NOTHING) assertSame(await screenAfter([key]), untouched, key);
  });

  test('keys reach the program only while the canvas has focus; a click gives it back', async () => {
    await withProgram({}, async (program) => {
      const start = await settled(program);
      await program.page.evaluate(() => document.activeElement.blur());
      await program.press('r');
      await program.step(2);
      assertSame((await program.snapshot()).pixels, start.pixels);
      await program.page.click('#screen');
      await program.press('r');
      await program.step(2);
      assertDiffer(starRows(await program.snapshot()), starRows(start), 'star');
    });
  });

  test('the page keeps from the browser only the keys the program takes', async () => {
    const EVENTS = [
      [{ code: 'Tab', key: 'Tab' }, true],
      [{ code: 'F5', key: 'F5' }, true],
      [{ code: 'KeyR', key: 'r', ctrlKey: true }, true],
      [{ code: 'BracketLeft', key: '[' }, true],  // no key of the program, but text
      [{ code: 'ShiftLeft', key: 'Shift', shiftKey: true }, false],
      [{ code: 'KeyR', key: 'r', metaKey: true }, false],
      [{ code: '', key: 'Unidentified' }, false],
    ];
    await withProgram({}, async (program) => {
      const kept = await program.page.evaluate((events) => events.map((init) => {
        const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
        document.getElementById('screen').dispatchEvent(event);
        return event.defaultPrevented;
      }), EVENTS.map(([init]) => init));
      assert.deepEqual(kept, EVENTS.map(([, wanted]) => wanted));
    });
  });
});

describe('the end', SUITE, () => {
  test('ESC: the last picture stays, a line tells exit code 0, keys go to the browser again', async () => {
    await withProgram({}, async (program) => {
      await program.press('Escape');
      await program.step(2);
      assert.deepEqual(await program.text(), { console: '', status: 'Velmora ended with exit code 0.' });
      const shot = await program.snapshot();
      for (const [x, y] of STAR_TIPS) assert.deepEqual(shot.rgb(x, y), WHITE, `star tip at (${x},${y})`);
      const frames = await program.frames();
      await program.step(10);
      assert.equal(await program.frames(), frames, 'no frames after the end');
      const kept = await program.page.evaluate(() => {
        const event = new KeyboardEvent('keydown', { code: 'Tab', key: 'Tab', bubbles: true, cancelable: true });
        document.getElementById('screen').dispatchEvent(event);
        return event.defaultPrevented;
      });
      assert.equal(kept, false);
    });
  });

  test('Ctrl+Pause breaks: ^C on the console, exit code 255', async () => {
    await withProgram({}, async (program) => {
      await program.press('Control+Pause');
      await program.step();
      assert.deepEqual(await program.text(), { console: '^C\n', status: 'Velmora ended with exit code 255.' });
    });
  });

  test('a reload starts the program again', async () => {
    await withProgram({}, async (program) => {
      const start = await program.snapshot();
      await program.press('r', 'Escape');
      await program.step(3);
      assert.match((await program.text()).status, /exit code 0/);
      await program.page.reload();
      await until(() => program.page.evaluate(() => (window.velmoraFrames || 0) > 0));
      assertSame((await program.snapshot()).pixels, start.pixels);
      assert.deepEqual(await program.text(), { console: '', status: '' });
    });
  });

  // The failures the program reports at its start, as the console would show them.
  const FAILURES = [
    ['no canvas: no graphics hardware', 'No graphics hardware detected\n', 1, async (page) => {
      await page.route('**/', async (route) => {
        const response = await route.fetch();
        const body = (await response.text()).replace(/<canvas[^>]*><\/canvas>/, '');
        await route.fulfill({ response, body });
      });
    }],
    ['a damaged driver file', 'InitGraph (Invalid device driver file (EGAVGA.BGI))\n', 2, async (page) => {
      await page.route('**/velmora.data', async (route) => {
        const response = await route.fetch();
        await route.fulfill({ response, body: Buffer.alloc((await response.body()).length) });
      });
    }],
  ];
  for (const [what, line, code, route] of FAILURES) {
    test(what, async () => {
      await withProgram({ route }, async (program) => {
        assert.deepEqual(await program.text(), { console: line, status: `Velmora ended with exit code ${code}.` });
      });
    });
  }
});
