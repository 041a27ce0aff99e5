// The page as a friend opens a host's link: chromium at URL (the site,
// ?input=SCRIPT for the remote's buttons, #the link's fragment) clicks Join
// or Watch, plays until the run ends, and writes the page's events log to
// OUT. It prints, one a line, in ms from the click on Join or Watch:
// "runtime" (the game's code up), "asked" (the channel asked for), "opened"
// (the channel open), "shared" (the first pass played with the host's on
// show); "from-link" (that pass, from the link opened); then "said TEXT"
// (the program's last word) and "passes N".
//
//   node online_page.js URL join|join-again|join-wrong-password|watch OUT [SECONDS]
//
// join-wrong-password: types a password the host does not have; prints
// "refused TEXT", what the page shows.
// join-again: once the run ends (the test cuts the network), "dropped
// TEXT", Join again, "back" once the page plays the match again.
// Status 0 when the run went to its end, 1 otherwise.
'use strict';

const fs = require('node:fs');
const { launch, waitFor } = require('./harness');

async function main() {
  const [url, how, out, seconds = '60'] = process.argv.slice(2);
  const again = how === 'join-again';
  const wrong = how === 'join-wrong-password';
  const seat = again || wrong ? 'join' : how;
  if (!out || !['join', 'watch'].includes(seat)) {
    console.log('usage: node online_page.js URL join|join-again|join-wrong-password|watch OUT [SECONDS]');
    return 2;
  }
  const browser = await launch();
  try {
    const page = await browser.page();
    page.on('console', (m) => { if (m.type() === 'error') console.error(`page: ${m.text()}`); });
    const started = Date.now();
    await page.goto(url);
    await waitFor(page, () => document.getElementById('online').classList.contains('on'), null, 'Join and Watch');
    if (wrong) {
      // A password the host does not have: the page must say so and offer
      // to try again, the host waiting on.
      if (!await page.isVisible('#password')) throw new Error('the page asked for no password');
      await page.fill('#password', 'not the password');
      await page.click('#join');
      await waitFor(page, () => window.tarv.halted && document.getElementById('online').classList.contains('on'),
        null, 'the refusal shown', 20000);
      console.log(`refused ${await page.textContent('#online-failure')}`);
      return 0;
    }
    const clicked = await page.evaluate(() => performance.now());
    await page.click(seat === 'join' ? '#join' : '#watch');
    await waitFor(page, () => window.tarv.online && window.tarv.online.channel === 'open', null, 'the channel', 15000);
    const opened = await page.evaluate(() => window.tarv.online.openedAt);
    const marks = await page.evaluate(() => Object.fromEntries(['tarv-runtime', 'tarv-channel'].map((n) => {
      const m = performance.getEntriesByName(n);
      return [n, m.length ? m[m.length - 1].startTime : null];
    })));
    console.log(`runtime ${(marks['tarv-runtime'] - clicked).toFixed(0)}`);
    console.log(`asked ${(marks['tarv-channel'] - clicked).toFixed(0)}`);
    console.log(`opened ${(opened - clicked).toFixed(0)}`);
    // The first pass the session plays with the host: its picture on show.
    await waitFor(page, () => window.tarv.shownPass >= 1, null, 'the first shared pass', 15000);
    const shared = await page.evaluate(() => window.tarv.shownAt);
    console.log(`shared ${(shared - clicked).toFixed(0)}`);
    // From the link opened (the page's navigation, its clock's zero), the
    // click on Join as soon as it shows included.
    console.log(`from-link ${shared.toFixed(0)}`);
    let left = Number(seconds) * 1000 - (Date.now() - started);
    await waitFor(page, () => window.tarv.halted, null, 'the end of the run', Math.max(left, 1000));
    if (again) {
      // Dropped out: the page says why and offers to join again, which
      // opens the link anew.
      await waitFor(page, () => document.getElementById('online').classList.contains('on'), null, 'Try again');
      console.log(`dropped ${await page.evaluate(() => window.tarv.online.said)}`);
      await page.click('#join');
      await page.waitForLoadState('load');
      await waitFor(page, () => window.tarv && window.tarv.online && window.tarv.shownPass >= 1, null,
        'the match again', 20000);
      console.log('back');
      left = Number(seconds) * 1000 - (Date.now() - started);
      await waitFor(page, () => window.tarv.halted, null, 'the end of the run', Math.max(left, 1000));
    }
    const r = await page.evaluate(() => ({ events: window.tarv.events(), said: window.tarv.online.said,
      passes: window.tarv.passes }));
    fs.writeFileSync(out, r.events);
    console.log(`said ${r.said}`);
    console.log(`passes ${r.passes}`);
    return 0;
  } finally {
    await browser.close();
  }
}

main().then((status) => process.exit(status), (e) => {
  console.log(`online page: ${e.message}`);
  process.exit(1);
});
