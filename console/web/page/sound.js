// The sound worklet: the module player engine (tarv-sound.wasm) mixing on
// the audio thread, so that a busy page never makes it stutter. The page
// sends the player record's state whenever the game's calls change it.
'use strict';

class TarvSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const module = new WebAssembly.Module(options.processorOptions.wasm);
    this.engine = new WebAssembly.Instance(module, {}).exports;
    if (this.engine._initialize) this.engine._initialize();
    this.port.onmessage = (e) => this.take(e.data);
  }

  take({ bytes, trusted, playing, pal }) {
    const e = this.engine;
    let size = 0;
    if (bytes && bytes.length <= e.module_room()) {
      new Uint8Array(e.memory.buffer, e.module_bytes(), bytes.length).set(bytes);
      size = bytes.length;
    }
    e.set_state(size, trusted ? 1 : 0, playing ? 1 : 0, pal ? 1 : 0);
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const n = left.length;
    if (this.engine.render(n)) {
      const s = new Int16Array(this.engine.memory.buffer, this.engine.samples(), 2 * n);
      for (let i = 0; i < n; i++) {
        left[i] = s[2 * i] / 32768;
        right[i] = s[2 * i + 1] / 32768;
      }
    }
    return true;
  }
}

registerProcessor('tarv-sound', TarvSound);
