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

// The build's files from the cache, the folder itself being the page; anything else
// is left to the browser, as if there were no worker.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const key = url.origin + url.pathname === SCOPE ? urlOf('index.html') : url.origin + url.pathname;
  if (!OURS.has(key)) return;
  // The cache can be missing only if the browser cleared it: then the network.
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(key)).then((found) => found || fetch(request)));
});
