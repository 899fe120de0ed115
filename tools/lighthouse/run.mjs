// SPDX-License-Identifier: MIT
// `make lighthouse`: Lighthouse's mobile audit (its defaults) of the page served by
// tools/serve.py, on the Chromium found on PATH or in CHROME_PATH; prints the four
// scores and the layout shift, and exits 1 when a score is below LIGHTHOUSE_MIN.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import lighthouse from 'lighthouse';
import * as chromeLauncher from 'chrome-launcher';

const site = resolve(process.argv[2] ?? 'build-web/site');
const minimum = Number(process.env.LIGHTHOUSE_MIN ?? '0.9');
const chromePath = process.env.CHROME_PATH
  || execFileSync('sh', ['-c', 'command -v chromium || true']).toString().trim();
if (!chromePath) {
  console.error('lighthouse: no chromium on PATH (Debian package chromium) and no CHROME_PATH');
  process.exit(2);
}

const server = spawn('python3', [resolve(dirname(fileURLToPath(import.meta.url)), '..', 'serve.py'), site, '127.0.0.1', '0'],
                     { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((done, fail) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const found = text.match(/Velmora on (http:\/\/\S+)/);
    if (found) done(found[1]);
  });
  server.on('exit', (code) => fail(new Error(`the server ended with ${code}`)));
});

const profile = mkdtempSync(join(tmpdir(), 'velmora-lighthouse-'));
const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'];
// Chromium refuses to start as root without it; a user's browser keeps its sandbox.
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const chrome = await chromeLauncher.launch({ chromePath, chromeFlags: flags, userDataDir: profile });
let failed = false;
try {
  const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error' });
  const { categories, audits } = result.lhr;
  for (const [name, category] of Object.entries(categories)) {
    console.log(`${name}: ${category.score}`);
    if (category.score < minimum) failed = true;
  }
  console.log(`cumulative layout shift: ${audits['cumulative-layout-shift'].numericValue}`);
} finally {
  await chrome.kill();
  server.kill('SIGINT');
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
