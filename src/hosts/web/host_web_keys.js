// SPDX-License-Identifier: MIT
// How the page reads a keydown for host_web.cpp: the physical key's web name, the
// modifier bits of the program's keyboard (Shift 1, Ctrl 2, Alt 4, NumLock 8, which
// decides whether the keypad types digits) and the character
// the key types, 0 for none. Null for what belongs to the browser, not the program.
// Plain script without page access, so Node can load it for the key tests.
function velmoraKeyOf(event) {
  // The PC keyboard has no Meta key: such combinations are the system's shortcuts.
  if (event.metaKey) return null;
  // Some systems report AltGr as Ctrl+Alt; what it types is plain text.
  const altGraph = !!(event.getModifierState && event.getModifierState('AltGraph'));
  const ctrl = event.ctrlKey && !altGraph;
  const alt = event.altKey && !altGraph;
  const numLock = !!(event.getModifierState && event.getModifierState('NumLock'));
  const modifiers = (event.shiftKey ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0) | (numLock ? 8 : 0);
  // A key name such as "Enter" or "Dead" is longer than one code point; Ctrl and Alt
  // make a command of a key, not text.
  const points = Array.from(event.key || '');
  const character = points.length === 1 && !ctrl && !alt ? points[0].codePointAt(0) : 0;
  // A letter of a non-Latin layout (event.key "к" on KeyR) goes as it is: the shared
  // keyboard code decides such keys by their position, as for the window.
  return { code: event.code || '', modifiers, character };
}
