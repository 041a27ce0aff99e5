// Keeps the site for offline play: every file of the site is cached when
// the worker installs, and served from the cache from then on; a new build
// (another VERSION) replaces the old files whole. tools/build-web fills in
// the file list and the version. Anything else (an input= script) goes to
// the network as if there were no worker.
'use strict';

const SITE = /* files */[];
const VERSION = /* version */'';
const CACHE = `tarv-${VERSION}`;

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(SITE.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('tarv-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  const scope = new URL(self.registration.scope);
  const file = url.pathname.slice(scope.pathname.length);
  // The page itself, whatever its address says (?input=, ?stop=...).
  const name = e.request.mode === 'navigate' || file === '' ? 'index.html' : file;
  if (!SITE.includes(name)) return;
  e.respondWith(caches.open(CACHE).then((c) => c.match(name)).then((hit) => hit || fetch(e.request)));
});
