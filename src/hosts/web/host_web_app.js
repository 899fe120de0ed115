// SPDX-License-Identifier: MIT
// The page as an app (app.js beside the page, loaded before the program): the
// offline worker, the "Full screen" button, the screen kept awake while the program
// runs, and "Start again" once it has ended. The program's page glue (host_web.js)
// tells its start (the screen open) and end by `velmorastart` and `velmoraend` events
// on the window. Nothing here runs per frame.
(() => {
  const full = document.getElementById('full-screen');
  const again = document.getElementById('again');
  const keyboard = navigator.keyboard;
  let running = true;

  // Service workers run only in secure contexts (https, and http on this machine's
  // own addresses); without one, or if registering fails, the page works as ever,
  // from the network. The worker is registered once the program has started, so its
  // first install never competes with the program's own loading.
  if ('serviceWorker' in navigator && window.isSecureContext && /^https?:$/.test(location.protocol)) {
    window.addEventListener('velmorastart', () => {
      navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' }).catch(() => {});
    }, { once: true });
  }

  // Full screen is the whole page's, so the picture is sized by the page's one rule to
  // the space the browser gives it then (the resize that follows). The keyboard lock
  // keeps ESC for the program in full screen; without it the first ESC leaves full
  // screen.
  const canFullScreen = !!(full && document.fullscreenEnabled && document.documentElement.requestFullscreen);
  if (canFullScreen) {
    full.hidden = false;
    full.addEventListener('mousedown', (event) => event.preventDefault());  // the canvas keeps the focus
    full.addEventListener('click', () => {
      const done = document.fullscreenElement ? document.exitFullscreen()
        : document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      done.catch(() => {});  // refused (no gesture, a policy): nothing changes
    });
    document.addEventListener('fullscreenchange', () => {
      const on = !!document.fullscreenElement;
      full.setAttribute('aria-pressed', String(on));
      lockEscape(on);
    });
  }
  function lockEscape(on) {
    if (!keyboard || !keyboard.lock) return;
    if (on && running) {
      keyboard.lock(['Escape']).catch(() => {});
    } else {
      keyboard.unlock();
    }
  }

  // The screen stays on while the program runs and the page is seen. The browser lets
  // go of the lock when the page is hidden; it is asked for again when it is shown.
  let wakeLock = null, asking = false;
  async function keepAwake() {
    if (!running || asking || wakeLock || document.visibilityState !== 'visible' || !navigator.wakeLock) return;
    asking = true;
    try {
      const lock = await navigator.wakeLock.request('screen');
      if (running) {
        wakeLock = lock;
        lock.addEventListener('release', () => {
          if (wakeLock === lock) wakeLock = null;
        });
      } else {
        lock.release().catch(() => {});
      }
    } catch (error) {
      // refused (battery saver, a hidden page, a policy): the screen may dim
    } finally {
      asking = false;
    }
  }
  document.addEventListener('visibilitychange', keepAwake);
  keepAwake();

  // The program's end: the screen may dim again, ESC leaves full screen again, and
  // "Start again" loads the page anew (an installed app has no reload button).
  window.addEventListener('velmoraend', () => {
    running = false;
    if (wakeLock) {
      wakeLock.release().catch(() => {});
      wakeLock = null;
    }
    if (document.fullscreenElement) lockEscape(false);
    if (again) again.hidden = false;
  });
  if (again) again.addEventListener('click', () => location.reload());
})();
