// The browser build in Debian's chromium, case by case:
//   node browser_test.js CASE SITE TARV WORK
// SITE is the site tools/build-web made, TARV the headless program that
// gives the reference pictures and events, WORK a scratch folder.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const h = require('./harness');

const [, , which, site, tarv, work] = process.argv;
fs.mkdirSync(work, { recursive: true });

// The scripts are served beside the page, as a player's would be.
const inputs = path.join(site, 'test-input');
fs.mkdirSync(inputs, { recursive: true });
for (const f of ['frames.txt', 'sound.txt', 'exit.txt']) fs.copyFileSync(path.join(__dirname, f), path.join(inputs, f));

function script(lines) {
  const file = fs.mkdtempSync(path.join(work, 'script-')) + '/script.txt';
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

// Pictures the keyboard and gamepad cases must reach, from the headless program.
const reference = {
  title: () => h.headless(tarv, script(['# nothing pressed']), 40, work).png.rgb,
  players: () => h.headless(tarv, script(['10 1 A', '11 1 -']), 40, work).png.rgb,
  playersTwo: () => h.headless(tarv, script(['10 1 A', '11 1 -', '20 2 UP', '21 2 -']), 40, work).png.rgb,
  match: () => h.headless(tarv, script(['10 1 A', '11 1 -', '20 1 A', '21 1 -']), 60, work).png.rgb,
  pause: () => h.headless(tarv, script(['10 1 A', '11 1 -', '20 1 A', '21 1 -', '100 1 PLUS', '101 1 -']),
    110, work).png.rgb,
};

// The centre line of the match: column 320, field rows only.
function centreColumn(rgb) {
  const out = [];
  for (let y = 60; y < 380; y++) out.push(...rgb.subarray((y * 640 + 320) * 3, (y * 640 + 320) * 3 + 3));
  return Buffer.from(out);
}

function white(rgb, x, y) {
  const i = (y * 640 + x) * 3;
  return rgb[i] === 255 && rgb[i + 1] === 255 && rgb[i + 2] === 255;
}

// The ball: the white pixels of the field between the bars and the walls.
function ball(rgb) {
  let n = 0, sx = 0, sy = 0;
  for (let y = 50; y < 390; y++) {
    for (let x = 60; x < 590; x++) {
      if (white(rgb, x, y)) { n++; sx += x; sy += y; }
    }
  }
  return n ? { x: sx / n, y: sy / n } : null;
}

// The top of the left bar, in column 44.
function leftBarTop(rgb) {
  for (let y = 45; y < 398; y++) if (white(rgb, 44, y)) return y;
  return -1;
}

// The waits below count the page's passes, or bound a wait for what must
// come: on a busy machine the page misses animation frames, and a wait of
// so many milliseconds may see no pass at all.
async function untilFrame(page, want, what, timeout = 20000) {
  const end = Date.now() + timeout;
  let last = null;
  while (Date.now() < end) {
    last = await h.frameOf(page);
    if (last.equals(want)) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: the page never showed it; first difference at ${h.firstDifference(last, want)}`);
}

async function untilMatch(page, what) {
  const want = centreColumn(reference.match());
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    if (centreColumn(await h.frameOf(page)).equals(want)) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: no match on screen`);
}

async function afterPasses(page, passes) {
  const from = await page.evaluate(() => window.tarv.passes);
  await h.waitFor(page, (until) => window.tarv.passes >= until, from + passes, `${passes} passes more`);
}

async function barTopAfter(page, passes) {
  await afterPasses(page, passes);
  return leftBarTop(await h.frameOf(page));
}

const cases = {
  // input= and stop=N give the headless program's picture and events of pass N.
  async frames(browser, url) {
    for (const [pass, screen, hz] of [[40, 'title menu', 60], [90, 'players menu', 60],
      [300, 'match in mid-rally', 60], [430, 'pause menu', 60], [300, 'match at 50 Hz', 50]]) {
      const ref = h.headless(tarv, path.join(inputs, 'frames.txt'), pass, work, ['--video', String(hz)]);
      const page = await browser.page();
      await page.goto(`${url}?input=test-input/frames.txt&stop=${pass}&video=${hz}`);
      await h.waitFor(page, () => window.tarv.halted, null, `the halt at pass ${pass}`);
      assert.equal(await page.evaluate(() => window.tarv.passes), pass + 1, `${screen}: scans at the halt`);
      const frame = await h.frameOf(page);
      assert.equal(h.firstDifference(frame, ref.png.rgb), null, `${screen} (pass ${pass}): picture`);
      assert.equal(await page.evaluate(() => window.tarv.events()), ref.events, `${screen}: events`);
      // Halted means halted: the picture and the count stay.
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.tarv.passes), pass + 1, `${screen}: scans after the halt`);
      await page.close();
    }
  },

  // run-ahead=1 and 2. Each picture shown is that of the pass N ahead,
  // played from the real pass with its buttons held: the headless program's
  // picture of that pass for the script cut at the real pass. The real
  // passes are those of the headless program: the picture left at stop=N,
  // the events, and every scan run ahead and brought back.
  async runahead(browser, url) {
    const file = path.join(inputs, 'frames.txt');
    const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => /^\d/.test(l));
    const stop = 430;
    const ref = h.headless(tarv, file, stop, work);
    // Passes held and passes where a press comes within the passes ahead.
    const shown = [45, 59, 60, 61, 100, 120, 121, 200, 201, 300, 320, 401, 420, 429];
    for (const ahead of [1, 2]) {
      const page = await browser.page();
      await page.addInitScript((wanted) => {
        // Every picture the page is handed, by pass; one not handed is the
        // last one handed before it (the game's picture did not change).
        window.aheadShown = {};
        let last = null, lastPass = -1;
        const record = (upTo) => {
          for (const q of wanted) if (q >= lastPass && q < upTo && !(q in window.aheadShown)) window.aheadShown[q] = last;
        };
        window.recordRest = () => {
          record(Infinity);
          const out = {};
          for (const [q, rgba] of Object.entries(window.aheadShown)) {
            let t = '';
            for (let i = 0; i < rgba.length; i += 4) t += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
            out[q] = btoa(t);
          }
          return out;
        };
        // The page's side of the program is Module.tarvPage, set once the
        // page has read its address: its show() is wrapped as it is set.
        const hook = (m, page) => {
          if (!page || page.hooked) return;
          const show = page.show;
          page.hooked = true;
          page.show = (at, pass) => {
            if (pass > lastPass) {
              record(pass);
              last = m.HEAPU8.slice(at, at + 640 * 480 * 4);
              lastPass = pass;
            }
            return show(at, pass);
          };
        };
        let module = null;
        Object.defineProperty(window, 'Module', {
          configurable: true,
          get: () => module,
          set: (m) => {
            module = m;
            if (!m) return;
            let page = m.tarvPage;
            hook(m, page);
            Object.defineProperty(m, 'tarvPage', {
              configurable: true,
              enumerable: true,
              get: () => page,
              set: (p) => { page = p; hook(m, p); },
            });
          },
        });
      }, shown);
      await page.goto(`${url}?input=test-input/frames.txt&stop=${stop}&run-ahead=${ahead}`);
      await h.waitFor(page, () => window.tarv.halted, null, `run-ahead ${ahead}: the halt at pass ${stop}`);
      assert.equal(await page.evaluate(() => window.tarv.passes), stop + 1, `run-ahead ${ahead}: scans at the halt`);
      assert.equal(h.firstDifference(await h.frameOf(page), ref.png.rgb), null,
        `run-ahead ${ahead}: the picture left at the halt is the real pass ${stop}'s`);
      assert.equal(await page.evaluate(() => window.tarv.events()), ref.events, `run-ahead ${ahead}: events`);
      const figures = await page.evaluate(() => window.tarv.stateFigures());
      assert.equal(figures.scans, stop + 1, `run-ahead ${ahead}: scans brought back from the passes ahead`);
      const pictures = await page.evaluate(() => window.recordRest());
      for (const q of shown) {
        const real = q - ahead;
        const cut = script(lines.filter((l) => Number(l.split(/\s+/)[0]) <= real));
        const want = h.headless(tarv, cut, q, work).png.rgb;
        assert.ok(pictures[q], `run-ahead ${ahead}: pass ${q} was never shown`);
        assert.equal(h.firstDifference(Buffer.from(pictures[q], 'base64'), want), null,
          `run-ahead ${ahead}: the picture shown for pass ${q}, played at real pass ${real}`);
      }
      await page.close();
    }
  },

  // sync-test=N: the page's own states round trip. Every pass is played
  // again from N passes back and must come to the same state; the picture
  // and events after all that going back are the headless program's.
  async synctest(browser, url) {
    const stop = 300;
    const ref = h.headless(tarv, path.join(inputs, 'frames.txt'), stop, work);
    for (const distance of [1, 7]) {
      const page = await browser.page();
      await page.goto(`${url}?input=test-input/frames.txt&stop=${stop}&sync-test=${distance}`);
      await h.waitFor(page, () => window.tarv.halted, null, `sync-test ${distance}: the halt at pass ${stop}`);
      assert.equal(await page.evaluate(() => window.tarv.error), null, `sync-test ${distance}: no difference`);
      assert.deepEqual(await page.evaluate(() => window.tarv.syncTest()), { checked: stop, failure: '' },
        `sync-test ${distance}: passes played again`);
      assert.equal(h.firstDifference(await h.frameOf(page), ref.png.rgb), null, `sync-test ${distance}: picture`);
      assert.equal(await page.evaluate(() => window.tarv.events()), ref.events, `sync-test ${distance}: events`);
      await page.close();
    }
  },

  // The game's own exit halts the page with the last picture, says so, and
  // logs the exit as the headless program does.
  async exit(browser, url) {
    const script = path.join(inputs, 'exit.txt');
    const ref = h.headless(tarv, script, 39, work);
    const events = path.join(work, 'exit-events.log');
    const r = spawnSync(tarv, ['--headless', '--input', script, '--passes', '100', '--events', events]);
    assert.equal(r.status, 0);
    const page = await browser.page();
    await page.goto(`${url}?input=test-input/exit.txt`);
    await h.waitFor(page, () => window.tarv.halted, null, 'the end of the game');
    assert.equal(await page.evaluate(() => window.tarv.ended), true, 'the page knows the game ended');
    assert.equal(await page.evaluate(() => window.tarv.passes), 41, 'scans when the game ended');
    assert.equal(await page.evaluate(() => window.tarv.events()), fs.readFileSync(events, 'utf8'), 'events');
    assert.equal(h.firstDifference(await h.frameOf(page), ref.png.rgb), null, 'the last picture stays');
    assert.match(await page.locator('#message').innerText(), /game has ended/);
    await page.close();
  },

  // A bad page address shows its one-line message instead of playing.
  async refusals(browser, url) {
    const origin = new URL(url).origin;
    // The same machine on another port is another site.
    const otherPort = new URL(url).port === '1' ? 2 : 1;
    const elsewhere = `http://127.0.0.1:${otherPort}`;
    fs.writeFileSync(path.join(inputs, 'bad.txt'), '0 1 DOWN\n5 3 A\n');
    const said = spawnSync(tarv, ['--headless', '--input', 'bad.txt', '--passes', '1'],
      { cwd: inputs, encoding: 'utf8' });
    assert.equal(said.status, 2);
    const line = said.stderr.trim().replace(/^tarv: /, '');
    const table = [
      ['input=test-input/bad.txt', line.replace('bad.txt', 'test-input/bad.txt')],
      ['input=test-input/missing.txt', "input: cannot read 'test-input/missing.txt' (HTTP 404)"],
      ['video=70', "video: must be 50 or 60, not '70'"],
      ['stop=soon', "stop: must be a pass number, not 'soon'"],
      ['run-ahead=9', "run-ahead: must be 0, 1 or 2, not '9'"],
      ['sync-test=0', "sync-test: must be a number of passes from 1 to 600, not '0'"],
      ['sync-test=601', "sync-test: must be a number of passes from 1 to 600, not '601'"],
      ['sync-test=5&run-ahead=1', 'sync-test: cannot go with run-ahead; use run-ahead=0'],
      // Given twice: which one was meant would be a guess.
      ['mute=1&mute=0', 'mute: given twice; give it once'],
      ['video=60&stop=5&video=60', 'video: given twice; give it once'],
      ['input=test-input/frames.txt&input=test-input/exit.txt', 'input: given twice; give it once'],
      // A yes-or-no parameter takes a yes or a no, nothing else.
      ['mute=maybe', "mute: must be 1 or 0 (yes or no, true or false, on or off), not 'maybe'"],
      ['mute=', "mute: must be 1 or 0 (yes or no, true or false, on or off), not ''"],
      ['mute=2', "mute: must be 1 or 0 (yes or no, true or false, on or off), not '2'"],
      // A script only from the page's own site.
      ['input=data:text/plain,0%201%20A',
        "input: 'data:text/plain,0 1 A' is not a file of this site (give its path, such as start.txt)"],
      [`input=blob:${origin}/0b5e55ed-0000-4000-8000-000000000000`,
        `input: 'blob:${origin}/0b5e55ed-0000-4000-8000-000000000000' is not a file of this site (give its path, such as start.txt)`],
      ['input=javascript:alert(1)',
        "input: 'javascript:alert(1)' is not a file of this site (give its path, such as start.txt)"],
      [`input=${elsewhere}/test-input/frames.txt`,
        `input: '${elsewhere}/test-input/frames.txt' is not a file of this site (give its path, such as start.txt)`],
      [`input=//127.0.0.1:${otherPort}/s.txt`,
        `input: '//127.0.0.1:${otherPort}/s.txt' is not a file of this site (give its path, such as start.txt)`],
      // User text on one line, with nothing that reorders or hides it.
      ['video=6%0A0', "video: must be 50 or 60, not '6\\n0'"],
      ['stop=1%0D%09%00%1B%5C', "stop: must be a pass number, not '1\\r\\t\\0\\x1b\\\\'"],
      ['run-ahead=%E2%80%AE1%EF%BB%BF%C2%9B', "run-ahead: must be 0, 1 or 2, not '\\xe2\\x80\\xae1\\xef\\xbb\\xbf\\xc2\\x9b'"],
      ['mute=caf%C3%A9%0A', "mute: must be 1 or 0 (yes or no, true or false, on or off), not 'caf\u00e9\\n'"],
      ['input=test-input/missing%0A.txt', "input: cannot read 'test-input/missing\\n.txt' (HTTP 404)"],
      ['%0A=1&%0A=2', '\\n: given twice; give it once'],
    ];
    // Each row in a page of its own, a few pages at a time: each page waits
    // mostly for its files and for the 300 ms in which nothing may run.
    const refused = async ([query, message]) => {
      const page = await browser.page();
      // Nothing is fetched from anywhere but the page's own site.
      const away = [];
      page.on('request', (r) => { if (new URL(r.url()).origin !== origin) away.push(r.url()); });
      await page.goto(`${url}?${query}`);
      await h.waitFor(page, () => window.tarv.error !== null, null, `the refusal of ${query}`, 20000);
      assert.equal(await page.evaluate(() => window.tarv.error), message, query);
      assert.equal(await page.locator('#message').innerText(), message, `${query}: on the page`);
      assert.deepEqual(away, [], `${query}: fetched from elsewhere`);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.tarv.passes), 0, `${query}: nothing ran`);
      await page.close();
    };
    for (let i = 0; i < table.length; i += 4) await Promise.all(table.slice(i, i + 4).map(refused));
    // The game's own files missing: the page says which, and nothing runs.
    for (const [file, message] of [['tarv.wasm', 'cannot load the game (tarv.wasm: HTTP 404)'],
      ['tarv.js', 'cannot load the game (tarv.js did not load)']]) {
      const page = await browser.page();
      await page.route((u) => u.pathname.endsWith(`/${file}`), (r) => r.fulfill({ status: 404, body: 'gone' }));
      await page.goto(url);
      await h.waitFor(page, () => window.tarv.error !== null, null, `the refusal without ${file}`, 10000);
      assert.equal(await page.evaluate(() => window.tarv.error), message, `without ${file}`);
      assert.equal(await page.evaluate(() => window.tarv.passes), 0, `without ${file}: nothing ran`);
      await page.close();
    }
    // The usual spellings of yes and no, and a script named by its whole
    // address on this site, are taken (last: a page that plays keeps the
    // site for offline play, where a missing file is no longer missed).
    const taken = [
      ['mute=1', 'Sound'], ['mute=yes', 'Sound'], ['mute=TRUE', 'Sound'], ['mute=on', 'Sound'],
      ['mute=0', 'Mute'], ['mute=No', 'Mute'], ['mute=false', 'Mute'], ['mute=off', 'Mute'], ['', 'Mute'],
      [`input=${url}test-input/frames.txt&stop=3`, 'Mute'],
    ];
    for (const [query, button] of taken) {
      const page = await browser.page();
      await page.goto(`${url}?${query}`);
      await h.waitFor(page, () => window.tarv.passes >= 3 || window.tarv.error !== null, null, `the start of ${query}`,
        10000);
      assert.equal(await page.evaluate(() => window.tarv.error), null, query);
      assert.equal(await page.locator('#mute').innerText(), button, `${query}: the sound button`);
      await page.close();
    }
  },

  // The keyboard: Enter to a match, remote 2 on its first key, the ball
  // moves, held keys go when the page loses focus, P pauses.
  async keys(browser, url) {
    const page = await browser.page();
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes');
    await page.keyboard.press('Enter');
    await untilFrame(page, reference.players(), 'Enter: the players menu');
    await page.keyboard.press('KeyI');
    await untilFrame(page, reference.playersTwo(), 'I: remote 2 connects, 1P VS 2P available');
    await page.keyboard.press('Enter');
    await untilMatch(page, 'Enter on 1P VS CPU');
    const a = ball(await h.frameOf(page));
    await page.waitForTimeout(150);
    const b = ball(await h.frameOf(page));
    assert.ok(a && b, 'a ball on the field');
    assert.notDeepEqual(a, b, 'the ball moves');

    // No game key scrolls the page.
    const scrolled = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { code: 'ArrowDown', key: 'ArrowDown', cancelable: true });
      window.dispatchEvent(e);
      window.dispatchEvent(new KeyboardEvent('keyup', { code: 'ArrowDown', key: 'ArrowDown' }));
      return e.defaultPrevented;
    });
    assert.equal(scrolled, true, 'a game key is kept from the page');

    await page.keyboard.down('KeyS');
    const held0 = await barTopAfter(page, 3);
    const held1 = await barTopAfter(page, 6);
    assert.ok(held1 > held0, `S held moves the bar down (${held0} to ${held1})`);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const let0 = await barTopAfter(page, 3);
    const let1 = await barTopAfter(page, 15);
    assert.equal(let1, let0, 'losing focus lets go of S');
    await page.keyboard.up('KeyS');

    await page.keyboard.press('KeyP');
    await untilFrame(page, reference.pause(), 'P: the pause menu');
    await page.close();
  },

  // Save replay: a session played on the page's keys, saved as a script, is
  // the session again for the headless program (its events to the pass the
  // page had reached, and that pass's picture) and for the page's input=;
  // the button downloads the same text.
  async replay(browser, url) {
    const page = await browser.page();
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes');
    await page.keyboard.press('Enter');
    await untilFrame(page, reference.players(), 'Enter: the players menu');
    await page.keyboard.press('KeyI');  // remote 2 connects
    await untilFrame(page, reference.playersTwo(), 'I: remote 2 connects');
    await page.keyboard.press('Enter');
    await untilMatch(page, 'Enter on 1P VS CPU');
    await page.keyboard.down('KeyS');
    await page.waitForTimeout(200);
    await page.keyboard.up('KeyS');
    // A tap shorter than a frame: down and up between two scans.
    await page.evaluate(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyW', key: 'w' }));
      window.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyW', key: 'w' }));
    });
    await page.keyboard.down('KeyK');  // remote 2's bar, in a 1P match
    await page.waitForTimeout(100);
    await page.keyboard.up('KeyK');
    await page.keyboard.press('KeyP');
    await untilFrame(page, reference.pause(), 'P: the pause menu');

    // All at one moment between two passes: the page's run cannot move on
    // while the snapshot is taken.
    const now = await page.evaluate(() => {
      const f = window.tarv.frame();
      let s = '';
      for (let i = 0; i < f.length; i += 0x8000) s += String.fromCharCode.apply(null, f.subarray(i, i + 0x8000));
      return { passes: window.tarv.passes, replay: window.tarv.replay(), events: window.tarv.events(), frame: btoa(s) };
    });
    const pass = now.passes - 1;
    assert.match(now.replay, /^# tarv \S+ recording, video 60\n/, 'the recording names its rate');
    assert.ok(now.replay.endsWith(`# end: stopped at the vertical blank of pass ${pass}\n`),
      `the replay ends at the pass on show, ${pass}: ${now.replay.slice(-60)}`);
    for (const want of [/^\d+ 1 A$/m, /^\d+ 2 (connect|UP)$/m, /^\d+ 1 DOWN$/m, /^\d+ 1 UP$/m, /^\d+ 1 PLUS$/m]) {
      assert.match(now.replay, want, `the recording has a line ${want}`);
    }
    const saved = path.join(work, 'replay.txt');
    fs.writeFileSync(saved, now.replay);
    const ref = h.headless(tarv, saved, pass, work);
    assert.equal(now.events, ref.events, `the headless replay's events to pass ${pass}`);
    assert.equal(h.firstDifference(Buffer.from(now.frame, 'base64'), ref.png.rgb), null,
      `the headless replay's picture of pass ${pass}`);
    // Played with nothing else said, the replay stops where it was saved:
    // its last pass is the picture on show, and one beyond it is refused.
    const plain = spawnSync(tarv, ['--headless', '--input', saved, '--frames', String(pass), '--frames-dir', work]);
    assert.equal(plain.status, 0, `the saved replay plays to pass ${pass}: ${plain.stderr}`);
    const beyond = spawnSync(tarv, ['--headless', '--input', saved, '--frames', String(pass + 1), '--frames-dir', work],
      { encoding: 'utf8' });
    assert.equal(beyond.status, 2, 'a picture beyond the saved end');
    assert.equal(beyond.stderr.split('\n').length, 2, `one line: ${beyond.stderr}`);

    // The button: a download of the same text, named by date and time.
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#save').click()]);
    assert.match(download.suggestedFilename(), /^tarv-replay-\d{4}-\d{2}-\d{2}-\d{6}\.txt$/);
    const file = path.join(work, 'downloaded.txt');
    await download.saveAs(file);
    // The pause menu waits with every key up: nothing was recorded since
    // but the end, at a later pass.
    const body = (text) => text.replace(/# end: stopped at the vertical blank of pass \d+\n$/, '');
    const got = fs.readFileSync(file, 'utf8');
    assert.equal(body(got), body(now.replay), 'the download is the session');
    const end = Number(/pass (\d+)\n$/.exec(got)[1]);
    assert.ok(end >= pass, `the download ends at its own pass (${end}, the snapshot ${pass})`);
    await page.close();

    // The saved replay through input=: the same picture and events again.
    fs.writeFileSync(path.join(inputs, 'replay.txt'), now.replay);
    const again = await browser.page();
    await again.goto(`${url}?input=test-input/replay.txt&stop=${pass}`);
    await h.waitFor(again, () => window.tarv.halted, null, `the replay's halt at pass ${pass}`);
    assert.equal(h.firstDifference(await h.frameOf(again), ref.png.rgb), null, 'input=: the picture');
    assert.equal(await again.evaluate(() => window.tarv.events()), ref.events, 'input=: the events');
    await again.close();

    // A recording made at 50 Hz plays at 50 Hz, as headless, unless video= says otherwise.
    const at50 = path.join(inputs, 'replay-50.txt');
    fs.writeFileSync(at50, '# tarv 1 recording, video 50\n' + fs.readFileSync(path.join(inputs, 'frames.txt'), 'utf8'));
    const table = [
      ['replay-50.txt', '', 50, [], 'a 50 Hz recording'],
      ['replay-50.txt', '&video=60', 60, ['--video', '60'], 'a 50 Hz recording with video=60'],
      ['frames.txt', '', 60, [], 'a script that is no recording'],
    ];
    for (const [name, query, hz, extra, what] of table) {
      const want = h.headless(tarv, path.join(inputs, name), 300, work, extra);
      const p = await browser.page();
      await p.goto(`${url}?input=test-input/${name}&stop=300${query}`);
      await h.waitFor(p, () => window.tarv.halted, null, `${what}: the halt at pass 300`);
      assert.equal(await p.evaluate(() => window.tarv.video), hz, `${what}: the video rate`);
      assert.equal(h.firstDifference(await h.frameOf(p), want.png.rgb), null, `${what}: the picture`);
      assert.equal(await p.evaluate(() => window.tarv.events()), want.events, `${what}: the events`);
      await p.close();
    }
  },

  // A standard-mapping gamepad: its arrival takes remote 1, its buttons and
  // stick play, its departure disconnects the remote.
  async gamepad(browser, url) {
    const page = await browser.page();
    await page.addInitScript(() => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
      window.fakePad = {
        id: 'fake pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
        axes: [0, 0, 0, 0], buttons,
      };
      window.padPresent = true;
      navigator.getGamepads = () => (window.padPresent ? [window.fakePad] : []);
    });
    const press = async (b) => {
      await page.evaluate((i) => { Object.assign(window.fakePad.buttons[i], { pressed: true, value: 1 }); }, b);
      await afterPasses(page, 6);
      await page.evaluate((i) => { Object.assign(window.fakePad.buttons[i], { pressed: false, value: 0 }); }, b);
      await afterPasses(page, 6);
    };
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes');
    // The pad arrives, as browsers announce it.
    await page.evaluate(() => {
      window.dispatchEvent(Object.assign(new Event('gamepadconnected'), { gamepad: window.fakePad }));
    });
    await press(0);
    await untilFrame(page, reference.players(), 'pad A: the players menu');
    await press(0);
    await untilMatch(page, 'pad A on 1P VS CPU');
    await page.evaluate(() => { window.fakePad.axes[1] = 1; });
    const down0 = await barTopAfter(page, 3);
    const down1 = await barTopAfter(page, 6);
    assert.ok(down1 > down0, `the stick down moves the bar (${down0} to ${down1})`);
    await page.evaluate(() => { window.padPresent = false; });
    const gone0 = await barTopAfter(page, 3);
    const gone1 = await barTopAfter(page, 15);
    assert.equal(gone1, gone0, 'the pad left: its remote is off and the bar stops');
    await page.close();
  },

  // A phone, by touch alone (CDP touch events): a tap shorter than a frame
  // leaves the title menu, 2P connects remote 2, a thumb holds and slides
  // on the D-pad while another finger presses A, PLUS pauses; the session
  // replayed headless gives the page's picture and events. The remote sits
  // below the picture in portrait and at its sides in landscape, and every
  // button has its remote button's name.
  async touch(_, url) {
    const phone = await h.launchDevice({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true,
      deviceScaleFactor: 2 });
    try {
      // Two fingers spread on the picture zoom the page in, as on any page:
      // pinch zoom is the player's.
      const zoomed = await phone.page();
      await zoomed.goto(url);
      await h.waitFor(zoomed, () => window.tarv.passes > 10, null, 'the first passes');
      const zoom = await phone.context.newCDPSession(zoomed);
      const pic0 = await zoomed.locator('#picture').boundingBox();
      const [zx, zy] = [pic0.x + pic0.width / 2, pic0.y + pic0.height / 2];
      const fingers = (type, points) => zoom.send('Input.dispatchTouchEvent',
        { type, touchPoints: points.map(([x, y, id]) => ({ x, y, id })) });
      await fingers('touchStart', [[zx - 20, zy, 1], [zx + 20, zy, 2]]);
      for (let i = 1; i <= 20; i++) {
        await fingers('touchMove', [[zx - 20 - 4 * i, zy, 1], [zx + 20 + 4 * i, zy, 2]]);
        await zoomed.waitForTimeout(16);
      }
      await fingers('touchEnd', []);
      await h.waitFor(zoomed, () => window.visualViewport.scale > 1.5, null, 'two fingers spread zoom the page', 5000);
      // The next page is a first start again.
      await zoomed.evaluate(() => localStorage.clear());
      await zoomed.close();

      const page = await phone.page({ firstStart: true });
      await page.goto(url);
      await h.waitFor(page, () => window.tarv.helpShown, null, 'the help on the first start');
      const remote1 = page.locator('[aria-label^="Wii Remote 1,"]');
      const button = (name) => remote1.getByRole('button', { name, exact: true });
      for (const name of ['Up', 'Down', 'Left', 'Right', 'A', 'B', 'PLUS', 'MINUS', 'HOME', '1', '2'])
        assert.equal(await button(name).count(), 1, `one button named ${name}`);
      const pic = await page.locator('#picture').boundingBox();
      assert.ok((await button('A').boundingBox()).y >= pic.y + pic.height, 'portrait: the remote is below the picture');

      const cdp = await phone.context.newCDPSession(page);
      const touches = (type, points) => cdp.send('Input.dispatchTouchEvent',
        { type, touchPoints: points.map(([x, y, id]) => ({ x, y, id })) });
      const centre = async (locator) => {
        const b = await locator.boundingBox();
        return [b.x + b.width / 2, b.y + b.height / 2];
      };
      const tap = async (locator) => {
        const [x, y] = await centre(locator);
        await touches('touchStart', [[x, y, 1]]);
        await touches('touchEnd', []);
      };
      // A phone's first help is its on-screen remote's, not a keyboard's.
      const first = await page.locator('#help-panel').innerText();
      assert.match(first, /remote on the screen is Wii Remote 1/, 'the first help on a phone');
      assert.doesNotMatch(first, /Enter|Backspace|keypad/, 'no keyboard in a phone\'s first help');
      // The first tap puts the first start's help away, and presses nothing.
      assert.equal(await page.evaluate(() => window.tarv.helpShown), true, 'the help on the first start');
      await tap(button('A'));
      await h.waitFor(page, () => !window.tarv.helpShown, null, 'a tap puts the help away');
      await page.waitForTimeout(200);
      await untilFrame(page, reference.title(), 'the tap that put the help away: the title as it was');
      // Down and up sent at once: the page has no animation frame between them.
      const [ax, ay] = await centre(button('A'));
      await Promise.all([touches('touchStart', [[ax, ay, 1]]), touches('touchEnd', [])]);
      await untilFrame(page, reference.players(), 'a tap on A: the players menu');
      assert.match((await page.evaluate(() => window.tarv.notices())).join('\n'), /Wii Remote 2 connects with 2P/,
        'the hint while 1P VS 2P is grey');
      await tap(page.locator('#two'));
      await untilFrame(page, reference.playersTwo(), '2P: remote 2 connects, 1P VS 2P available');
      assert.equal(await page.locator('#remotes .half.on').count(), 4, 'two remotes on show');
      await tap(button('A'));
      await untilMatch(page, 'A on 1P VS CPU');

      const pad = await remote1.locator('.dpad').boundingBox();
      const cx = pad.x + pad.width / 2, cy = pad.y + pad.height / 2, r = pad.width / 2;
      await touches('touchStart', [[cx, cy + 0.7 * r, 1]]);
      const down0 = await barTopAfter(page, 3);
      const down1 = await barTopAfter(page, 9);
      assert.ok(down1 > down0, `Down held moves the bar down (${down0} to ${down1})`);
      // The thumb slides round to Up; a second finger presses A meanwhile.
      await touches('touchMove', [[cx + 0.7 * r, cy + 0.1 * r, 1]]);
      await touches('touchMove', [[cx + 0.1 * r, cy - 0.7 * r, 1]]);
      await touches('touchStart', [[cx + 0.1 * r, cy - 0.7 * r, 1], [ax, ay, 2]]);
      assert.equal(await page.evaluate(() => Module._tarv_touch_held(0)), 0x0808, 'Up and A held together');
      assert.deepEqual(await page.locator('#remotes .half.on button.on').evaluateAll((bs) => bs.map((b) => b.ariaLabel)),
        ['Up', 'A'], 'the pressed buttons light up');
      const up0 = await barTopAfter(page, 3);
      const up1 = await barTopAfter(page, 9);
      assert.ok(up1 < up0, `the thumb slid to Up: the bar moves up (${up0} to ${up1})`);
      // Mid-match, the bar moving: the picture and the input so far, at one
      // moment between two passes.
      const moving = await page.evaluate(() => {
        const f = window.tarv.frame();
        let s = '';
        for (let i = 0; i < f.length; i += 0x8000) s += String.fromCharCode.apply(null, f.subarray(i, i + 0x8000));
        return { passes: window.tarv.passes, replay: window.tarv.replay(), frame: btoa(s) };
      });
      await touches('touchEnd', []);
      assert.equal(await page.evaluate(() => Module._tarv_touch_held(0)), 0, 'every finger let go');
      await tap(button('PLUS'));
      await untilFrame(page, reference.pause(), 'PLUS: the pause menu');

      // The same input, headless: the picture and the events where the page stands.
      const now = await page.evaluate(() => ({ passes: window.tarv.passes, replay: window.tarv.replay(),
        events: window.tarv.events() }));
      const frame = await h.frameOf(page);
      const saved = path.join(work, 'touch-replay.txt');
      fs.writeFileSync(saved, now.replay);
      const ref = h.headless(tarv, saved, now.passes - 1, work);
      assert.equal(h.firstDifference(frame, ref.png.rgb), null, 'the headless picture of the same input');
      assert.equal(now.events, ref.events, 'the headless events of the same input');
      const mid = path.join(work, 'touch-mid.txt');
      fs.writeFileSync(mid, moving.replay);
      assert.equal(h.firstDifference(Buffer.from(moving.frame, 'base64'), h.headless(tarv, mid, moving.passes - 1, work).png.rgb),
        null, `mid-match, pass ${moving.passes - 1}: the headless picture of the same input`);
      await page.close();
    } finally {
      await phone.close();
    }

    const wide = await h.launchDevice({ viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true });
    try {
      const page = await wide.page();
      await page.goto(url);
      await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes');
      const pic = await page.locator('#picture').boundingBox();
      const pad = await page.locator('#remotes .half.on .dpad').boundingBox();
      const a = await page.locator('#remotes .half.on').getByRole('button', { name: 'A', exact: true }).boundingBox();
      assert.ok(pad.x + pad.width <= pic.x && a.x >= pic.x + pic.width, 'landscape: the remote at the picture\'s sides');
    } finally {
      await wide.close();
    }
  },

  // Installable and offline: the manifest and its icons; once the page has
  // played, the browser offline still loads it and it plays.
  async offline(browser, url) {
    const page = await browser.page();
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.firstFrameMs !== null, null, 'the first picture');
    await h.waitFor(page, () => navigator.serviceWorker.controller !== null, null, 'the offline worker');
    await browser.context.setOffline(true);
    try {
      await page.reload();
      await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes offline');
      await page.keyboard.press('Enter');
      await untilFrame(page, reference.players(), 'offline, Enter: the players menu');
      const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((r) => r.json()));
      assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
      assert.equal(manifest.start_url, './');
      for (const icon of manifest.icons) {
        const size = await page.evaluate((src) => new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve(0);
          img.src = src;
        }), icon.src);
        assert.equal(`${size}x${size}`, icon.sizes, `${icon.src} offline`);
      }
      // An address with a query is the same page.
      await page.goto(`${url}?video=50`);
      await h.waitFor(page, () => window.tarv.video === 50, null, 'video=50 offline');
    } finally {
      await browser.context.setOffline(false);
    }
    await page.close();
  },

  // Scripts of five and of twenty-four megabytes (more than the page's
  // memory at its start) play as the headless program plays them.
  async bigscript(browser, url) {
    for (const megabytes of [5, 24]) {
      const lines = [];
      let size = 0;
      for (let pass = 0; size < megabytes * 1024 * 1024; pass++) {
        const line = `${pass} ${1 + (pass & 1)} ${['UP', '-', 'DOWN', '-'][pass % 4]}   # a long enough comment\n`;
        lines.push(line);
        size += line.length;
      }
      const name = `big-${megabytes}.txt`;
      fs.writeFileSync(path.join(inputs, name), lines.join(''));
      const ref = h.headless(tarv, path.join(inputs, name), 120, work);
      const page = await browser.page();
      await page.goto(`${url}?input=test-input/${name}&stop=120`);
      await h.waitFor(page, () => window.tarv.halted || window.tarv.error !== null, null,
        `${megabytes} MB: the halt at pass 120`, 60000);
      assert.equal(await page.evaluate(() => window.tarv.error), null, `${megabytes} MB: the page refused the script`);
      assert.equal(h.firstDifference(await h.frameOf(page), ref.png.rgb), null, `${megabytes} MB: the picture`);
      assert.equal(await page.evaluate(() => window.tarv.events()), ref.events, `${megabytes} MB: the events`);
      await page.close();
      fs.rmSync(path.join(inputs, name));
    }
  },

  // The page's help: open on the first start only, F1 and ? show and hide
  // it, a game key puts it away; the hint on the players menu; none of it
  // in the frame.
  async help(browser, url) {
    const page = await browser.page({ firstStart: true });
    await page.goto(url);
    // The game waits under the help from its first passes.
    await h.waitFor(page, () => window.tarv.helpShown, null, 'the help on the first start');
    assert.match(await page.locator('#help-panel').innerText(), /A\s+Enter, Space\s+O, keypad Enter/);
    await page.keyboard.press('F1');
    await h.waitFor(page, () => !window.tarv.helpShown, null, 'F1 hides the help');
    await page.keyboard.press('Shift+Slash');
    await h.waitFor(page, () => window.tarv.helpShown, null, '? shows the help');
    // The key that puts the help away goes no further: Esc is B on the
    // title, which would move the cursor to "Exit" for the next Enter.
    for (const key of ['Escape', 'Enter']) {
      if (!(await page.evaluate(() => window.tarv.helpShown))) await page.keyboard.press('F1');
      await h.waitFor(page, () => window.tarv.helpShown, null, `the help before ${key}`);
      await page.keyboard.press(key);
      await h.waitFor(page, () => !window.tarv.helpShown, null, `${key} puts the help away`);
      await page.waitForTimeout(200);
      await untilFrame(page, reference.title(), `${key} under the help: the title as it was, on "New game"`);
    }
    await page.keyboard.press('Enter');
    await untilFrame(page, reference.players(), 'the next Enter: the players menu');
    await h.waitFor(page, () => window.tarv.notices().some((n) => /^Wii Remote 2 connects with I K J L O U/.test(n)),
      null, 'the hint while 1P VS 2P is grey');
    // The lines stand in the band at the top of the picture, well clear of
    // the score at its bottom.
    const pic = await page.locator('#picture').boundingBox(), band = await page.locator('#notices').boundingBox();
    assert.ok(band.y >= pic.y && band.y + band.height <= pic.y + pic.height * 0.15,
      `the notices lie in the top band (${JSON.stringify(band)} in ${JSON.stringify(pic)})`);
    await page.keyboard.press('KeyI');
    await untilFrame(page, reference.playersTwo(), 'I: remote 2 connects');
    await h.waitFor(page, () => window.tarv.notices().length === 0, null, 'the hint goes');
    await page.close();
    const again = await browser.page({ firstStart: true });
    await again.goto(url);
    await h.waitFor(again, () => window.tarv.passes > 10, null, 'the first passes');
    assert.equal(await again.evaluate(() => window.tarv.helpShown), false, 'the second start remembers');
    await again.close();
  },

  // The help held open over a match: no pass runs, and the match goes on
  // from where it stood once it is put away.
  async helphold(browser, url) {
    const page = await browser.page({ firstStart: true });
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.helpShown, null, 'the help on the first start');
    await page.keyboard.press('Escape');
    await h.waitFor(page, () => !window.tarv.helpShown, null, 'Esc puts the first help away');
    await page.keyboard.press('Enter');
    await untilFrame(page, reference.players(), 'Enter: the players menu');
    await page.keyboard.press('Enter');
    await untilMatch(page, 'Enter: a match against the computer');
    await page.waitForTimeout(1000);
    await page.keyboard.press('F1');
    await h.waitFor(page, () => window.tarv.helpShown, null, 'F1 over the match');
    await page.waitForTimeout(100);
    const [held, picture] = [await page.evaluate(() => window.tarv.passes), await h.frameOf(page)];
    await page.waitForTimeout(5000);
    assert.equal(await page.evaluate(() => window.tarv.passes), held, 'passes ran while the help was open');
    assert.ok((await h.frameOf(page)).equals(picture), 'the picture moved while the help was open');
    await page.keyboard.press('Escape');
    await h.waitFor(page, (from) => window.tarv.passes > from + 30, held, 'the match goes on after the help');
    assert.ok(!(await h.frameOf(page)).equals(reference.pause()), 'the Esc that put the help away paused');
    await page.close();
  },

  // At every common size no element of the page lies over another: the
  // buttons at the top, the notices (the remote 2 hint, at its longest),
  // the on-screen remotes; and each on-screen button is at least 44 CSS px
  // in its smallest side. Boxes measured, figures printed. On phones that
  // say where their notch, corners and gesture bar are (the safe-area
  // insets, set through the DevTools protocol), every button lies clear of
  // them.
  async boxes(_, url) {
    const sizes = [
      { viewport: { width: 1024, height: 768 } }, { viewport: { width: 1280, height: 800 } },
      { viewport: { width: 1366, height: 768 } }, { viewport: { width: 1440, height: 900 } },
      { viewport: { width: 1920, height: 1080 } }, { viewport: { width: 2560, height: 1440 } },
      { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 },
      { viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 },
      { viewport: { width: 360, height: 740 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 },
      { viewport: { width: 768, height: 1024 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 },
      { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3,
        insets: { top: 47, right: 0, bottom: 34, left: 0 } },
      { viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3,
        insets: { top: 0, right: 47, bottom: 21, left: 47 } },
    ];
    const failures = [];
    const devices = await h.launchDevices();
    try {
      for (const options of sizes) {
        const { insets, ...deviceOptions } = options;
        const name = `${options.viewport.width}x${options.viewport.height}${options.hasTouch ? ' touch' : ''}` +
          (insets ? ` insets ${insets.top}/${insets.right}/${insets.bottom}/${insets.left}` : '');
        const device = await devices.device(deviceOptions);
        try {
          const page = await device.page();
          if (insets) {
            const cdp = await device.context.newCDPSession(page);
            await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets });
          }
          await page.goto(url);
          await h.waitFor(page, () => window.tarv.passes > 10 && document.body.classList.contains('up'), null,
            `${name}: the first passes`);
          // The players menu, where the hint says how to connect remote 2.
          await page.keyboard.press('Enter');
          await h.waitFor(page, () => window.tarv.notices().length > 0, null, `${name}: the hint`);
          await page.waitForTimeout(100);
          const boxes = await page.evaluate(() => {
            const out = [];
            const seen = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 ? r : null; };
            for (const [what, sel] of [['bar', '#bar button'], ['notice', '#notices > div'],
              ['remote', '.half.on button']]) {
              for (const e of document.querySelectorAll(sel)) {
                const r = seen(e);
                if (r) out.push({ what, name: e.getAttribute('aria-label') || e.textContent.slice(0, 20),
                  x: r.x, y: r.y, w: r.width, h: r.height, dpad: !!e.closest('.dpad') });
              }
            }
            return out;
          });
          const over = (a, b) => a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 &&
            b.y < a.y + a.h - 0.5;
          let smallest = Infinity;
          for (let i = 0; i < boxes.length; i++) {
            const a = boxes[i];
            if (a.what === 'remote') smallest = Math.min(smallest, a.w, a.h);
            for (let j = i + 1; j < boxes.length; j++) {
              const b = boxes[j];
              // The D-pad's arms meet at its centre, by design.
              if (a.dpad && b.dpad) continue;
              if (over(a, b)) failures.push(`${name}: ${a.what} ${a.name} lies over ${b.what} ${b.name}`);
            }
          }
          if (smallest < 44) failures.push(`${name}: an on-screen button is ${smallest.toFixed(1)} px in its smallest side`);
          if (insets) {
            const { width, height } = options.viewport;
            let clear = Infinity;
            for (const b of boxes) {
              if (b.what === 'notice') continue;
              const room = Math.min(b.x - insets.left, b.y - insets.top, width - insets.right - (b.x + b.w),
                height - insets.bottom - (b.y + b.h));
              clear = Math.min(clear, room);
              if (room < -0.5) failures.push(`${name}: ${b.what} ${b.name} lies ${(-room).toFixed(1)} px into the insets`);
            }
            console.log(`${name}: the nearest button is ${clear.toFixed(1)} px from the safe area's edge`);
          }
          console.log(`${name}: ${boxes.length} boxes, no overlap checked; smallest on-screen button ` +
            `${smallest === Infinity ? '-' : smallest.toFixed(1) + ' px'}`);
        } finally {
          await device.close();
        }
      }
    } finally {
      await devices.close();
    }
    assert.deepEqual(failures, []);
  },

  // Mute is remembered: the next visit starts muted, and Sound undoes it.
  async muteremembered(browser, url) {
    const page = await browser.page();
    await page.goto(url);
    await h.waitFor(page, () => window.tarv.passes > 10, null, 'the first passes');
    assert.equal(await page.locator('#mute').innerText(), 'Mute');
    await page.locator('#mute').click();
    assert.equal(await page.locator('#mute').innerText(), 'Sound');
    await page.close();
    const again = await browser.page();
    await again.goto(url);
    await h.waitFor(again, () => window.tarv.passes > 10, null, 'the first passes, again');
    assert.equal(await again.locator('#mute').innerText(), 'Sound', 'the next visit is muted');
    await again.locator('#mute').click();
    await again.close();
    const third = await browser.page();
    await third.goto(url);
    await h.waitFor(third, () => window.tarv.passes > 10, null, 'the first passes, a third time');
    assert.equal(await third.locator('#mute').innerText(), 'Mute', 'Sound is remembered too');
    await third.close();
  },

  // 60 passes a second, 50 with video=50, whatever the animation frames.
  async pace(browser, url) {
    for (const hz of [60, 50]) {
      const page = await browser.page();
      await page.goto(`${url}?video=${hz}`);
      await h.waitFor(page, () => window.tarv.passes > 30, null, 'the first passes');
      // Where the browser itself stalls (an animation frame more than two
      // periods after the one before), the game rightly skips ahead and the
      // window says nothing of its clock: such a window is measured again.
      let rate = 0, gap = 0;
      for (let attempt = 0; attempt < 3; attempt++) {
        [rate, gap] = await page.evaluate(() => new Promise((resolve) => {
          const p0 = window.tarv.passes, t0 = performance.now();
          let last = t0, worst = 0, running = true;
          const frame = (t) => {
            worst = Math.max(worst, t - last);
            last = t;
            if (running) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          setTimeout(() => {
            running = false;
            resolve([(window.tarv.passes - p0) * 1000 / (performance.now() - t0), worst]);
          }, 10000);
        }));
        if (gap <= 2000 / hz) break;
      }
      assert.ok(gap <= 2000 / hz, `video=${hz}: the browser stalled for ${gap.toFixed(0)} ms in each of three windows`);
      assert.ok(Math.abs(rate - hz) <= hz * 0.01, `video=${hz}: ${rate.toFixed(2)} passes a second`);
      await page.close();
    }
  },

  // The page's own clock, driven by simulated animation frames at 30, 60 and
  // 144 Hz and through a two-second stall: the game keeps its 60 passes a
  // second of the frames' time stamps, and after the stall it goes on from
  // the present moment with a single pass, not a burst.
  async pacing(browser, url) {
    const cases = [
      { hz: 30, stall: 0, perFrame: [2, 2] },
      { hz: 60, stall: 0, perFrame: [1, 1] },
      { hz: 144, stall: 0, perFrame: [0, 1] },
      { hz: 60, stall: 2000, perFrame: [1, 1] },
    ];
    for (const c of cases) {
      const what = `${c.hz} Hz frames${c.stall ? ', a 2 s stall' : ''}`;
      const page = await browser.page();
      await page.addInitScript((sim) => {
        // Animation frames as fast as the page can take them, stamped as if
        // they came sim.hz times a second, from 1 s on.
        const clock = { frame: 0, t: 1000, log: [] };
        window.simClock = clock;
        const channel = new MessageChannel();
        const waiting = [];
        channel.port1.onmessage = () => {
          const run = waiting.splice(0);
          clock.frame++;
          clock.t += 1000 / sim.hz;
          if (sim.stall && clock.frame === 400) clock.t += sim.stall;
          clock.log.push([clock.t, window.tarv ? window.tarv.passes : 0]);
          for (const cb of run) cb(clock.t);
        };
        window.requestAnimationFrame = (cb) => {
          waiting.push(cb);
          if (waiting.length === 1) channel.port2.postMessage(0);
          return waiting.length;
        };
      }, { hz: c.hz, stall: c.stall });
      await page.goto(url);
      // Ten seconds of frames after the first pass.
      await h.waitFor(page, () => {
        const log = window.simClock.log;
        const first = log.findIndex(([, p]) => p > 0);
        return first >= 0 && log[log.length - 1][0] - log[first][0] >= 10000;
      }, null, `${what}: ten simulated seconds`, 120000);
      const log = await page.evaluate(() => window.simClock.log);
      await page.close();
      const first = log.findIndex(([, p]) => p > 0);
      const end = log.findIndex(([t]) => t - log[first][0] >= 10000);
      const [t0, p0] = log[first], [t1, p1] = log[end];
      const seconds = (t1 - t0 - c.stall) / 1000;
      assert.ok(Math.abs((p1 - p0) - 60 * seconds) <= 2,
        `${what}: ${p1 - p0} passes in ${seconds.toFixed(3)} s of running time`);
      // Passes per frame, the first few frames of start-up aside.
      const per = [];
      for (let i = first + 5; i < end; i++) per.push(log[i + 1][1] - log[i][1]);
      assert.ok(Math.min(...per) >= c.perFrame[0] && Math.max(...per) <= c.perFrame[1],
        `${what}: ${Math.min(...per)} to ${Math.max(...per)} passes per frame`);
    }
  },

  // The sound reaches the audio graph once a key was pressed: silent before
  // the first bounce and between the two, the wall bounce heard at its pass.
  async sound(browser, url) {
    const page = await browser.page();
    await page.addInitScript(() => {
      // Every node that feeds the speakers feeds an analyser too.
      const connect = AudioNode.prototype.connect;
      window.levels = [];
      AudioNode.prototype.connect = function (target, ...rest) {
        if (target instanceof AudioDestinationNode && !window.analyser) {
          window.analyser = target.context.createAnalyser();
          window.analyser.fftSize = 2048;
          connect.call(this, window.analyser);
          const data = new Float32Array(2048);
          const look = () => {
            window.analyser.getFloatTimeDomainData(data);
            let peak = 0;
            for (const v of data) peak = Math.max(peak, Math.abs(v));
            window.levels.push([window.tarv.passes, peak]);
            requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }
        return connect.call(this, target, ...rest);
      };
    });
    await page.goto(`${url}?input=test-input/sound.txt&stop=150`);
    await page.keyboard.press('KeyX');  // no key of the game's
    await h.waitFor(page, () => window.tarv.halted, null, 'the halt at pass 150');
    const levels = await page.evaluate(() => window.levels);
    assert.ok(levels.length > 0, 'the sound reached the audio graph');
    const peak = (from, to) => Math.max(0, ...levels.filter(([p]) => p >= from && p <= to).map(([, v]) => v));
    assert.ok(levels.some(([p]) => p <= 80), 'the analyser ran before the first bounce');
    assert.equal(peak(0, 80), 0, 'silence before the first bounce');
    assert.equal(peak(108, 117), 0, 'silence between the bar and the wall bounce');
    assert.ok(peak(123, 132) > 0.02, `the wall bounce is heard (peak ${peak(123, 132)})`);
    await page.close();

    // mute=1: the key starts nothing; the Sound button then does.
    const muted = await browser.page();
    await muted.addInitScript(() => {
      const connect = AudioNode.prototype.connect;
      AudioNode.prototype.connect = function (target, ...rest) {
        if (target instanceof AudioDestinationNode) window.speakers = true;
        return connect.call(this, target, ...rest);
      };
    });
    await muted.goto(`${url}?input=test-input/sound.txt&stop=150&mute=1`);
    await muted.keyboard.press('KeyX');
    await h.waitFor(muted, () => window.tarv.halted, null, 'the halt at pass 150');
    assert.equal(await muted.evaluate(() => window.speakers === true), false, 'mute=1: no sound started');
    assert.equal(await muted.locator('#mute').innerText(), 'Sound');
    await muted.locator('#mute').click();
    await h.waitFor(muted, () => window.speakers === true, null, 'sound after the Sound button', 5000);
    assert.equal(await muted.locator('#mute').innerText(), 'Mute');
    await muted.close();
  },
};

(async () => {
  if (!cases[which]) {
    console.error(`browser_test: no case '${which}'; cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  const server = await h.serve(site);
  const browser = await h.launch();
  let failed = false;
  try {
    await cases[which](browser, server.url);
    console.log(`web ${which}: 1 passed, 0 failed`);
  } catch (e) {
    failed = true;
    console.error(e.stack || e);
    console.log(`web ${which}: 0 passed, 1 failed`);
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(failed ? 1 : 0);
})();
