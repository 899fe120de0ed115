// SPDX-License-Identifier: MIT
// Page glue for the browser backend (host_web.cpp), run before the program starts:
// the canvas and its scaling, keys from the canvas, the on-screen keys and game
// controllers (host_web_touch.js), and the console text under it.
const VelmoraPage = (() => {
  const canvas = document.getElementById('screen');
  const consoleText = document.getElementById('console');
  const statusLine = document.getElementById('status');
  const endLine = document.getElementById('end');
  const main = document.querySelector('main');
  const stage = document.getElementById('stage');
  const cornerRight = document.getElementById('corner-right');
  const fullScreen = document.getElementById('full-screen');
  const again = document.getElementById('again');
  let context = null;
  let image = null;
  let keyName = 0;  // the program's buffer for KeyboardEvent.code and key names
  let touch = null;
  let padSeen = false;  // a controller was announced
  let padTimer = 0;
  let running = false;  // the program has opened its screen and not ended
  let frameCount = 0, idleFlag = 0;  // the program's words: frames shown, idling
  // Idle, the page sets no timer: the pauses that pass count as frames from the end of
  // the one that found the program idle, on its grid, until an input wakes it.
  // The page's own clock, as it was when the page loaded.
  const clock = performance.now.bind(performance);
  let asleep = null;  // { from, pauseMs, then }
  const framesAsleep = () => (asleep ? Math.floor((clock() - asleep.from) / asleep.pauseMs) : 0);

  // The canvas in what the window leaves it: the safe area less the text lines under
  // it and the on-screen keys, centred there as the window's picture is. The bottom
  // row of small buttons lifts it, and makes it smaller only when lifting is not
  // enough. Keys below the picture stand at the bottom, above that row.
  function fit() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const body = getComputedStyle(document.body);
    const inset = (side) => parseFloat(body.getPropertyValue(`padding-${side}`)) || 0;
    const width = document.documentElement.clientWidth - inset('left') - inset('right');
    const whole = Math.max(0, window.innerHeight - inset('top') - inset('bottom'));
    const lines = () => consoleText.offsetHeight + endLine.offsetHeight;
    // The bottom row's buttons in a column where the row does not fit beside "Full screen";
    // the keys stand on the column then. The picture keeps clear of one row.
    const line = touch.toggle ? touch.toggle.offsetHeight : 0;
    let row = 0;
    const stack = (stacked) => {
      cornerRight.classList.toggle('stacked', stacked);
      row = touch.toggle ? cornerRight.offsetHeight : 0;
      stage.style.setProperty('--row', `${row}px`);
    };
    const fullWidth = fullScreen && !fullScreen.hidden ? fullScreen.offsetWidth + 8 : 0;
    stack(false);
    const narrow = cornerRight.offsetWidth + fullWidth > width;
    if (narrow) stack(true);
    let below = false;
    const place = (reserved) => {
      const space = touch.arrange(width, whole - lines() - reserved);
      below = space.below;
      const size = velmoraScreenSize(space.width, space.height, ratio, canvas.width, canvas.height);
      canvas.style.width = `${size.width}px`;
      canvas.style.height = `${size.height}px`;
    };
    const lift = (reserved) => {
      const height = main.getBoundingClientRect().height - parseFloat(main.style.paddingTop || 0);
      main.style.paddingTop = `${Math.max(0, Math.min((whole - height) / 2, whole - reserved - height))}px`;
    };
    main.style.paddingTop = '0px';
    main.style.paddingBottom = '0px';
    stage.style.height = '';
    place(0);
    if (below) {
      // The keys at the bottom: the stage takes all the height there is.
      place(row);
      main.style.paddingBottom = `${row}px`;
      stage.style.height = `${Math.max(0, whole - row - lines())}px`;
      return;
    }
    // The buttons in a row beside the toggle, or in a column where the row is the picture's.
    const covered = () => [canvas, statusLine, again].some((element) => element && touch.covers(element));
    const clear = () => {
      stack(narrow);
      if (!covered()) return true;
      stack(true);
      return !covered();
    };
    lift(0);
    if (clear()) return;
    lift(line);
    if (clear()) return;
    place(line);
    lift(line);
    clear();
  }

  // An on-screen key held or let go, once the program runs.
  function hold(name, down) {
    if (!keyName) return;
    stringToUTF8(name, keyName, 32);
    _VelmoraWebHold(down ? 1 : 0);
  }

  // While a page listens for controllers (or has asked for them) the browser polls
  // them, every 4 ms in Chromium, on a thread of its own: over two percent of a core
  // with none plugged in, more than all of the page's own frames cost, and the cost
  // grows with the time spent listening. So until one is announced the page listens
  // 60 ms in every four seconds. Chromium resumes its polling as the page starts to
  // listen and announces a controller at the first poll that finds one of its buttons
  // held, some 15 polls' time before the page stops; one announced too late for a
  // listening window is announced in the next. A device on which a controller was
  // used before (remembered in localStorage, read once) is listened to all the time,
  // so that controller acts at its first press.
  const PAD_LISTEN_MS = 60, PAD_EVERY_MS = 4000, PAD_MEMORY = 'velmora.controllerUsed';
  let padRemembered = (() => {
    try {
      return window.localStorage.getItem(PAD_MEMORY) === '1';
    } catch {
      return false;  // storage refused (a private window, a sandboxed frame)
    }
  })();
  function listenForPads() {
    window.addEventListener('gamepadconnected', padAnnounced);
    if (padRemembered) return;
    padTimer = setTimeout(() => {
      window.removeEventListener('gamepadconnected', padAnnounced);
      padTimer = setTimeout(listenForPads, PAD_EVERY_MS - PAD_LISTEN_MS);
    }, PAD_LISTEN_MS);
  }
  function stopListeningForPads() {
    clearTimeout(padTimer);
    window.removeEventListener('gamepadconnected', padAnnounced);
  }
  // Once one is announced the page asks for controllers at every poll, which keeps
  // the browser polling them until the page drops its last controller listener: when
  // the last controller is unplugged, or the program ends.
  function padAnnounced() {
    window.addEventListener('gamepaddisconnected', padGone);
    stopListeningForPads();
    padSeen = true;
    tellPads();
    try {
      window.localStorage.setItem(PAD_MEMORY, '1');
      padRemembered = true;
    } catch {
      // not remembered: the next visit listens in bursts again
    }
  }
  function padGone() {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    if (Array.from(pads || []).some((pad) => pad && pad.connected)) return;
    forgetPads();
    listenForPads();
  }
  function forgetPads() {
    padSeen = false;
    tellPads();
    window.removeEventListener('gamepaddisconnected', padGone);
  }
  // Until one is announced the program asks for no readings at all.
  function tellPads() {
    if (running) _VelmoraWebPads(padSeen ? 1 : 0);
  }

  // Each controller with the standard mapping as three words for the program: its
  // buttons as bits, the left stick's axes from -32768 to 32767. Asked for only once
  // the browser announced a controller (asking wakes the browser's polling of them).
  // The program's words, viewed once: a poll allocates nothing for them.
  let padWords = null;
  function readPads(words, count) {
    if (!padWords || padWords.byteOffset !== words || padWords.length !== 3 * count) {
      padWords = HEAP32.subarray(words >> 2, (words >> 2) + 3 * count);
    }
    const view = padWords;
    view.fill(0);
    if (!padSeen) return;
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    const axis = (value) => Math.max(-32768, Math.min(32767, Math.round((value || 0) * 32767)));
    for (const pad of pads || []) {
      if (!pad || !pad.connected || pad.mapping !== 'standard' || pad.index >= count) continue;
      let buttons = 0;
      pad.buttons.forEach((button, i) => {
        if (i < 31 && button && button.pressed) buttons |= 1 << i;
      });
      view.set([buttons, axis(pad.axes[0]), axis(pad.axes[1])], 3 * pad.index);
    }
  }

  function onKey(event) {
    // A held F12 would save a picture or start and stop a recording at every repeat.
    if (event.repeat && event.code === 'F12') {
      event.preventDefault();
      return;
    }
    const key = velmoraKeyOf(event);
    if (!key) return;
    stringToUTF8(key.code, keyName, 32);
    if (_VelmoraWebKey(key.modifiers, key.character)) event.preventDefault();
  }

  function stop(line) {
    running = false;
    // For the page's app parts (host_web_app.js), before the line is laid out.
    window.dispatchEvent(new Event('velmoraend'));
    if (canvas) canvas.removeEventListener('keydown', onKey);
    if (touch) touch.stop();
    stopListeningForPads();
    forgetPads();
    statusLine.textContent = line;
    fit();
  }

  // "Save picture" and "Record": the page's own, as F12 and Shift+F12 are; the canvas
  // keeps the focus.
  const savePicture = document.getElementById('save-picture');
  const record = document.getElementById('record');
  function captureButton(button, recording) {
    if (!button) return;
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (running) _VelmoraWebCapture(recording);
    });
  }
  captureButton(savePicture, 0);
  captureButton(record, 1);

  if (canvas) {
    listenForPads();
    touch = velmoraTouchKeys(hold, fit);
    window.addEventListener('resize', fit);
    canvas.addEventListener('click', () => canvas.focus());
    fit();
  }
  // Laid out: shown, and only then can the canvas take the focus.
  document.documentElement.classList.remove('starting');
  if (canvas) canvas.focus();

  return {
    hasCanvas: () => !!(canvas && canvas.getContext && canvas.getContext('2d')),
    open(rgba, width, height, title, frames, idle) {
      canvas.width = width;
      canvas.height = height;
      context = canvas.getContext('2d');
      // A view of the program's memory, which never grows, so the view stays valid.
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
      document.title = title;
      // The frames presented, changed or not, counted by the program (for tests and
      // benchmarks): an unchanged frame costs no call into the page.
      frameCount = frames;
      idleFlag = idle;
      Object.defineProperty(window, 'velmoraFrames', { configurable: true,
                                                       get: () => HEAPU32[frameCount >> 2] + framesAsleep() });
      keyName = _VelmoraWebKeyName();
      canvas.addEventListener('keydown', onKey);
      running = true;
      tellPads();
      fit();
      window.dispatchEvent(new Event('velmorastart'));  // for host_web_app.js
    },
    // The rectangles that changed in a frame (first and last column and row, four ints
    // each); only those are put.
    present(rects, count) {
      for (let i = 0, at = rects >> 2; i < count; i++, at += 4) {
        const x = HEAP32[at], y = HEAP32[at + 1];
        context.putImageData(image, 0, 0, x, y, HEAP32[at + 2] - x + 1, HEAP32[at + 3] - y + 1);
      }
    },
    readPads,
    // A picture or a recording, whole: the browser downloads it.
    download(bytes, name) {
      const type = name.endsWith('.png') ? 'image/png' : 'image/gif';
      const url = URL.createObjectURL(new Blob([bytes], { type }));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    },
    // Recording (1), not (0), or told for a while that a recording stopped at its
    // limit (2) or failed (3); and the title that says so.
    captureState(state, title) {
      document.title = title;
      if (!record) return;
      record.setAttribute('aria-pressed', String(state === 1));
      record.textContent = ['Record', 'Recording', 'At limit', 'Not saved'][state];
    },
    // The program's steps are left out until an input reaches it (it clears the word).
    idle: () => idleFlag !== 0 && HEAP32[idleFlag >> 2] !== 0,
    // A pause's end found the program idle: that frame counts, and the next timer is
    // set only once an input arrives, for the end of the pause it came in.
    sleep(pauseMs, then) {
      HEAPU32[frameCount >> 2]++;
      asleep = { from: clock(), pauseMs, then };
    },
    wake() {
      if (!asleep) return;
      const passed = framesAsleep();
      const due = asleep.from + (passed + 1) * asleep.pauseMs, then = asleep.then;
      asleep = null;
      HEAPU32[frameCount >> 2] += passed;
      setTimeout(then, Math.max(0, due - clock()));
    },
    // One on-screen key, before the screen opens (the program's commands).
    addTouchKey(name, place, confirm) {
      touch.add(name, place, confirm);
    },
    write(text) {
      consoleText.textContent += text;
      fit();
    },
    ended: (code) => stop(`Velmora ended with exit code ${code}.`),
    failed: (what) => stop(`Velmora stopped: ${what}`),
  };
})();

// Standard output (run-time error lines) is console text too; its lines end in CR LF.
Module['print'] = (line) => VelmoraPage.write(`${line.replace(/\r$/, '')}\n`);
Module['onAbort'] = (what) => VelmoraPage.failed(String(what));
