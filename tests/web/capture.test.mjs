// SPDX-License-Identifier: MIT
// The page's captures: "Save picture" and F12 download the frame shown as an indexed
// PNG, "Record" and Shift+F12 a GIF of the frames shown; read back by Pillow (a decoder
// of its own) against the native program's frames of the same keys.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { nativeFrames, rgbDifference, sharedBrowser, WIDTH, HEIGHT } from './support.mjs';

const SUITE = { timeout: 300000 };
const { withProgram } = sharedBrowser();

// Each frame of a picture or an animation as Pillow decodes it: its RGB bytes and its
// time on screen in milliseconds, and the file's mode and colour count.
const DECODE = `
import sys, struct
try:
    from PIL import Image
except ImportError:
    sys.exit("Pillow is missing: install the Debian package python3-pil")
image = Image.open(sys.argv[1])
out = sys.stdout.buffer
palette = image.getpalette() or []
out.write(struct.pack("<4sII", image.mode.encode().ljust(4), len(palette) // 3, getattr(image, "n_frames", 1)))
for i in range(getattr(image, "n_frames", 1)):
    image.seek(i)
    rgb = image.convert("RGB")
    out.write(struct.pack("<III", rgb.size[0], rgb.size[1], image.info.get("duration", 0)))
    out.write(rgb.tobytes())
`;

function decode(path) {
  const data = execFileSync('/usr/bin/python3', ['-c', DECODE, path], { maxBuffer: 1 << 30 });
  const mode = data.subarray(0, 4).toString().trim();
  const colours = data.readUInt32LE(4), count = data.readUInt32LE(8);
  const frames = [];
  for (let i = 0, at = 12; i < count; i++) {
    const width = data.readUInt32LE(at), height = data.readUInt32LE(at + 4), duration = data.readUInt32LE(at + 8);
    at += 12;
    frames.push({ width, height, duration, rgb: data.subarray(at, at + width * height * 3) });
    at += width * height * 3;
  }
  return { mode, colours, frames };
}

async function downloaded(page, action) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: download.suggestedFilename(), file: decode(await download.path()) };
}

describe('captures', SUITE, () => {
  if (!process.env.VELMORA_CAPTURE) throw new Error('no VELMORA_CAPTURE: `make test-web` builds the native capture tool');

  test('"Save picture" and F12 download the frame shown, exact, in its 16 colours', async () => {
    const KEYS = 'rf';
    const native = nativeFrames(7, KEYS);
    await withProgram({}, async (program) => {
      const { page } = program;
      for (let frame = 1; frame < 6; frame++) {
        if (frame <= KEYS.length) await program.press(KEYS[frame - 1]);
        await program.step();
      }
      for (const how of [() => page.getByRole('button', { name: 'Save picture' }).click(),
                         () => page.keyboard.press('F12')]) {
        const { name, file } = await downloaded(page, how);
        assert.match(name, /^velmora-\d{8}-\d{6}\.png$/);
        assert.equal(file.mode, 'P');
        assert.equal(file.colours, 16);
        assert.equal(file.frames.length, 1);
        assert.deepEqual([file.frames[0].width, file.frames[0].height], [WIDTH, HEIGHT]);
        assert.ok(file.frames[0].rgb.equals(native[5]), 'the picture is the frame shown');
      }
      // The program never saw F12: the next frame is the native program's next.
      await program.step();
      const found = rgbDifference(await program.snapshot(), native[6]);
      assert.ok(found === null, `the frame after: ${found}`);
    });
  });

  test('"Record" and Shift+F12 record the frames shown, 100 ms each, while the button says so', async () => {
    // The star spins and grows, then stops: the still frames at the end are one.
    const KEYS = 'ff+-bb';
    const FRAMES = 14;
    const native = nativeFrames(FRAMES, KEYS);
    await withProgram({}, async (program) => {
      const { page } = program;
      const record = page.locator('#record');
      await page.getByRole('button', { name: 'Record' }).click();
      assert.equal(await record.getAttribute('aria-pressed'), 'true');
      assert.equal(await record.textContent(), 'Recording');
      assert.equal(await page.title(), 'Velmora — recording');
      // The program's keys while recording: the frames are the native program's.
      for (let frame = 1; frame < FRAMES; frame++) {
        if (frame <= KEYS.length) await program.press(KEYS[frame - 1]);
        await program.step();
      }
      await program.step();  // the last frame's own 100 ms on screen
      const { name, file } = await downloaded(page, () => page.keyboard.press('Shift+F12'));
      assert.equal(await record.getAttribute('aria-pressed'), 'false');
      assert.equal(await record.textContent(), 'Record');
      assert.equal(await page.title(), 'Velmora');
      assert.match(name, /^velmora-\d{8}-\d{6}\.gif$/);
      // Expanded by their times, the frames are the native ones, one per 100 ms.
      const shown = [];
      for (const frame of file.frames) {
        assert.equal(frame.duration % 100, 0);
        for (let t = 0; t < frame.duration; t += 100) shown.push(frame.rgb);
      }
      assert.equal(shown.length, FRAMES);
      shown.forEach((rgb, i) => assert.ok(rgb.equals(native[i]), `frame ${i}`));
      assert.ok(file.frames.length < FRAMES, 'frames that stay the same are one, held longer');
    });
  });
});
