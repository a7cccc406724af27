// The WebAssembly checker's figures, for scripts/bench.sh (a benchmark, not
// a test: it prints, it judges nothing):
// - the command line module's own work on each kind of input against the
//   native zbcheck's, in alternating pairs, medians; the module compiled
//   once, as an editor holds it (its start is Node's and is left out);
// - the language server module as the web extension runs it (lsp-host.js):
//   the time from a keystroke's change to its findings on a 1 MB script;
// - each module's size, and compressed (gzip -9, and brotli as a web server
//   sends it).
//   node wasm_bench.js ZBCHECK_NATIVE WASM_DIR SOURCE_DIR INPUTS_DIR ROUNDS KIND...
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
process.removeAllListeners('warning');  // Node's "WASI is experimental"
const { WASI } = require('node:wasi');

const [native, wasmDir, source, inputs, roundsText, ...kinds] = process.argv.slice(2)
  .map((a, i) => (i < 4 ? path.resolve(a) : a));
const rounds = Number(roundsText);
const compiled = new WebAssembly.Module(fs.readFileSync(path.join(wasmDir, 'zbcheck.wasm')));
const host = require(path.join(source, 'checker/wasm/lsp-host.js'));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(x < 10 ? 2 : 0);
const row = (cells, widths) => cells.map((c, i) => (i ? String(c).padStart(widths[i]) : String(c).padEnd(widths[i])))
  .join(' ');
const widths = [12, 11, 11, 7, 10];

function nativeRun(file) {
  const start = process.hrtime.bigint();
  const r = spawnSync(native, ['--format=gcc', file], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status === null || r.status > 1) throw new Error(`${native} failed on ${file}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function moduleRun(file) {
  const out = fs.openSync('/dev/null', 'w');
  const wasi = new WASI({
    version: 'preview1', args: ['zbcheck', '--format=gcc', file], returnOnExit: true,
    env: { PWD: process.cwd() }, preopens: { '/': '/' }, stdout: out,
  });
  const start = process.hrtime.bigint();
  const status = wasi.start(new WebAssembly.Instance(compiled, /** @type {WebAssembly.Imports} */ (wasi.getImportObject())));
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  fs.closeSync(out);
  if (status > 1) throw new Error(`zbcheck.wasm failed on ${file}`);
  return took;
}

console.log(`zbcheck as WebAssembly (Node ${process.versions.node}), medians of ${rounds} pairs`);
console.log(`  ${row(['kind', 'native ms', 'module ms', 'ratio', 'goal'], widths)}`);
for (const kind of kinds) {
  const file = path.join(inputs, `${kind}.zb`);
  const a = [];
  const b = [];
  for (let i = 0; i < rounds; i += 1) {
    a.push(nativeRun(file));
    b.push(moduleRun(file));
  }
  const ratio = median(b) / median(a);
  console.log(`  ${row([kind, ms(median(a)), ms(median(b)), `${ratio.toFixed(2)}x`, '<= 1.5x'], widths)}`);
}

// A keystroke on a 1 MB script: an edit of one character in its middle,
// each in turn typed and taken back, to the findings' notification.
const script = fs.readFileSync(path.join(source, 'examples/hello.zb'), 'latin1');
let text = '';
while (text.length < 1000000) text += `${script}// note ${text.length}: the window says hello to the user\r\n`;
const server = host.start(new WebAssembly.Module(fs.readFileSync(path.join(wasmDir, 'zbcheck-lsp.wasm'))));
const uri = 'untitled:bench.zb';
server.take({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
server.take({ jsonrpc: '2.0', method: 'textDocument/didOpen',
  params: { textDocument: { uri, languageId: 'zembra', version: 1, text } } });
const line = Math.floor(text.split('\n').length / 2);
const times = [];
for (let i = 0; i < 60; i += 1) {
  const at = { line, character: 2 };
  const range = i % 2 ? { start: at, end: { line, character: 3 } } : { start: at, end: at };
  const start = process.hrtime.bigint();
  const replies = server.take({ jsonrpc: '2.0', method: 'textDocument/didChange',
    params: { textDocument: { uri, version: i + 2 }, contentChanges: [{ range, text: i % 2 ? '' : 'x' }] } });
  const published = replies.map((r) => JSON.parse(r)).find((m) => m.method === 'textDocument/publishDiagnostics');
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (!published) throw new Error('no findings after a keystroke');
}
const typed = times.slice(10);  // after the first edits, as an editor held open runs
console.log(`  a keystroke to its findings on a ${(text.length / 1e6).toFixed(1)} MB script (lsp-host.js): ` +
  `median ${ms(median(typed))} ms, slowest ${ms(Math.max(...typed))} ms; goal <= 16 ms`);

for (const name of ['zbcheck.wasm', 'zbcheck-lsp.wasm']) {
  const bytes = fs.readFileSync(path.join(wasmDir, name));
  const gzip = zlib.gzipSync(bytes, { level: 9 }).length;
  const brotli = zlib.brotliCompressSync(bytes, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 },
  }).length;
  const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
  console.log(`  ${name}: ${kb(bytes.length)}, gzip -9 ${kb(gzip)}, brotli ${kb(brotli)}; goal <= 150 KB compressed`);
}
