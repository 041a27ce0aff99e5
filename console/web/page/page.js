// The page around the game: reads the URL, sizes the picture, plays the
// sound, draws the console's overlay and the on-screen remotes of a touch
// screen, keeps the site for offline play, and offers window.tarv to
// players' tools and to the tests.
//
// URL parameters, each given at most once: video=50|60, mute=1 (or 0; also
// yes/no, true/false, on/off), input=URL (a button script on the page's own
// site that drives
// the remotes from pass 0; a recording plays at its own video rate unless
// video= is given), stop=N (halt once pass N has waited for its
// vertical blank), run-ahead=0|1|2 (the passes the picture on show is
// ahead of the real ones, 1 unless given), sync-test=N (every pass is played
// again from N passes back, and must come to the same state).
//
// Opened at a host's link (what follows '#': v=1&k=...&a=...), the page
// offers to join the match as the player or to watch it, asks for the
// password when the link says the host wants one, and reaches the host
// through a data channel (channel.js); what went wrong is shown with the
// offer to try again.
'use strict';

(function () {
  const W = 640, H = 480;
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);

  // User text in the page's messages, as the program's messages show it:
  // one line, nothing that reorders or hides what is around it. A backslash
  // is doubled; line breaks, tabs and NUL take their escapes; every other
  // control (C0, DEL, C1, the byte order mark, the bidirectional controls)
  // is shown as the \xNN of its UTF-8 bytes.
  const hidden = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff\ud800-\udfff]/u;
  const utf8 = new TextEncoder();
  function shown(text) {
    let out = '';
    for (const ch of String(text)) {
      if (ch === '\\') out += '\\\\';
      else if (ch === '\n') out += '\\n';
      else if (ch === '\r') out += '\\r';
      else if (ch === '\t') out += '\\t';
      else if (ch === '\0') out += '\\0';
      else if (hidden.test(ch)) for (const b of utf8.encode(ch)) out += '\\x' + b.toString(16).padStart(2, '0');
      else out += ch;
    }
    return out;
  }

  // The first fault of the parameters, refused once the page is set up:
  // one given twice (which was meant would be a guess), or a value that is
  // not one of those the parameter takes.
  let paramFault = null;
  for (const name of new Set(params.keys())) {
    if (params.getAll(name).length > 1 && !paramFault) paramFault = `${shown(name)}: given twice; give it once`;
  }
  // A yes-or-no parameter: 1/0, yes/no, true/false or on/off, in any case;
  // absent, no. Anything else is refused, never taken for either.
  function flag(name) {
    const value = params.get(name);
    if (value === null) return false;
    const said = value.toLowerCase();
    if (['1', 'yes', 'true', 'on'].includes(said)) return true;
    if (['0', 'no', 'false', 'off'].includes(said)) return false;
    if (!paramFault) paramFault = `${name}: must be 1 or 0 (yes or no, true or false, on or off), not '${shown(value)}'`;
    return false;
  }
  const message = $('message');
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });

  let ready = false;
  let image = null;
  let firstFrame = null;
  let shownAt = null;
  let error = null;
  let ended = false;
  // A touch screen shows the on-screen remotes.
  const touch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  if (touch) document.body.classList.add('touch');

  function say(text, kind) {
    message.textContent = text;
    message.className = 'on ' + kind;
  }

  function refuse(text) {
    error = text;
    $('picture').style.display = 'none';
    say(text, 'error');
  }

  window.tarv = {
    get passes() { return ready ? Module._tarv_passes() : 0; },
    // The video rate the run keeps, 50 or 60 (0 until it starts).
    get video() { return ready ? Module._tarv_video() : 0; },
    get halted() { return ready && Module._tarv_halted() !== 0; },
    get error() { return error; },
    get ended() { return ended; },
    get firstFrameMs() { return firstFrame; },
    // When the picture on show last changed (performance.now()).
    get shownAt() { return shownAt; },
    get helpShown() { return $('help-panel').classList.contains('on'); },
    // The notices on show, top to bottom.
    notices() { return [...$('notices').children].map((d) => d.textContent); },
    // The frame on show, 640 x 480 x 3 bytes of RGB, row by row.
    frame() {
      const rgb = new Uint8Array(W * H * 3);
      const at = ready ? Module._tarv_shown() : 0;
      if (!at) return rgb;
      const rgba = Module.HEAPU8.subarray(at, at + W * H * 4);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
      }
      return rgb;
    },
    // Online: the seat taken ('join' or 'watch', null offline), the
    // channel's state and when it opened, and the program's last word.
    get online() {
      return online && { seat: online.seat, channel: window.tarvChannel.state,
                         openedAt: window.tarvChannel.openedAt, said: lastSaid };
    },
    // The events log so far, in the format of the headless --events file.
    events() { return ready ? text(Module._tarv_events()) : ''; },
    // The session so far as a replay script, in the --input format.
    replay() { return ready ? text(Module._tarv_replay()) : ''; },
    // The pass whose picture is on show (-1 before the first): running
    // ahead, a pass ahead of the real ones.
    get shownPass() { return ready ? Module._tarv_shown_pass() : -1; },
    // run-ahead's states: scans, milliseconds saving and bringing back in
    // all, and the last state's bytes by part (null without run-ahead).
    stateFigures() {
      const f = ready ? text(Module._tarv_state_figures()) : '';
      if (!f) return null;
      const [scans, saveMs, loadMs, stack, calls, game, machine] = f.split(' ').map(Number);
      return { scans, saveMs, loadMs, stack, calls, game, machine };
    },
    // sync-test=N: passes checked so far, and the difference found ('' for none).
    syncTest() {
      return ready ? { checked: Module._tarv_sync_checked(), failure: text(Module._tarv_sync_failure()) } : null;
    },
  };

  function text(at) {
    const heap = Module.HEAPU8;
    let end = at;
    while (heap[end] !== 0) end++;
    return new TextDecoder().decode(heap.subarray(at, end));
  }

  // The on-screen Wii Remotes: each in two halves, the D-pad with MINUS,
  // HOME and PLUS, and A, B, 1 and 2. Each button carries its remote
  // button's name (for screen readers and tests) and bits.
  const BITS = { Up: 0x0800, Down: 0x0400, Left: 0x0100, Right: 0x0200, A: 0x0008, B: 0x0004,
    PLUS: 0x1000, MINUS: 0x0010, HOME: 0x0080, 1: 0x0002, 2: 0x0001 };
  const LABEL = { Up: '\u25b2', Down: '\u25bc', Left: '\u25c0', Right: '\u25b6', PLUS: '+', MINUS: '\u2212' };
  function button(name, cls) {
    const b = document.createElement('button');
    b.type = 'button';
    b.tabIndex = -1;
    b.setAttribute('aria-label', name);
    b.dataset.bits = BITS[name];
    b.textContent = LABEL[name] || name;
    if (cls) b.className = cls;
    return b;
  }
  function div(cls, ...children) {
    const d = document.createElement('div');
    d.className = cls;
    d.append(...children);
    return d;
  }
  // Made on a touch screen only: elsewhere they are never shown, and the
  // first picture need not wait for them.
  const remotes = (touch ? [0, 1] : []).map((chan) => {
    const dpad = div('dpad', ...['Up', 'Down', 'Left', 'Right'].map((n) => button(n)));
    const left = div('half left', dpad, div('row', button('MINUS', 'small'), button('HOME', 'small'),
      button('PLUS', 'small')));
    const right = div('half right', button('B'), button('A'), div('row', button('1', 'small'), button('2', 'small')));
    left.setAttribute('aria-label', `Wii Remote ${chan + 1}, D-pad`);
    right.setAttribute('aria-label', `Wii Remote ${chan + 1}, buttons`);
    $('remotes').append(left, right);
    return { chan, left, right, dpad, on: chan === 0, flipped: false, buttons: [...left.querySelectorAll('button'),
      ...right.querySelectorAll('button')] };
  });

  // Fingers on the remotes, by pointer id. A finger that went down on the
  // D-pad presses by where it rests from the pad's centre, so a thumb
  // slides from one direction to the next; one that went down on a button
  // presses the button it is over, and keeps its last off every button.
  const fingers = new Map();
  function bitsAt(f, e) {
    if (f.onPad) {
      const b = f.remote.dpad.getBoundingClientRect();
      const s = f.remote.flipped ? -1 : 1;
      return Module._tarv_dpad(s * (e.clientX - b.left - b.width / 2) / (b.width / 2),
        s * (e.clientY - b.top - b.height / 2) / (b.height / 2)) >>> 0;
    }
    const at = document.elementFromPoint(e.clientX, e.clientY);
    const b = at && at.closest('button[data-bits]');
    if (b && f.remote.buttons.includes(b) && !f.remote.dpad.contains(b)) return Number(b.dataset.bits);
    return f.bits;
  }
  function light(remote) {
    const held = ready ? Module._tarv_touch_held(remote.chan) : 0;
    for (const b of remote.buttons) b.classList.toggle('on', (held & b.dataset.bits) !== 0);
  }
  function press(id, e) {
    const f = fingers.get(id);
    const bits = bitsAt(f, e);
    if (bits === f.bits) return;
    const gained = bits & ~f.bits;
    f.bits = bits;
    // At once, not at the next pass: each change is one report, in order.
    Module._tarv_finger(id, f.remote.chan, bits);
    if (gained && navigator.vibrate) navigator.vibrate(12);
    light(f.remote);
  }
  function lift(id) {
    const f = fingers.get(id);
    if (!f) return;
    fingers.delete(id);
    Module._tarv_lift(id);
    light(f.remote);
  }
  for (const remote of remotes) {
    for (const half of [remote.left, remote.right]) {
      half.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        if (!ready || fingers.has(e.pointerId)) return;
        half.setPointerCapture(e.pointerId);
        fingers.set(e.pointerId, { remote, onPad: remote.dpad.contains(e.target), bits: 0 });
        press(e.pointerId, e);
      });
      half.addEventListener('pointermove', (e) => { if (fingers.has(e.pointerId)) press(e.pointerId, e); });
      for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
        half.addEventListener(type, (e) => lift(e.pointerId));
      // A screen reader's or a keyboard's activation: one tap.
      half.addEventListener('click', (e) => {
        const b = e.target.closest('button[data-bits]');
        if (!ready || e.detail !== 0 || !b) return;
        Module._tarv_finger(-1 - remote.chan, remote.chan, Number(b.dataset.bits));
        Module._tarv_lift(-1 - remote.chan);
      });
      half.addEventListener('contextmenu', (e) => e.preventDefault());
    }
  }
  $('two').addEventListener('click', (e) => {
    e.currentTarget.blur();
    const r2 = remotes[1];
    if (!r2) return;
    r2.on = !r2.on;
    // Its pad appearing connects Wii Remote 2, as its first key does.
    if (r2.on && ready) Module._tarv_touch_shown(1);
    if (!r2.on) for (const [id, f] of fingers) if (f.remote === r2) lift(id);
    layout();
  });

  function place(el, x, y, w, h, flipped) {
    const room = Math.min(w, h * 0.78);
    Object.assign(el.style, { left: x + 'px', top: y + 'px', width: w + 'px', height: h + 'px',
      fontSize: Math.max(10, Math.min(w, h) / 9) + 'px' });
    el.style.setProperty('--pad', room * 0.85 + 'px');
    el.style.setProperty('--a', room * 0.42 + 'px');
    el.style.setProperty('--b', room * 0.32 + 'px');
    el.classList.toggle('flip', flipped);
  }

  // The safe area's insets, in CSS px: top, right, bottom, left.
  function insets() {
    const cs = getComputedStyle($('insets'));
    return [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft].map((v) => parseFloat(v) || 0);
  }

  // Where the remotes go, and what is left for the picture: below it in
  // portrait, the second remote above it turned for a player across the
  // tablet; at its sides in landscape, one remote's halves on either side,
  // or one remote on each side for two players.
  function placeRemotes() {
    const [T, R, B, L] = insets();
    // Everything is laid out in the safe area; the rest of the screen is black.
    const W = innerWidth - L - R, H = innerHeight - T - B;
    if (!touch) return [L, T, W, H];
    const at = (el, x, y, w, h, flipped) => place(el, L + x, T + y, w, h, flipped);
    const [r1, r2] = remotes;
    for (const r of remotes) for (const half of [r.left, r.right]) half.classList.toggle('on', r.on);
    r2.flipped = false;
    if (H >= W) {
      const band = Math.min(H * 0.36, W * 0.6);
      at(r1.left, 0, H - band, W / 2, band, false);
      at(r1.right, W / 2, H - band, W / 2, band, false);
      if (!r2.on) return [L, T, W, H - band];
      // Below the page's buttons.
      const top = 40;
      r2.flipped = true;
      at(r2.left, W / 2, top, W / 2, band, true);
      at(r2.right, 0, top, W / 2, band, true);
      return [L, T + top + band, W, H - 2 * band - top];
    }
    const side = Math.min(W * 0.24, H * 0.62), top = 40;
    if (!r2.on) {
      at(r1.left, 0, top, side, H - top, false);
      at(r1.right, W - side, top, side, H - top, false);
    } else {
      const half = (H - top) / 2;
      at(r1.left, 0, top, side, half, false);
      at(r1.right, 0, top + half, side, half, false);
      at(r2.left, W - side, top, side, half, false);
      at(r2.right, W - side, top + half, side, half, false);
    }
    return [L + side, T, W - 2 * side, H];
  }

  // The picture: the desktop window's rule, from the game's own code, in
  // the room the remotes leave.
  function layout() {
    if (!ready) return;
    const [x, y, w, h] = placeRemotes();
    const v = new Float64Array(Module.HEAPU8.buffer, Module._tarv_layout(w, h), 8);
    const pic = $('picture').style, scr = canvas.style;
    pic.left = (x + v[0]) + 'px'; pic.top = (y + v[1]) + 'px'; pic.width = v[2] + 'px'; pic.height = v[3] + 'px';
    scr.left = (v[4] - v[0]) + 'px'; scr.top = (v[5] - v[1]) + 'px';
    scr.width = v[6] + 'px'; scr.height = v[7] + 'px';
    $('notices').style.fontSize = Math.max(10, v[2] / 640 * 15) + 'px';
    clearBar();
    sizeHelp();
  }

  // The notices keep clear of the buttons at the top right: where the bar
  // lies over the picture's band, the band narrows on both sides by as
  // much, and long lines wrap within it.
  function clearBar() {
    const notices = $('notices').style;
    notices.left = notices.right = '0px';
    const bar = $('bar').getBoundingClientRect(), pic = $('picture').getBoundingClientRect();
    if (!bar.width || bar.bottom <= pic.top || bar.left >= pic.right) return;
    const inset = Math.min(pic.right - bar.left + 6, pic.width * 0.45);
    notices.left = notices.right = inset + 'px';
  }
  addEventListener('resize', layout);

  // The console's overlay (front/overlay.h), drawn by the page: one line
  // each, "KIND TEXT".
  function overlay(text) {
    const lines = text.split('\n').filter((l) => l.length > 0);
    const notices = $('notices');
    notices.replaceChildren(...lines.filter((l) => l[0] !== '?').map((l) => {
      const d = document.createElement('div');
      d.textContent = l.slice(2);
      if (l[0] === 'H') d.className = 'hint';
      return d;
    }));
    const help = lines.filter((l) => l[0] === '?').map((l) => l.slice(2));
    $('help-panel').textContent = help.join('\n');
    $('help-panel').classList.toggle('on', help.length > 0);
    sizeHelp();
  }
  // The help's lines whole, as large as the page lets them be.
  function sizeHelp() {
    const panel = $('help-panel');
    if (!panel.classList.contains('on')) return;
    const rows = panel.textContent.split('\n').length;
    const cols = Math.max(...panel.textContent.split('\n').map((l) => l.length));
    panel.style.fontSize = Math.max(6, Math.min(15, (innerWidth - 40) / (cols * 0.61),
      (innerHeight - 40) / (rows * 1.15 + 1.6))) + 'px';
  }

  // The site kept for offline play (sw.js), asked for once the game shows
  // its first picture, so that it never slows that picture down.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn(`tarv: no offline play (${e.message})`));
  }

  // The help names the letter keys as this keyboard prints them, where the
  // browser tells.
  function keyLabels() {
    if (!navigator.keyboard || !navigator.keyboard.getLayoutMap) return;
    navigator.keyboard.getLayoutMap().then((map) => {
      const bytes = new TextEncoder().encode([...map].map(([code, label]) => `${code} ${label}`).join('\n') + '\0');
      const at = Module._malloc(bytes.length);
      Module.HEAPU8.set(bytes, at);
      Module._tarv_key_labels(at);
      Module._free(at);
    }, () => {});
  }

  // The help opens by itself once, on the first start.
  function firstStart() {
    try {
      if (localStorage.getItem('tarv-help-shown')) return false;
      localStorage.setItem('tarv-help-shown', '1');
    } catch (e) { /* no storage: shown each time */ }
    return true;
  }

  // Sound: an AudioWorklet runs the module player; it starts on the first
  // key or click, as browsers require.
  // Muting is remembered in the page's storage; mute=1 (or mute=0) says
  // so for this visit.
  const storedMute = () => { try { return localStorage.getItem('tarv-muted') === '1'; } catch (e) { return false; } };
  let muted = params.has('mute') ? flag('mute') : storedMute();
  let audio = null;
  // The sound's engine is fetched once the first picture is up (or at a
  // first key before it), never in the way of that picture.
  let engine = null;
  const soundEngine = () => engine || (engine = fetch('tarv-sound.wasm').then((r) => r.arrayBuffer()));
  function startAudio() {
    if (muted || error) return;
    // A key that grants no activation (Shift alone) leaves it suspended.
    if (audio) {
      if (audio.ctx.state === 'suspended') audio.ctx.resume();
      return;
    }
    const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    audio = { ctx, node: null, gain: ctx.createGain() };
    audio.gain.connect(ctx.destination);
    Promise.all([ctx.audioWorklet.addModule('sound.js'), soundEngine()]).then(([, wasm]) => {
      audio.node = new AudioWorkletNode(ctx, 'tarv-sound', {
        numberOfInputs: 0, outputChannelCount: [2], processorOptions: { wasm },
      });
      audio.node.connect(audio.gain);
    });
  }
  function sound(at, size, trusted, playing, pal) {
    if (!audio || !audio.node) return;
    const bytes = at && size ? Module.HEAPU8.slice(at, at + size) : null;
    audio.node.port.postMessage({ bytes, trusted: !!trusted, playing: !!playing, pal: !!pal });
  }
  function showMute() { $('mute').textContent = muted ? 'Sound' : 'Mute'; }
  showMute();
  $('mute').addEventListener('click', (e) => {
    muted = !muted;
    showMute();
    try { localStorage.setItem('tarv-muted', muted ? '1' : '0'); } catch (err) { /* no storage: this visit only */ }
    if (audio) audio.gain.gain.value = muted ? 0 : 1;
    else startAudio();
    e.currentTarget.blur();
  });
  addEventListener('keydown', startAudio, true);
  addEventListener('pointerdown', startAudio, true);

  $('full').addEventListener('click', (e) => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
    e.currentTarget.blur();
  });

  // The session so far, saved as a file named by the local date and time.
  $('save').addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (!ready) return;
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([window.tarv.replay()], { type: 'text/plain' }));
    a.download = `tarv-replay-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-` +
      `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}.txt`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  });

  $('help').addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (ready) Module._tarv_help();
  });

  // What the program asks of the page (console/web/web.cpp).
  const page = {
    // video 0: the script's own rate if it is a recording, else 60.
    video: 0, stop: -1, runAhead: 1, syncTest: 0, inputName: '', inputBytes: null, touch,
    online: null,  // {link, seat, password} when opened at a host's link
    refuse,
    firstStart,
    overlay,
    show(at, pass) {
      // Memory that grew has a new buffer: the old view is empty.
      if (!image || image.data.buffer !== Module.HEAPU8.buffer) {
        image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, at, W * H * 4), W, H);
      }
      context.putImageData(image, 0, 0);
      shownAt = performance.now();
      // The first picture of the game, from navigation on. What the page
      // still has to do waits until it is on the screen: the bar of buttons
      // (its text is the page's first, and lays out fonts), the names of
      // the keyboard's keys, the sound's engine and the offline copy.
      if (firstFrame === null) {
        firstFrame = performance.now();
        requestAnimationFrame(() => setTimeout(() => {
          document.body.classList.add('up');
          clearBar();
          keyLabels();
          soundEngine();
          keepOffline();
        }));
      }
    },
    sound,
    openChannel(link) {
      window.tarvChannel.open(link).catch((e) => said(`tarv: the channel to the host: ${e.message}`));
    },
    halted(byGame) {
      if (!byGame && online) return offerAgain();
      if (!byGame) return;
      ended = true;
      say('The game has ended. Reload the page to play again.', 'note');
    },
  };

  // Online: the link, the seat chosen and the last line the program said
  // (on stderr, as the desktop's), the one to show when the run ends.
  const link = /^#v=/.test(location.hash) ? location.hash.slice(1) : null;
  let online = null;
  let lastSaid = '';
  function said(t) {
    if (/^tarv: /.test(t)) lastSaid = t.slice(6);
    console.warn(t);
  }
  // The run is over (a refusal, a wrong password, no answer, the host gone):
  // its last word, and Join and Watch again. A page runs the game once, so
  // trying again is the same link opened anew, the choice made there.
  function offerAgain() {
    keepSeat();
    window.tarvChannel.close();
    const form = $('online');
    $('online-failure').textContent = shown(lastSaid || 'the match has ended');
    $('online-title').textContent = 'Try again?';
    form.classList.add('on');
    form.onsubmit = (e) => { e.preventDefault(); again('join'); };
    $('watch').onclick = () => again('watch');
  }
  // The seat's ticket the host gave, kept in the page's storage: a player
  // whose page dropped out opens the link again and takes the seat back.
  function keepSeat() {
    if (!ready) return;
    const [key, hex] = text(Module._tarv_seat_ticket()).split('\t');
    try { if (hex) localStorage.setItem('tarv-seat:' + key, hex); } catch (e) { /* no storage */ }
  }
  addEventListener('pagehide', () => { if (online) keepSeat(); });
  function again(seat) {
    sessionStorage.setItem('tarv-seat', seat);
    sessionStorage.setItem('tarv-password', $('password').value);
    location.reload();
  }
  function offerOnline() {
    const form = $('online');
    const fields = new URLSearchParams(link);
    if (fields.get('pw') === '1') form.classList.add('password');
    const go = (seat) => {
      form.classList.remove('on');
      online = { link, seat, password: $('password').value };
      $('password').value = '';
      page.online = online;
      start();
    };
    // Back from "Try again": the choice made there.
    const seat = sessionStorage.getItem('tarv-seat');
    if (seat) {
      $('password').value = sessionStorage.getItem('tarv-password') || '';
      sessionStorage.removeItem('tarv-seat');
      sessionStorage.removeItem('tarv-password');
      return go(seat);
    }
    form.classList.add('on');
    form.onsubmit = (e) => { e.preventDefault(); go('join'); };
    $('watch').onclick = () => go('watch');
    $(fields.get('pw') === '1' ? 'password' : 'join').focus();
  }

  // The game's code is loading already (boot.js); it starts now.
  function start() {
    window.tarvBoot.start({
      tarvPage: page,
      tarvChannel: window.tarvChannel,
      tarvSaid: said,
      onRuntimeInitialized() {
        ready = true;
        layout();
        if (touch && remotes[1].on) Module._tarv_touch_shown(1);
        performance.mark('tarv-runtime');
      },
    }, refuse);
  }

  if (paramFault) return refuse(paramFault);
  const video = params.get('video');
  if (video !== null) {
    if (video !== '50' && video !== '60') return refuse(`video: must be 50 or 60, not '${shown(video)}'`);
    page.video = Number(video);
  }
  const stop = params.get('stop');
  if (stop !== null) {
    if (!/^[0-9]{1,15}$/.test(stop)) return refuse(`stop: must be a pass number, not '${shown(stop)}'`);
    page.stop = Number(stop);
  }
  const runAhead = params.get('run-ahead');
  if (runAhead !== null) {
    if (!/^[0-2]$/.test(runAhead)) return refuse(`run-ahead: must be 0, 1 or 2, not '${shown(runAhead)}'`);
    page.runAhead = Number(runAhead);
  }
  const syncTest = params.get('sync-test');
  if (syncTest !== null) {
    if (!/^[0-9]{1,3}$/.test(syncTest) || Number(syncTest) < 1 || Number(syncTest) > 600) {
      return refuse(`sync-test: must be a number of passes from 1 to 600, not '${shown(syncTest)}'`);
    }
    // Both would go back: the sync test plays the real passes alone.
    if (runAhead !== null && runAhead !== '0') return refuse('sync-test: cannot go with run-ahead; use run-ahead=0');
    page.syncTest = Number(syncTest);
    page.runAhead = 0;
  }
  const input = params.get('input');
  const begin = link === null ? start : offerOnline;
  if (input === null) return begin();
  // Only a file of the page's own site: a script from elsewhere (another
  // site, a data: or blob: URL that a link can carry) would play what the
  // player never chose to load.
  let where = null;
  try { where = new URL(input, location.href); } catch (e) { /* refused below */ }
  if (!where || !['http:', 'https:'].includes(where.protocol) || where.origin !== location.origin) {
    return refuse(`input: '${shown(input)}' is not a file of this site (give its path, such as start.txt)`);
  }
  page.inputName = input;
  // A redirect to another site is refused as well (mode).
  fetch(where, { cache: 'no-store', mode: 'same-origin' })
    .then((r) => {
      if (!r.ok) throw new Error(`HTTP ${r.status}`);
      return r.arrayBuffer();
    })
    .then((bytes) => { page.inputBytes = new Uint8Array(bytes); begin(); },
          (e) => refuse(`input: cannot read '${shown(input)}' (${shown(e.message)})`));
})();
