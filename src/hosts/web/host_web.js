// Page glue for the browser backend (host_web.cpp), run before the program starts:
// the canvas and its scaling, keys from the canvas, and the console text under it.
const VelmoraPage = (() => {
  const canvas = document.getElementById('screen');
  const consoleText = document.getElementById('console');
  const statusLine = document.getElementById('status');
  let context = null;
  let image = null;
  let keyName = 0;  // the program's buffer for KeyboardEvent.code

  // The largest whole number of device pixels per screen pixel that fits the window
  // above the text lines, so every pixel stays a crisp square.
  function fit() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const width = document.documentElement.clientWidth;
    const height = window.innerHeight - consoleText.offsetHeight - statusLine.offsetHeight;
    const scale = Math.max(1, Math.floor(Math.min(width * ratio / canvas.width, height * ratio / canvas.height)));
    canvas.style.width = `${canvas.width * scale / ratio}px`;
    canvas.style.height = `${canvas.height * scale / ratio}px`;
  }

  function onKey(event) {
    const key = velmoraKeyOf(event);
    if (!key) return;
    stringToUTF8(key.code, keyName, 32);
    if (_VelmoraWebKey(key.modifiers, key.character)) event.preventDefault();
  }

  function stop(line) {
    if (canvas) canvas.removeEventListener('keydown', onKey);
    statusLine.textContent = line;
    fit();
  }

  if (canvas) {
    window.addEventListener('resize', fit);
    canvas.addEventListener('click', () => canvas.focus());
    canvas.focus();
    fit();
  }

  return {
    hasCanvas: () => !!(canvas && canvas.getContext && canvas.getContext('2d')),
    open(rgba, width, height, title) {
      canvas.width = width;
      canvas.height = height;
      context = canvas.getContext('2d');
      // A view of the program's memory, which never grows, so the view stays valid.
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
      document.title = title;
      keyName = _VelmoraWebKeyName();
      canvas.addEventListener('keydown', onKey);
      fit();
    },
    present: () => context.putImageData(image, 0, 0),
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
