// The game's code, started before anything else on the page: the
// WebAssembly compiles as its bytes arrive, and tarv.js (loaded from the
// head, async) is read and set up meanwhile, while the page is still being
// parsed. Only the game itself waits: until the page around it (page.js, at
// the end of the body) has read its address, fetched an input= script and
// said what the page is, with tarvBoot.start().
'use strict';

(function () {
  // Handed the fetch itself, the compiler takes the bytes as they come
  // without waiting for the page's script to see the response. Refused (a
  // server that does not call it application/wasm, or an error), the file
  // is asked for again and compiled once all is in, or its error told.
  const game = WebAssembly.compileStreaming(fetch('tarv.wasm')).catch(() => fetch('tarv.wasm').then((r) => {
    if (!r.ok) throw new Error(`tarv.wasm: HTTP ${r.status}`);
    return r.arrayBuffer();
  }).then((bytes) => WebAssembly.compile(bytes)));
  // A page refused before the game starts has no use for it.
  game.catch(() => {});

  let refuse = null;
  let failure = null;
  function fail(text) {
    if (refuse) refuse(text);
    else failure = text;
  }

  let started = false;
  let held = false;
  window.Module = {
    // The runtime comes up once the page has started it: main runs after.
    preRun: [() => {
      if (started) return;
      held = true;
      addRunDependency('tarv-page');
    }],
    instantiateWasm(imports, receive) {
      game.then((module) => WebAssembly.instantiate(module, imports)
        .then((instance) => receive(instance, module)))
        .catch((e) => fail(`cannot load the game (${e.message})`));
      return {};
    },
    print: (t) => console.log(t),
    // The program's messages; online, the page keeps the last one to show
    // (page.js sets tarvSaid: the runtime takes printErr as it loads).
    printErr: (t) => (window.Module.tarvSaid || console.warn)(t),
  };

  window.tarvBoot = {
    // index.html: tarv.js did not load.
    missing() {
      fail('cannot load the game (tarv.js did not load)');
    },
    // page.js: what the program may ask of the page (Module.tarvPage) and
    // the runtime's callbacks, and how to tell the player the game cannot
    // load. Once only.
    start(fields, refuseWith) {
      if (started) return;
      started = true;
      refuse = refuseWith;
      if (failure !== null) refuse(failure);
      Object.assign(window.Module, fields);
      if (held) removeRunDependency('tarv-page');
    },
  };
})();
