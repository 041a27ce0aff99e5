// Figures of the browser build: the site's files raw and gzipped, the time
// from navigation to the first frame (online, and offline from the offline
// worker's copy), the time from a tap on a phone to the picture that
// answers it, and the CPU the page takes on the title menu. Prints them;
// asserts nothing.
//   NODE_PATH=<node_modules with playwright-core> node bench/web/figures.js SITE [SECONDS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const h = require('../../tests/web/harness');

const site = process.argv[2];
const seconds = Number(process.argv[3] || 10);
const TICKS = 100;  // clock ticks a second in /proc/PID/stat
// Loads for the first-frame median: on a shared machine single loads vary
// by half again, so a handful says little.
const LOADS = 15;

function sizes() {
  let raw = 0, gz = 0;
  console.log('file                 raw bytes   gzip -9 bytes');
  for (const f of fs.readdirSync(site).filter((f) => fs.statSync(path.join(site, f)).isFile()).sort()) {
    const data = fs.readFileSync(path.join(site, f));
    const z = zlib.gzipSync(data, { level: 9 }).length;
    raw += data.length;
    gz += z;
    console.log(`${f.padEnd(20)} ${String(data.length).padStart(9)}   ${String(z).padStart(13)}`);
  }
  console.log(`${'whole site'.padEnd(20)} ${String(raw).padStart(9)}   ${String(gz).padStart(13)}`);
}

// CPU seconds so far of every process of this browser: those started with
// its profile folder and all their descendants.
function browserCpu(profile) {
  const procs = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      procs.set(pid, { ppid: f[1], cpu: (Number(f[11]) + Number(f[12])) / TICKS, mine: cmd.includes(profile) });
    } catch { /* gone meanwhile */ }
  }
  const mine = (pid, depth = 0) => {
    const p = procs.get(pid);
    return !!p && depth < 20 && (p.mine || mine(p.ppid, depth + 1));
  };
  let cpu = 0;
  for (const [pid, p] of procs) if (mine(pid)) cpu += p.cpu;
  return cpu;
}

// A phone (390 x 844, touch): a tap on the on-screen A at the title menu,
// from the touch's dispatch in the page to the first picture that differs
// (the players menu), on a fresh load each time.
async function tapToFrame(url, taps) {
  const phone = await h.launchDevice({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  const ms = [];
  try {
    for (let i = 0; i < taps; i++) {
      const page = await phone.page();
      await page.goto(url);
      await page.waitForFunction(() => window.tarv.passes > 30, null, { timeout: 10000 });
      await page.evaluate(() => {
        window.tapAt = null;
        addEventListener('pointerdown', () => { window.tapAt = performance.now(); }, true);
      });
      const a = await page.locator('[aria-label^="Wii Remote 1,"]').getByRole('button', { name: 'A', exact: true })
        .boundingBox();
      const cdp = await phone.context.newCDPSession(page);
      const point = [{ x: a.x + a.width / 2, y: a.y + a.height / 2, id: 1 }];
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await page.waitForFunction(() => window.tapAt !== null && window.tarv.shownAt > window.tapAt, null,
        { timeout: 5000 });
      ms.push(await page.evaluate(() => window.tarv.shownAt - window.tapAt));
      await page.close();
    }
  } finally {
    await phone.close();
  }
  return ms.sort((x, y) => x - y);
}

// The second load with the browser offline: navigation to the first
// picture, from the offline worker's copy of the site.
async function offlineFirstFrame(browser, url, loads) {
  const page = await browser.page();
  await page.goto(url);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
  await browser.context.setOffline(true);
  const ms = [];
  try {
    for (let i = 0; i < loads; i++) {
      await page.reload();
      await page.waitForFunction(() => window.tarv.firstFrameMs !== null, null, { timeout: 10000 });
      ms.push(await page.evaluate(() => window.tarv.firstFrameMs));
    }
  } finally {
    await browser.context.setOffline(false);
    await page.close();
  }
  return ms.sort((x, y) => x - y);
}

async function cpuOver(browser, page, url) {
  await page.goto(url);
  await page.waitForTimeout(2000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () => (await cdp.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  const t0 = await task(), c0 = browserCpu(browser.profile), w0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const t1 = await task(), c1 = browserCpu(browser.profile), w1 = Date.now();
  const wall = (w1 - w0) / 1000;
  return { main: (t1 - t0) / wall, all: (c1 - c0) / wall };
}

(async () => {
  sizes();
  const server = await h.serve(site);
  const browser = await h.launch();
  try {
    const firsts = [];
    for (let i = 0; i < LOADS; i++) {
      const page = await browser.page();
      await page.goto(server.url);
      await page.waitForFunction(() => window.tarv.firstFrameMs !== null, null, { timeout: 10000 });
      firsts.push(await page.evaluate(() => window.tarv.firstFrameMs));
      await page.close();
    }
    firsts.sort((a, b) => a - b);
    console.log(`first frame after navigation, ${LOADS} loads (ms): ` +
      `${firsts.map((v) => v.toFixed(0)).join(' ')} (median ${firsts[LOADS >> 1].toFixed(0)})`);

    const list = (v) => `${v.map((x) => x.toFixed(0)).join(' ')} (median ${v[v.length >> 1].toFixed(0)})`;
    const offline = await offlineFirstFrame(browser, server.url, LOADS);
    console.log(`first frame of a second load offline, ${LOADS} loads (ms): ${list(offline)}`);
    const taps = await tapToFrame(server.url, 10);
    console.log(`phone, tap on A to the picture that answers it, 10 taps (ms): ${list(taps)}; ` +
      `a frame is ${(1000 / 60).toFixed(1)} ms`);

    const page = await browser.page();
    const blank = await cpuOver(browser, page, 'about:blank');
    // What any page that keeps time on animation frames costs the browser,
    // with nothing of ours in it: the floor for the game's page.
    const frames = await cpuOver(browser, page, 'data:text/html,<script>' +
      'function f(){requestAnimationFrame(f)}requestAnimationFrame(f)</script>');
    const title = await cpuOver(browser, page, server.url);
    const pct = (v) => `${(100 * v).toFixed(1)}%`;
    console.log(`title menu over ${seconds} s, share of one core: page main thread ${pct(title.main)}; ` +
      `all browser processes ${pct(title.all)} (an empty page: ${pct(blank.all)})`);
    console.log(`a page that only waits for animation frames, the same: page main thread ${pct(frames.main)}; ` +
      `all browser processes ${pct(frames.all)}`);
  } finally {
    await browser.close();
    server.close();
  }
})();
