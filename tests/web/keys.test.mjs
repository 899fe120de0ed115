// SPDX-License-Identifier: MIT
// The page's reading of keydown events (src/hosts/web/host_web_keys.js), without a
// browser: the key's web name, the modifier bits and the character it types.
// Which PC codes these make is the shared keyboard's business, tested natively and,
// through the real page, in page.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { sourceDir } from './support.mjs';

const source = readFileSync(join(sourceDir, 'src', 'hosts', 'web', 'host_web_keys.js'), 'utf8');
const velmoraKeyOf = vm.runInNewContext(`${source}\nvelmoraKeyOf;`, {});

const SHIFT = 1, CTRL = 2, ALT = 4;
const altGraph = (state) => state === 'AltGraph';

// [what, event, expected]
const CASES = [
  ['a letter types itself', { code: 'KeyR', key: 'r' }, { code: 'KeyR', modifiers: 0, character: 0x72 }],
  ['with Shift, its capital', { code: 'KeyR', key: 'R', shiftKey: true }, { code: 'KeyR', modifiers: SHIFT, character: 0x52 }],
  ['Ctrl makes a command, not text', { code: 'KeyR', key: 'r', ctrlKey: true }, { code: 'KeyR', modifiers: CTRL, character: 0 }],
  ['Alt too', { code: 'KeyD', key: 'd', altKey: true }, { code: 'KeyD', modifiers: ALT, character: 0 }],
  ['all three modifiers', { code: 'F1', key: 'F1', shiftKey: true, ctrlKey: true, altKey: true },
    { code: 'F1', modifiers: SHIFT | CTRL | ALT, character: 0 }],
  ['AltGr reported as Ctrl+Alt types its character', { code: 'KeyQ', key: '@', ctrlKey: true, altKey: true, getModifierState: altGraph },
    { code: 'KeyQ', modifiers: 0, character: 0x40 }],
  ['space is text', { code: 'Space', key: ' ' }, { code: 'Space', modifiers: 0, character: 0x20 }],
  ['shifted punctuation', { code: 'Equal', key: '+', shiftKey: true }, { code: 'Equal', modifiers: SHIFT, character: 0x2b }],
  ['the keypad types as well (the program drops it after the key-down)', { code: 'NumpadAdd', key: '+' },
    { code: 'NumpadAdd', modifiers: 0, character: 0x2b }],
  ['a named key types nothing', { code: 'Escape', key: 'Escape' }, { code: 'Escape', modifiers: 0, character: 0 }],
  ['Enter is a key, not text', { code: 'Enter', key: 'Enter' }, { code: 'Enter', modifiers: 0, character: 0 }],
  ['a dead key types nothing yet', { code: 'BracketLeft', key: 'Dead' }, { code: 'BracketLeft', modifiers: 0, character: 0 }],
  ['a letter of another layout', { code: 'Digit2', key: 'é' }, { code: 'Digit2', modifiers: 0, character: 0xe9 }],
  ['a character outside the 16-bit range is one character', { code: 'KeyA', key: '\u{1F600}' },
    { code: 'KeyA', modifiers: 0, character: 0x1f600 }],
  ['Ctrl+Pause is the key with Ctrl (the break is the program\'s to see)', { code: 'Pause', key: 'Pause', ctrlKey: true },
    { code: 'Pause', modifiers: CTRL, character: 0 }],
  ['NumLock is reported, so the keypad types its digit', { code: 'Numpad7', key: '7', getModifierState: (s) => s === 'NumLock' },
    { code: 'Numpad7', modifiers: 8, character: 0x37 }],
  ['without NumLock the keypad key is Home', { code: 'Numpad7', key: 'Home' }, { code: 'Numpad7', modifiers: 0, character: 0 }],
  ['a Cyrillic letter is passed on with its key', { code: 'KeyR', key: 'к' }, { code: 'KeyR', modifiers: 0, character: 0x43a }],
  ['no code at all', { key: 'Unidentified' }, { code: '', modifiers: 0, character: 0 }],
];

test('keydown events read as key, modifiers and character', () => {
  for (const [what, event, expected] of CASES) {
    assert.deepEqual({ ...velmoraKeyOf(event) }, expected, what);
  }
});

test('Meta combinations are left to the browser and the system', () => {
  assert.equal(velmoraKeyOf({ code: 'KeyR', key: 'r', metaKey: true }), null);
  assert.equal(velmoraKeyOf({ code: 'KeyC', key: 'c', metaKey: true, ctrlKey: true }), null);
});
