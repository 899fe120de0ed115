// SPDX-License-Identifier: MIT
// The page's service worker (service-worker.js beside the page): it keeps the files
// of one build in a cache of their own and serves them from there first, so the page
// starts without the network once it has been loaded. BUILD is written by the build
// (tools/make_service_worker.py): a hash over the page's files and each file's SHA-256,
// so a new build is a new worker and the browser installs it.
const BUILD = null;

const SCOPE = self.registration.scope;  // the page's folder, ending in /
// Builds served from other folders of the same origin share the cache storage: each
// folder names and deletes only its own caches.
const PREFIX = `velmora ${SCOPE} `;
const CACHE = PREFIX + BUILD.hash;
const NAMES = Object.keys(BUILD.files);
const urlOf = (name) => new URL(name, SCOPE).href;
const OURS = new Set(NAMES.map(urlOf));

const hex = (bytes) => Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');

// All the files or none. Each is fetched past the HTTP cache and checked against the
// build's sums, so a folder caught halfway through a rebuild (this worker beside an
// older file) installs nothing, and the browser tries again at the next start.
async function install() {
  const responses = await Promise.all(NAMES.map(async (name) => {
    const response = await fetch(urlOf(name), { cache: 'reload' });
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    const sum = hex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
    if (sum !== BUILD.files[name]) throw new Error(`${name} is not the one of build ${BUILD.hash}`);
    return response;
  }));
  const cache = await caches.open(CACHE);
  try {
    await Promise.all(NAMES.map((name, i) => cache.put(urlOf(name), responses[i])));
  } catch (error) {
    await caches.delete(CACHE);
    throw error;
  }
}

// This build takes over only once no page of the one before is open (the browser
// waits for that), so a page never gets files of two builds; then the old cache goes.
async function activate() {
  for (const name of await caches.keys()) {
    if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
  }
}

self.addEventListener('install', (event) => event.waitUntil(install()));
self.addEventListener('activate', (event) => event.waitUntil(activate()));

// A file of this build as its sum says, from the cache if it is whole there, else
// from the network (and kept again). A cache entry can be damaged (a disk fault, a
// tool that wrote to the Cache API): it is never served. Throws Damaged when neither
// has it. If the network has another build's file, this build is gone from the server:
// its cache goes, and the page runs from the network as if there were no worker.
class Damaged extends Error {}
async function whole(name) {
  const key = urlOf(name);
  const cache = await caches.open(CACHE);
  const found = await cache.match(key);
  if (found && await sumOf(found) === BUILD.files[name]) return found;
  let response;
  try {
    response = await fetch(key, { cache: 'reload' });
  } catch (error) {
    throw new Damaged(name);
  }
  if (!response.ok) throw new Damaged(name);
  if (await sumOf(response) !== BUILD.files[name]) {
    await caches.delete(CACHE);
    return response;
  }
  await cache.put(key, response.clone());
  return response;
}
const sumOf = async (response) => hex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));

// The page itself is served only when every file it will load is whole, so a damaged
// one is mended before the program starts, or the person reads why it cannot start.
async function page() {
  const damaged = [];
  await Promise.all(NAMES.map((name) => whole(name).catch((error) => {
    if (!(error instanceof Damaged)) throw error;
    damaged.push(name);
  })));
  if (damaged.length === 0) return whole('index.html');
  const line = `Velmora cannot start: its offline copy is damaged (${damaged.sort().join(', ')}) and the network ` +
    'is out of reach. Connect to the network and start again.';
  return new Response(`<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Velmora</title>
<style>html,body{margin:0;background:#000;color:#aaa}p{margin:1em;font:16px/1.25 monospace}
button{margin:0 1em;padding:2px 8px;border:1px solid #555;border-radius:4px;background:#1c1c1c;color:#ccc;
font:14px/1.25 monospace}</style></head>
<body><p id="status">${line}</p><button id="again" type="button" onclick="location.reload()">Start again</button></body>
</html>
`, { status: 503, headers: { 'Content-Type': 'text/html; charset=utf-8' } });
}

// The build's files, the folder itself being the page; anything else is left to the
// browser, as if there were no worker.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const key = url.origin + url.pathname === SCOPE ? urlOf('index.html') : url.origin + url.pathname;
  if (!OURS.has(key)) return;
  const name = NAMES.find((each) => urlOf(each) === key);
  if (name === 'index.html') {
    event.respondWith(page());
    return;
  }
  event.respondWith(whole(name).catch((error) => {
    if (!(error instanceof Damaged)) throw error;
    return new Response('', { status: 503, statusText: `${name} is damaged and out of reach` });
  }));
});
