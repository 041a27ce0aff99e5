// Figures of the browser build, each beside its yardstick measured in the
// same run where there is one: the site's files raw and gzipped; the time
// from navigation to the game's first picture, beside the first animation
// frame of an empty page served the same way, and offline from the offline
// worker's copy; the time from a tap on a phone to the picture that answers
// it, running 0 and 1 pass ahead; what the page's states cost (their bytes,
// the time to save one and bring it back); and the CPU the page takes on
// the title menu (running 1 and 0 passes ahead), beside a page that only
// waits for animation frames, and one that also listens for gamepads
// (medians of FIGURES_CPU_ROUNDS rounds, 3 unless set, the pages in turn).
// Prints them; asserts nothing. With --json, the last line is the figures
// as JSON (for bench/report.sh).
//   NODE_PATH=<node_modules with playwright-core> node bench/web/figures.js SITE [SECONDS] [--json]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const h = require('../../tests/web/harness');

const args = process.argv.slice(2).filter((a) => a !== '--json');
const json = process.argv.includes('--json');
const site = args[0];
// A count given as text: a whole number from 1 up, else the run stops here
// rather than measure nothing and fail at the medians.
function count(text, what) {
  if (!/^[1-9][0-9]{0,5}$/.test(text)) {
    console.error(`figures.js: ${what}: must be a whole number from 1 up, not '${text}'`);
    process.exit(2);
  }
  return Number(text);
}
if (!site || !fs.existsSync(path.join(site, 'index.html'))) {
  console.error(`figures.js: SITE: no index.html in '${site || ''}' (build the site first)`);
  process.exit(2);
}
const seconds = count(args[1] || '10', 'SECONDS');
const TICKS = 100;  // clock ticks a second in /proc/PID/stat
// Loads for the first-picture medians: on a shared machine single loads
// vary by half again, so a handful says little.
const LOADS = count(process.env.FIGURES_LOADS || '15', 'FIGURES_LOADS');

// The yardstick for the first picture: a page that asks for one animation
// frame and notes when it comes.
const EMPTY_PAGE = '<!doctype html><meta charset="utf-8"><title>empty</title><script>' +
  'window.firstFrameMs=null;requestAnimationFrame(()=>{window.firstFrameMs=performance.now()})</script>';
// The yardstick for the CPU: a page that keeps time on animation frames and
// does nothing else; and the same page listening for gamepads, as the game
// does, which has the browser poll them: in Chromium that costs more than
// all the rest of an idle page's own work.
const FRAMES_PAGE = 'data:text/html,<script>function f(){requestAnimationFrame(f)}requestAnimationFrame(f)</script>';
const GAMEPAD_FRAMES_PAGE = 'data:text/html,<script>addEventListener("gamepadconnected",()=>{});' +
  'function f(){requestAnimationFrame(f)}requestAnimationFrame(f)</script>';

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
  return { raw, gz };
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
// (the players menu), on a fresh load each time; the addresses in turn, so
// that a busy spell weighs on each alike. The milliseconds, by address.
async function tapToFrame(urls, taps) {
  const phone = await h.launchDevice({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  const ms = urls.map(() => []);
  try {
    for (let i = 0; i < taps * urls.length; i++) {
      const url = urls[i % urls.length];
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
      ms[i % urls.length].push(await page.evaluate(() => window.tarv.shownAt - window.tapAt));
      await page.close();
    }
  } finally {
    await phone.close();
  }
  return ms.map((v) => v.sort((x, y) => x - y));
}

// What the page's states cost, running `ahead` passes ahead on the title
// menu for `seconds`: each scan saves one and brings it back.
async function stateCost(browser, url, ahead) {
  const page = await browser.page();
  await page.goto(`${url}?run-ahead=${ahead}&mute=1`);
  await page.waitForFunction(() => window.tarv.passes > 30, null, { timeout: 10000 });
  await page.waitForTimeout(seconds * 1000);
  const f = await page.evaluate(() => window.tarv.stateFigures());
  await page.close();
  return f;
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

// Long enough for the game page's controls, shown for 8 s at the start, to
// have faded out: what is measured is the page left alone. The yardsticks
// have nothing to settle.
const SETTLE_MS = 10000;
const YARDSTICK_SETTLE_MS = 2000;
// The CPU of an idle page is a few per cent of a core, and the machine's
// own noise is as large: each page is measured this many times, in turn.
const CPU_ROUNDS = count(process.env.FIGURES_CPU_ROUNDS || '3', 'FIGURES_CPU_ROUNDS');

async function cpuOver(browser, page, url, settleMs = SETTLE_MS) {
  await page.goto(url);
  await page.waitForTimeout(settleMs);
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

async function firstFrame(browser, url) {
  const page = await browser.page();
  await page.goto(url);
  await page.waitForFunction(() => window.tarv ? window.tarv.firstFrameMs !== null : window.firstFrameMs !== null,
    null, { timeout: 10000 });
  const ms = await page.evaluate(() => window.tarv ? window.tarv.firstFrameMs : window.firstFrameMs);
  await page.close();
  return ms;
}

const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

(async () => {
  const out = { site: sizes() };
  const server = await h.serve(site);
  const emptyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarv-empty-page-'));
  fs.writeFileSync(path.join(emptyDir, 'index.html'), EMPTY_PAGE);
  const emptyServer = await h.serve(emptyDir);
  const browser = await h.launch();
  try {
    // One of each in turn, so that a busy spell weighs on both alike.
    const game = [], empty = [];
    for (let i = 0; i < LOADS; i++) {
      game.push(await firstFrame(browser, server.url));
      empty.push(await firstFrame(browser, emptyServer.url));
    }
    out.first_picture_ms = game;
    out.empty_first_frame_ms = empty;
    const list = (v) => [...v].sort((a, b) => a - b).map((x) => x.toFixed(0)).join(' ');
    console.log(`first picture after navigation, ${LOADS} loads (ms): ${list(game)} (median ${median(game).toFixed(0)})`);
    console.log(`an empty page's first animation frame (ms): ${list(empty)} (median ${median(empty).toFixed(0)})`);
    console.log(`first picture: ${(median(game) / median(empty)).toFixed(2)} x the empty page's first frame`);

    const withMedian = (v) => `${list(v)} (median ${median(v).toFixed(0)})`;
    const offline = await offlineFirstFrame(browser, server.url, LOADS);
    out.offline_first_picture_ms = offline;
    console.log(`first frame of a second load offline, ${LOADS} loads (ms): ${withMedian(offline)}`);
    const [taps0, taps1] = await tapToFrame([`${server.url}?run-ahead=0`, `${server.url}?run-ahead=1`], 10);
    out.tap_to_picture_ms = taps1;
    out.tap_to_picture_run_ahead_0_ms = taps0;
    console.log(`phone, tap on A to the picture that answers it, 10 taps each (ms), a frame being ` +
      `${(1000 / 60).toFixed(1)} ms: run-ahead 0: ${withMedian(taps0)}; run-ahead 1 (the default): ` +
      `${withMedian(taps1)}`);
    out.states = {};
    for (const ahead of [1, 2]) {
      const f = await stateCost(browser, server.url, ahead);
      out.states[ahead] = f;
      const us = (v) => (1000 * v / f.scans).toFixed(1);
      console.log(`run-ahead ${ahead}, title menu, ${f.scans} scans: a state of ` +
        `${f.stack + f.calls + f.game + f.machine} bytes (C stack ${f.stack}, fiber and record of calls ` +
        `${f.calls}, game variables ${f.game}, console ${f.machine}); save ${us(f.saveMs)} us, ` +
        `bringing back ${us(f.loadMs)} us a scan (means; the page's clock ticks in 0.1 ms with jitter)`);
    }

    const page = await browser.page();
    const pages = [['blank', 'about:blank', YARDSTICK_SETTLE_MS], ['frames', FRAMES_PAGE, YARDSTICK_SETTLE_MS],
      ['gamepad_frames', GAMEPAD_FRAMES_PAGE, YARDSTICK_SETTLE_MS], ['title', server.url, SETTLE_MS],
      ['title_run_ahead_0', `${server.url}?run-ahead=0`, SETTLE_MS]];
    const rounds = Object.fromEntries(pages.map(([name]) => [name, []]));
    for (let r = 0; r < CPU_ROUNDS; r++) {
      for (const [name, url, settle] of pages) rounds[name].push(await cpuOver(browser, page, url, settle));
    }
    // Medians of the rounds, each part on its own.
    const med = (name) => ({ main: median(rounds[name].map((c) => c.main)), all: median(rounds[name].map((c) => c.all)),
      rounds: rounds[name] });
    const [blank, frames, gamepadFrames, title, titleNoAhead] = pages.map(([name]) => med(name));
    out.cpu = { blank, frames, gamepad_frames: gamepadFrames, title, title_run_ahead_0: titleNoAhead };
    const pct = (v) => `${(100 * v).toFixed(1)}%`;
    console.log(`CPU: medians of ${CPU_ROUNDS} rounds of ${seconds} s, the pages in turn; the title menu's all ` +
      `browser processes by round: ${rounds.title.map((c) => pct(c.all)).join(' ')}, the animation-frame page's: ` +
      `${rounds.frames.map((c) => pct(c.all)).join(' ')}`);
    console.log(`title menu over ${seconds} s, share of one core: page main thread ${pct(title.main)}; ` +
      `all browser processes ${pct(title.all)} (an empty page: ${pct(blank.all)})`);
    console.log(`a page that only waits for animation frames, the same: page main thread ${pct(frames.main)}; ` +
      `all browser processes ${pct(frames.all)}`);
    console.log(`the same page listening for gamepads: page main thread ${pct(gamepadFrames.main)}; ` +
      `all browser processes ${pct(gamepadFrames.all)}`);
    console.log(`title menu: ${(title.all / frames.all).toFixed(2)} x the first page's CPU, ` +
      `${(title.all / gamepadFrames.all).toFixed(2)} x the second's`);
    console.log(`title menu with run-ahead=0: page main thread ${pct(titleNoAhead.main)}; all browser processes ` +
      `${pct(titleNoAhead.all)}, ${(titleNoAhead.all / frames.all).toFixed(2)} x the first page's`);
  } finally {
    await browser.close();
    server.close();
    emptyServer.close();
    fs.rmSync(emptyDir, { recursive: true, force: true });
  }
  if (json) console.log(JSON.stringify(out));
})();
