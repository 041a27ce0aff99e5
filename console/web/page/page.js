// The page around the game: reads the URL, sizes the picture, plays the
// sound, and offers window.tarv to players' tools and to the tests.
//
// URL parameters: video=50|60, mute=1, input=URL (a button script that drives
// the remotes from pass 0; a recording plays at its own video rate unless
// video= is given), stop=N (halt once pass N has waited for its
// vertical blank).
'use strict';

(function () {
  // The game's code downloads and compiles from the first thing the page
  // does, and goes on compiling as its bytes arrive, while the page and
  // tarv.js are still being read. A server that does not call it
  // application/wasm still serves the bytes: they are then compiled once
  // all are in.
  const game = fetch('tarv.wasm').then((r) => {
    if (!r.ok) throw new Error(`tarv.wasm: HTTP ${r.status}`);
    return WebAssembly.compileStreaming(r.clone())
      .catch(() => r.arrayBuffer().then((bytes) => WebAssembly.compile(bytes)));
  });
  // A page refused before the game starts has no use for it.
  game.catch(() => {});

  const W = 640, H = 480;
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const message = $('message');
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });

  let ready = false;
  let image = null;
  let firstFrame = null;
  let error = null;
  let ended = false;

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
    // The frame on show, 640 x 480 x 3 bytes of RGB, row by row.
    frame() {
      const rgb = new Uint8Array(W * H * 3);
      if (!ready) return rgb;
      const rgba = Module.HEAPU8.subarray(Module._tarv_shown(), Module._tarv_shown() + W * H * 4);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
      }
      return rgb;
    },
    // The events log so far, in the format of the headless --events file.
    events() { return ready ? text(Module._tarv_events()) : ''; },
    // The session so far as a replay script, in the --input format.
    replay() { return ready ? text(Module._tarv_replay()) : ''; },
  };

  function text(at) {
    const heap = Module.HEAPU8;
    let end = at;
    while (heap[end] !== 0) end++;
    return new TextDecoder().decode(heap.subarray(at, end));
  }

  // The picture: the desktop window's rule, from the game's own code.
  function layout() {
    if (!ready) return;
    const v = new Float64Array(Module.HEAPU8.buffer, Module._tarv_layout(innerWidth, innerHeight), 8);
    const pic = $('picture').style, scr = canvas.style;
    pic.left = v[0] + 'px'; pic.top = v[1] + 'px'; pic.width = v[2] + 'px'; pic.height = v[3] + 'px';
    scr.left = (v[4] - v[0]) + 'px'; scr.top = (v[5] - v[1]) + 'px';
    scr.width = v[6] + 'px'; scr.height = v[7] + 'px';
    // The controls go under the picture when the page has room there.
    const controls = $('controls').style, bottom = v[1] + v[3];
    const room = innerHeight - bottom >= $('controls').offsetHeight + 16;
    controls.top = room ? (bottom + 8) + 'px' : 'auto';
    controls.bottom = room ? 'auto' : '12px';
  }
  addEventListener('resize', layout);

  // Sound: an AudioWorklet runs the module player; it starts on the first
  // key or click, as browsers require.
  let muted = params.get('mute') === '1';
  let audio = null;
  const engine = fetch('tarv-sound.wasm').then((r) => r.arrayBuffer());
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
    Promise.all([ctx.audioWorklet.addModule('sound.js'), engine]).then(([, wasm]) => {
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

  // The controls, shown for a while at the start and on demand.
  let hideControls = 0;
  function showControls() {
    $('controls').classList.remove('gone');
    clearTimeout(hideControls);
    hideControls = setTimeout(() => $('controls').classList.add('gone'), 8000);
  }
  $('help').addEventListener('click', (e) => { showControls(); e.currentTarget.blur(); });
  showControls();

  // What the program asks of the page (console/web/web.cpp).
  const page = {
    // video 0: the script's own rate if it is a recording, else 60.
    video: 0, stop: -1, inputName: '', inputText: null,
    refuse,
    show(at, pass) {
      if (!image) image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, at, W * H * 4), W, H);
      context.putImageData(image, 0, 0);
      // The first picture of the game, from navigation on.
      if (firstFrame === null) firstFrame = performance.now();
    },
    sound,
    halted(byGame) {
      if (!byGame) return;
      ended = true;
      say('The game has ended. Reload the page to play again.', 'note');
    },
  };

  function start() {
    window.Module = {
      tarvPage: page,
      instantiateWasm(imports, receive) {
        game.then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
          .catch((e) => refuse(`cannot load the game (${e.message})`));
        return {};
      },
      onRuntimeInitialized() { ready = true; layout(); performance.mark('tarv-runtime'); },
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
    };
    const script = document.createElement('script');
    script.src = 'tarv.js';
    document.body.appendChild(script);
  }

  const video = params.get('video');
  if (video !== null) {
    if (video !== '50' && video !== '60') return refuse(`video: must be 50 or 60, not '${video}'`);
    page.video = Number(video);
  }
  const stop = params.get('stop');
  if (stop !== null) {
    if (!/^[0-9]{1,15}$/.test(stop)) return refuse(`stop: must be a pass number, not '${stop}'`);
    page.stop = Number(stop);
  }
  const input = params.get('input');
  if (input === null) return start();
  page.inputName = input;
  fetch(new URL(input, location.href), { cache: 'no-store' })
    .then((r) => {
      if (!r.ok) throw new Error(`HTTP ${r.status}`);
      return r.text();
    })
    .then((text) => { page.inputText = text; start(); },
          (e) => refuse(`input: cannot read '${input}' (${e.message})`));
})();
