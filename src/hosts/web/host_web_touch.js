// SPDX-License-Identifier: MIT
// The page's layout and its on-screen keys, for host_web.js. The keys are the
// program's commands, handed over as the screen opens (add): each named as the key it
// stands for, placed where the program says; the pads (platform/pad.cpp) know what each
// types and repeat it while held. Plain script: Node loads the size function for the
// layout tests.

// The canvas's size in CSS pixels for SPACE (CSS pixels) at RATIO device pixels
// per CSS pixel. Below two, whole device pixels per screen pixel keep every pixel
// a crisp square; at two and more uneven pixels cannot be seen, so the picture
// fills the space, keeping its shape (as it does where even one device pixel per
// screen pixel would not fit). Sizes are whole device pixels.
function velmoraScreenSize(spaceWidth, spaceHeight, ratio, width, height) {
  const across = Math.max(0, spaceWidth * ratio), down = Math.max(0, spaceHeight * ratio);
  const whole = Math.floor(Math.min(across / width, down / height));
  if (ratio < 2 && whole >= 1) return { width: width * whole / ratio, height: height * whole / ratio };
  // The largest multiple of the picture's smallest shape (4:3) that fits.
  const gcd = (a, b) => (b ? gcd(b, a % b) : a);
  const unit = gcd(width, height);
  const steps = Math.max(1, Math.floor(Math.min(across / (width / unit), down / (height / unit))));
  return { width: steps * (width / unit) / ratio, height: steps * (height / unit) / ratio };
}

// The keys (#touch-left, #touch-right, either side of the canvas in #stage) and
// their toggle (#touch-toggle). HOLD(name, down) tells the program; LAYOUT() is
// called when the keys are shown or hidden. The cross of directions goes left, the
// other keys right.
function velmoraTouchKeys(hold, layout) {
  const STORE = 'velmora-touch-keys';
  const LONG_PRESS_MS = 1000, CONFIRM_MS = 3000;
  const groups = [document.getElementById('touch-left'), document.getElementById('touch-right')];
  const toggle = document.getElementById('touch-toggle');
  if (!toggle || groups.includes(null)) {
    return { shown: () => false, arrange: (width, height) => ({ width, height }), covers: () => false, add() {},
             stop() {} };
  }
  const stage = groups[0].parentElement;
  const held = new Map();  // pointers on each key
  let running = true;
  let breakArmed = null, breakLong = null;

  function stored() {
    try {
      return window.localStorage.getItem(STORE);
    } catch (error) {
      return null;  // storage refused (private mode): the device decides
    }
  }
  const touchScreen = () => (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ||
    (navigator.maxTouchPoints || 0) > 0;
  let shown = stored() ? stored() === 'shown' : touchScreen();

  function show() {
    for (const group of groups) group.hidden = !shown;
    toggle.setAttribute('aria-pressed', String(shown));
  }

  const nameOf = (button) => button.getAttribute('aria-label') || button.textContent;
  function send(button, down) {
    button.classList.toggle('down', down);
    if (running) hold(nameOf(button), down);
  }

  // Ctrl+Break ends the program: it takes a long press or a second, confirming tap.
  function disarm(button) {
    clearTimeout(breakArmed);
    breakArmed = null;
    button.classList.remove('armed');
  }
  function breakNow(button) {
    disarm(button);
    send(button, true);
    send(button, false);
  }
  function breakTapped(button) {
    if (breakArmed) {
      breakNow(button);
    } else {
      button.classList.add('armed');
      breakArmed = setTimeout(() => disarm(button), CONFIRM_MS);
    }
  }

  function down(event) {
    const button = event.currentTarget;
    event.preventDefault();  // no focus move, no text selection, no emulated mouse
    if (button.setPointerCapture) {
      try {
        button.setPointerCapture(event.pointerId);
      } catch (error) {
        // a pointer the browser no longer tracks: the release comes anyway
      }
    }
    const pointers = held.get(button);
    if (pointers.size === 0) {
      if (button.hasAttribute('data-confirm')) {
        button.classList.add('down');
        breakLong = setTimeout(() => {
          breakLong = null;
          breakNow(button);
        }, LONG_PRESS_MS);
      } else {
        send(button, true);
      }
    }
    pointers.add(event.pointerId);
  }

  function up(event) {
    const button = event.currentTarget;
    const pointers = held.get(button);
    if (!pointers.delete(event.pointerId) || pointers.size > 0) return;
    if (button.hasAttribute('data-confirm')) {
      button.classList.remove('down');
      if (breakLong !== null) {
        clearTimeout(breakLong);
        breakLong = null;
        if (event.type === 'pointerup') breakTapped(button);
      }
    } else {
      send(button, false);
    }
  }

  function wire(button) {
    button.addEventListener('pointerdown', down);
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    // Enter or space on a focused key (a click without a pointer) is one tap.
    button.addEventListener('click', (event) => {
      if (event.detail !== 0) return;
      if (button.hasAttribute('data-confirm')) {
        breakTapped(button);
      } else {
        send(button, true);
        send(button, false);
      }
    });
  }
  // PLACE is the class of the key's place (host_web.cpp names one for each): none
  // among the keys, the wide last row, the cross, on its own.
  const CROSS = ['up', 'left', 'right', 'down-key'];
  function add(name, place, confirm) {
    const button = document.createElement('button');
    button.type = 'button';
    if (place) button.classList.add(place);
    if (name.length > 5) {
      // A long name in small letters, broken after its "+".
      button.classList.add('small');
      button.setAttribute('aria-label', name);
      name.split('+').forEach((part, i, parts) => {
        button.append(i < parts.length - 1 ? `${part}+` : part);
        if (i < parts.length - 1) button.append(document.createElement('wbr'));
      });
    } else {
      button.textContent = name;
    }
    if (confirm) button.setAttribute('data-confirm', '');
    held.set(button, new Set());
    wire(button);
    groups[CROSS.includes(place) ? 0 : 1].append(button);
  }

  for (const group of groups) {
    group.addEventListener('contextmenu', (event) => event.preventDefault());
    group.addEventListener('mousedown', (event) => event.preventDefault());
  }
  // The canvas keeps the keyboard focus when the toggle is clicked.
  toggle.addEventListener('mousedown', (event) => event.preventDefault());
  toggle.addEventListener('click', () => {
    shown = !shown;
    try {
      window.localStorage.setItem(STORE, shown ? 'shown' : 'hidden');
    } catch (error) {
      // not remembered, still toggled
    }
    show();
    layout();
  });
  show();

  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  return {
    shown: () => shown,
    toggle,
    add,
    // Puts the keys below the picture in a portrait space, either side of it in a
    // landscape one; what is left for the picture, and whether the keys are below it.
    arrange(width, height) {
      const portrait = width <= height;
      stage.classList.toggle('portrait', shown && portrait);
      stage.classList.toggle('landscape', shown && !portrait);
      if (!shown) return { width, height, below: false };
      if (portrait) {
        return { width, height: height - Math.max(...groups.map((group) => group.offsetHeight)), below: true };
      }
      return { width: width - groups.reduce((sum, group) => sum + group.offsetWidth, 0), height, below: false };
    },
    // Does a button of the bottom row (.corner, and the licences link beside the
    // toggle) cover part of this element?
    covers: (element) => Array.from(document.querySelectorAll('.corner, #licences'),
                                    (corner) => corner.getBoundingClientRect())
      .some((corner) => overlap(element.getBoundingClientRect(), corner)),
    // The program has ended: held keys are let go on the page, and nothing more is sent.
    stop() {
      running = false;
      held.forEach((pointers, button) => {
        pointers.clear();
        button.classList.remove('down', 'armed');
      });
      clearTimeout(breakLong);
      clearTimeout(breakArmed);
    },
  };
}
