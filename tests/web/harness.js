// What the browser tests share: Debian's chromium through playwright-core,
// the site served by tools/serve-web, the headless program as the reference,
// and a small PNG reader for its pictures.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

const TOP = path.resolve(__dirname, '..', '..');
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A page of the context. The help that opens by itself on a first start
// would take the first key of every case: the page starts as if it had been
// shown, unless { firstStart: true }.
async function newPage(context, { firstStart = false } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  if (!firstStart) {
    await page.addInitScript(() => {
      try { localStorage.setItem('tarv-help-shown', '1'); } catch (e) { /* no storage: the help shows */ }
    });
  }
  return page;
}

// A browser with an empty profile of its own; close() removes it.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarv-web-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: FLAGS, timeout: 30000,
  });
  return {
    context,
    profile,
    page: (options) => newPage(context, options),
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A browser of its own with one context that plays a device: a phone's
// viewport, touch and scale (options as Playwright's newContext takes).
async function launchDevice(options) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS,
    timeout: 30000 });
  const context = await browser.newContext(options);
  return {
    context,
    page: (options) => newPage(context, options),
    close: () => browser.close(),
  };
}

// One browser for many devices: each device a context of its own (its
// viewport, touch, scale and storage), the browser started once.
async function launchDevices() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS,
    timeout: 30000 });
  return {
    async device(options) {
      const context = await browser.newContext(options);
      return { context, page: (o) => newPage(context, o), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

// Serves the site with tools/serve-web on a free port of 127.0.0.1.
function serve(site) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(TOP, 'tools', 'serve-web'), site, '0'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => { child.kill(); reject(new Error('serve-web did not start in 10 s')); }, 10000);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], close: () => child.kill() });
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`serve-web ended (${code}): ${out}`)); });
  });
}

// An 8-bit RGB PNG, as libpng writes the headless program's pictures.
function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < data.length) {
    const len = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error(`${file}: not 8-bit RGB`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = v & 0xFF;
    }
  }
  return { width, height, rgb };
}

// The headless program's picture and events of `pass`, for a run that stops there.
function headless(tarv, script, pass, work, extra = []) {
  const dir = fs.mkdtempSync(path.join(work, `headless-${pass}-`));
  const events = path.join(dir, 'events.log');
  const r = spawnSync(tarv, ['--headless', '--input', script, '--passes', String(pass + 1), '--frames',
    String(pass), '--frames-dir', dir, '--events', events, ...extra], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`tarv --headless failed (${r.status}): ${r.stderr}`);
  const name = `frame-${String(pass).padStart(6, '0')}.png`;
  return { png: readPng(path.join(dir, name)), events: fs.readFileSync(events, 'utf8') };
}

// window.tarv.frame() of the page, as a Buffer.
async function frameOf(page) {
  const b64 = await page.evaluate(() => {
    const f = window.tarv.frame();
    let s = '';
    for (let i = 0; i < f.length; i += 0x8000) s += String.fromCharCode.apply(null, f.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// Where two frames first differ, for a readable failure.
function firstDifference(a, b) {
  if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i]) {
      const p = Math.floor(i / 3);
      return `pixel (${p % 640}, ${Math.floor(p / 640)}): ` +
        `${[...a.subarray(p * 3, p * 3 + 3)]} against ${[...b.subarray(p * 3, p * 3 + 3)]}`;
    }
  }
  return null;
}

async function waitFor(page, fn, arg, what, timeout = 30000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 20 });
  } catch (e) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

module.exports = { TOP, launch, launchDevice, launchDevices, serve, readPng, headless, frameOf, firstDifference, waitFor };
