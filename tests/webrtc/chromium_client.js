// A browser's part, played by Debian's chromium (headless, through
// playwright-core as the web tests drive it): page.html builds the host's
// answer from the link's info and opens the channel.
//
//   node chromium_client.js LINK_JSON COUNT
//
// Prints one line as aiortc_client.py does; status 0 when every message
// came back unchanged, 1 otherwise.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function main() {
  if (process.argv.length !== 4) {
    console.log('usage: node chromium_client.js LINK_JSON COUNT');
    return 2;
  }
  const link = JSON.parse(process.argv[2]);
  const count = Number(process.argv[3]);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarv-webrtc-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: FLAGS, timeout: 30000,
  });
  try {
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    await page.goto('file://' + path.join(__dirname, 'page.html'));
    const r = await page.evaluate(([l, c]) => window.run(l, c), [link, count]);
    if (!r.opened) {
      console.log(`chromium client: the channel did not open in 15 s (ICE ${r.state})`);
      return 1;
    }
    console.log(`chromium client: channel open after ${r.openMs.toFixed(0)} ms; ${r.trips.length} of ${count} ` +
      `messages of 72 bytes came back; round trip p50 ${median(r.trips).toFixed(2)} ms, ` +
      `max ${Math.max(...r.trips).toFixed(2)} ms`);
    if (r.lost || r.wrong || r.trips.length === 0) {
      console.log(`chromium client: ${r.lost} lost, ${r.wrong} changed`);
      return 1;
    }
    return 0;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then((status) => process.exit(status), (e) => {
  console.log(`chromium client: ${e.message}`);
  process.exit(1);
});
