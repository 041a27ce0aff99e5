// The sound worklet's engine (tarv-sound.wasm) against the headless program's
// sound: the same effect, started by the same call, gives the same samples.
//   node sound_engine_test.js SITE TARV WORK
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const [, , site, tarv, work] = process.argv;
const TOP = path.resolve(__dirname, '..', '..');
fs.mkdirSync(work, { recursive: true });

function wavSamples(file) {
  const b = fs.readFileSync(file);
  let at = 12;
  while (at < b.length) {
    const id = b.toString('latin1', at, at + 4), len = b.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + len));
    at += 8 + len + (len & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

let failed = 0;
function check(name, fn) {
  try {
    fn();
    console.log(`ok ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok ${name}\n${e.message}`);
  }
}

const wasm = fs.readFileSync(path.join(site, 'tarv-sound.wasm'));
const engine = new WebAssembly.Module(wasm);

check('the engine needs nothing from its host', () => {
  assert.deepEqual(WebAssembly.Module.imports(engine), []);
});

// Into a match against the computer: the wall bounce starts at pass 120 and
// nothing else sounds until pass 276 (the headless events log).
const script = path.join(work, 'match.txt');
fs.writeFileSync(script, '10 1 A\n11 1 -\n20 1 A\n21 1 -\n');
for (const hz of [60, 50]) {
  check(`the wall bounce at ${hz} Hz, sample for sample`, () => {
    const wav = path.join(work, `match-${hz}.wav`);
    const r = spawnSync(tarv, ['--headless', '--video', String(hz), '--input', script, '--passes', '200',
      '--audio', wav], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const block = 48000 / hz;
    const want = wavSamples(wav).subarray(2 * 120 * block, 2 * 200 * block);

    const e = new WebAssembly.Instance(engine, {}).exports;
    if (e._initialize) e._initialize();
    const bytes = fs.readFileSync(path.join(TOP, 'data', 'bounce.mod'));
    new Uint8Array(e.memory.buffer, e.module_bytes(), bytes.length).set(bytes);
    e.set_state(bytes.length, 1, 1, hz === 50 ? 1 : 0);
    // The worklet's blocks: 128 frames at a time.
    const got = new Int16Array(want.length);
    for (let f = 0; f < want.length / 2; f += 128) {
      const n = Math.min(128, want.length / 2 - f);
      if (e.render(n)) got.set(new Int16Array(e.memory.buffer, e.samples(), 2 * n), 2 * f);
    }
    const i = got.findIndex((v, k) => v !== want[k]);
    assert.equal(i, -1, `first difference at sample ${i}: ${got[i]} against ${want[i]}`);
    assert.ok(want.some((v) => v !== 0), 'the reference is not silence');
  });
}

console.log(`sound engine: ${3 - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
