// SPDX-License-Identifier: MIT
// `make serve`'s server (tools/serve.py): what it says for a port or address it cannot
// have, that it announces an address only once it serves there, that it serves the
// page's folder alone with the types the page needs, and the phone's address and QR
// code when it serves the local network.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
import { networkInterfaces } from 'node:os';
import { join } from 'node:path';
import jsQR from 'jsqr';
import { sourceDir, webDir } from './support.mjs';

const SERVE = join(sourceDir, 'tools', 'serve.py');
const run = (...args) => spawnSync('python3', [SERVE, webDir, ...args], { encoding: 'utf8', timeout: 30000 });

// A server started on a free port, with its output as it comes; stopped by SIGINT.
function start(host) {
  const server = spawn('python3', ['-u', SERVE, webDir, host, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const seen = { out: '', err: '' };
  server.stdout.on('data', (chunk) => { seen.out += chunk; });
  server.stderr.on('data', (chunk) => { seen.err += chunk; });
  // 'close', not 'exit': the output can still be on its way when the process has exited.
  const ended = new Promise((done) => server.on('close', (code, signal) => done({ code, signal })));
  // Resolves with stdout once it has LINES lines.
  const lines = (count) => new Promise((done, fail) => {
    const check = () => {
      if (seen.out.split('\n').length > count) done(seen.out);
    };
    server.stdout.on('data', check);
    ended.then(({ code }) => fail(new Error(`the server ended with ${code}: ${seen.out}${seen.err}`)));
    check();
  });
  const stop = async () => {
    server.kill('SIGINT');
    return ended;
  };
  return { seen, lines, stop };
}

describe('a port or address it cannot have', { timeout: 60000 }, () => {
  const CASES = [
    ['70000', '127.0.0.1', "serve: the port must be a number from 1 to 65535, not '70000'\n"],
    ['-1', '127.0.0.1', "serve: the port must be a number from 1 to 65535, not '-1'\n"],
    ['80a', '127.0.0.1', "serve: the port must be a number from 1 to 65535, not '80a'\n"],
    ['', '127.0.0.1', "serve: the port must be a number from 1 to 65535, not ''\n"],
    // An address of no interface here (the documentation range).
    ['8000', '198.51.100.7', "serve: cannot listen on http://198.51.100.7:8000/: that address is not one of this machine's\n"],
  ];
  for (const [port, host, line] of CASES) {
    test(`port '${port}' on ${host}: one line, exit 2, nothing announced`, () => {
      const result = run(host, port);
      assert.equal(result.stderr, line);
      assert.equal(result.stdout, '');
      assert.equal(result.status, 2);
    });
  }

  test('a port in use: one line, exit 2, nothing announced', async () => {
    const taken = createServer();
    await new Promise((done) => taken.listen(0, '127.0.0.1', done));
    const { port } = taken.address();
    try {
      const result = await new Promise((done) => {
        const child = spawn('python3', [SERVE, webDir, '127.0.0.1', String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '', err = '';
        child.stdout.on('data', (chunk) => { out += chunk; });
        child.stderr.on('data', (chunk) => { err += chunk; });
        child.on('close', (status) => done({ status, out, err }));
      });
      assert.equal(result.err, `serve: cannot listen on http://127.0.0.1:${port}/: the port is in use (another server?)\n`);
      assert.equal(result.out, '');
      assert.equal(result.status, 2);
    } finally {
      taken.close();
    }
  });
});

describe('serving', { timeout: 60000 }, () => {
  test('the announced address serves the page\'s folder alone, each file with its type; Ctrl-C ends it quietly', async () => {
    const server = start('127.0.0.1');
    try {
      const out = await server.lines(1);
      const found = /^Velmora on (http:\/\/127\.0\.0\.1:(\d+)\/) \(Ctrl-C stops the server\)\n$/.exec(out);
      assert.ok(found, out);
      const url = found[1];
      const TYPES = [
        ['', 'text/html; charset=utf-8'], ['index.html', 'text/html; charset=utf-8'],
        ['app.js', 'text/javascript; charset=utf-8'], ['velmora.js', 'text/javascript; charset=utf-8'],
        ['service-worker.js', 'text/javascript; charset=utf-8'], ['velmora.wasm', 'application/wasm'],
        ['velmora.data', 'application/octet-stream'], ['manifest.webmanifest', 'application/manifest+json'],
        ['icon-192.png', 'image/png'], ['NOTICE.txt', 'text/plain; charset=utf-8'],
      ];
      for (const [name, type] of TYPES) {
        const response = await fetch(url + name);
        assert.equal(response.status, 200, name);
        assert.equal(response.headers.get('content-type'), type, name);
      }
      // Nothing of the build folder around it.
      for (const name of ['../CMakeCache.txt', '%2e%2e/CMakeCache.txt', 'CMakeCache.txt', 'site/']) {
        assert.equal((await fetch(url + name)).status, 404, name);
      }
    } finally {
      const { code } = await server.stop();
      assert.equal(code, 0);
      assert.doesNotMatch(server.seen.err, /Traceback|KeyboardInterrupt/);
    }
  });

  // The QR code as qrencode draws it for a terminal: each character two modules, one
  // above the other; a full block is light (a terminal's light text on dark).
  function decodeTerminalQr(lines) {
    const UPPER = { '█': [1, 1], '▀': [1, 0], '▄': [0, 1], ' ': [0, 0] };
    const rows = [];
    for (const line of lines) {
      const chars = [...line];
      rows.push(chars.map((c) => UPPER[c][0]), chars.map((c) => UPPER[c][1]));
    }
    const SCALE = 4, width = rows[0].length * SCALE, height = rows.length * SCALE;
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const light = rows[Math.floor(y / SCALE)][Math.floor(x / SCALE)] ? 255 : 0;
        rgba.set([light, light, light, 255], (y * width + x) * 4);
      }
    }
    const code = jsQR(rgba, width, height);
    return code && code.data;
  }

  test('on the local network: the address a phone opens, as text and as a QR code, and that it needs https to install',
       async () => {
    assert.equal(spawnSync('sh', ['-c', 'command -v qrencode']).status, 0,
                 'no qrencode: scripts/install-deps --web installs it (Debian package qrencode)');
    const addresses = Object.values(networkInterfaces()).flat()
      .filter((entry) => entry.family === 'IPv4' && !entry.internal).map((entry) => entry.address);
    assert.ok(addresses.length > 0, 'this test needs a network interface besides loopback');
    const server = start('0.0.0.0');
    try {
      const out = await server.lines(3 + addresses.length);
      const port = /^Velmora on http:\/\/127\.0\.0\.1:(\d+)\/ \(Ctrl-C stops the server\)$/m.exec(out)[1];
      const urls = addresses.map((address) => `http://${address}:${port}/`);
      const phoneLines = out.split('\n').filter((line) => line.startsWith('On a phone'));
      assert.deepEqual(phoneLines, urls.map((url) => `On a phone on the same network open ${url}`));
      const ending = 'Over http a phone plays the page; installing it and starting offline need https (see docs/web.md).\n';
      await new Promise((done) => {
        const check = () => (server.seen.out.endsWith(ending) ? done() : setTimeout(check, 20));
        check();
      });
      const qr = server.seen.out.split('\n').filter((line) => /^[█▀▄ ]+$/.test(line) && line.includes('█'));
      assert.ok(qr.length > 10, server.seen.out);
      assert.equal(decodeTerminalQr(qr), urls[0]);
      for (const url of urls) assert.equal((await fetch(url)).status, 200, url);
    } finally {
      await server.stop();
    }
  });
});
