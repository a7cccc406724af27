// zbcheck-lsp.wasm, the language server as a reactor, against the native
// zbcheck --lsp, byte for byte: every reply to the same messages. On an
// exchange recorded from Neovim (its files on disk), on the fuzzer's seeds
// that are well framed, and on a session at the server's bounds (a message
// over 16 MiB, a 65th document, more than 64 MiB held). Each is run twice:
// the module under Node's WASI with the files it names readable, against
// the native server beside checks.md; and the module through lsp-host.js,
// the host with no file system that the extension and the page use,
// against a native server that has no checks.md and no file to read.
//   node lsp_same.js ZBCHECK_NATIVE ZBCHECK_LSP_WASM SOURCE_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
process.removeAllListeners('warning');  // Node's "WASI is experimental"
const { WASI } = require('node:wasi');

const [native, wasm, source] = process.argv.slice(2).map((p) => path.resolve(p));
const host = require(path.join(source, 'checker/wasm/lsp-host.js'));
const compiled = new WebAssembly.Module(fs.readFileSync(wasm));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zbcheck-wasm-lsp-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// The same program alone in a folder: no checks.md beside it, so no link.
const alone = path.join(work, 'alone', 'zbcheck');
fs.mkdirSync(path.dirname(alone));
fs.copyFileSync(native, alone);
fs.chmodSync(alone, 0o755);

const frame = (body) => Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);

// A stream's bodies, or null when its framing is not "Content-Length: N"
// and one empty line (the module takes bodies; framing is its host's).
function unframe(data) {
  const bodies = [];
  let at = 0;
  while (at < data.length) {
    const m = /^Content-Length: (\d+)\r\n\r\n/.exec(data.subarray(at, at + 64).toString('latin1'));
    if (!m || at + m[0].length + Number(m[1]) > data.length) return null;
    at += m[0].length;
    bodies.push(data.subarray(at, at + Number(m[1])));
    at += Number(m[1]);
  }
  return bodies;
}

/** @returns {Buffer} */
function runNative(/** @type {string} */ program, /** @type {Buffer[]} */ bodies) {
  const r = spawnSync(program, ['--lsp'], { input: Buffer.concat(bodies.map(frame)), maxBuffer: 1 << 30 });
  return r.stdout;
}

function runWasi(bodies) {
  const wasi = new WASI({
    version: 'preview1', args: ['zbcheck-lsp'], returnOnExit: true,
    env: { ZBCHECK_FOLDER: path.dirname(native) }, preopens: { '/': '/' },
  });
  const instance = new WebAssembly.Instance(compiled, /** @type {WebAssembly.Imports} */ (wasi.getImportObject()));
  wasi.initialize(instance);
  const e = /** @type {any} */ (instance.exports);
  const out = [];
  for (const body of bodies) {
    if (e.zb_lsp_status() >= 0) break;
    const at = e.zb_lsp_buffer(body.length);
    if (at !== 0) new Uint8Array(e.memory.buffer, at, body.length).set(body);
    const n = e.zb_lsp_take(body.length);
    out.push(Buffer.from(new Uint8Array(e.memory.buffer, e.zb_lsp_replies(), n)));
  }
  return Buffer.concat(out);
}

function runHost(bodies) {
  const server = host.start(compiled);
  const out = [];
  for (const body of bodies) {
    if (server.status >= 0) break;
    const at = server.exports.zb_lsp_buffer(body.length);
    if (at !== 0) new Uint8Array(server.exports.memory.buffer, at, body.length).set(body);
    out.push(Buffer.from(server.takeRaw(body.length)));
  }
  return Buffer.concat(out);
}

/** @type {{ name: string, bodies: Buffer[], hostBodies?: Buffer[] }[]} */
const sessions = [];
// The recorded exchange (two sessions, each to its exit), its files in a
// folder of this run.
const files = path.join(work, 'files');
fs.mkdirSync(files);
for (const name of fs.readdirSync(path.join(source, 'tests/lsp/fixtures'))) {
  fs.copyFileSync(path.join(source, 'tests/lsp/fixtures', name), path.join(files, name));
}
// lsp-host.js reads no file: its run names a folder that is not there.
const recorded = fs.readFileSync(path.join(source, 'tests/wasm/neovim-session.jsonl'), 'utf8')
  .split('\n').filter(Boolean);
const placed = (folder) => recorded.map((line) => Buffer.from(line.replace(/@FILES@/g, folder.replace(/\//g, '\\/'))));
const [onDisk, nowhere] = [placed(files), placed(path.join(work, 'none'))];
let start = 0;
recorded.forEach((body, i) => {
  if (!/"method":"exit"/.test(body)) return;
  sessions.push({ name: `Neovim session ${sessions.length + 1}`, bodies: onDisk.slice(start, i + 1),
    hostBodies: nowhere.slice(start, i + 1) });
  start = i + 1;
});
let skipped = 0;
for (const name of fs.readdirSync(path.join(source, 'tests/fuzz/lsp-corpus')).sort()) {
  // The first byte chooses the fuzzer's read sizes; the stream follows.
  const bodies = unframe(fs.readFileSync(path.join(source, 'tests/fuzz/lsp-corpus', name)).subarray(1));
  if (bodies) sessions.push({ name: `seed ${name}`, bodies });
  else skipped += 1;
}

// The bounds.
const message = (m) => Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...m }));
const open = (uri, text) => message({
  method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'zembra', version: 1, text } },
});
const bounds = [message({ id: 1, method: 'initialize', params: { capabilities: {} } }),
  message({ method: 'initialized', params: {} })];
bounds.push(Buffer.alloc((16 << 20) + 1, 0x20));
for (let i = 0; i < 65; i += 1) bounds.push(open(`untitled:${i}`, `func windw.new Title = "${i}"\n`));
for (let i = 0; i < 64; i += 1) {
  bounds.push(message({ method: 'textDocument/didClose', params: { textDocument: { uri: `untitled:${i}` } } }));
}
const big = 'x\n'.repeat(7 << 19);  // 7 MiB of short lines, in a message of 10.5 MiB
for (let i = 0; i < 10; i += 1) bounds.push(open(`untitled:big${i}`, big));
bounds.push(message({ id: 2, method: 'textDocument/hover',
  params: { textDocument: { uri: 'untitled:big0' }, position: { line: 0, character: 0 } } }));
bounds.push(message({ id: 3, method: 'shutdown' }), message({ method: 'exit' }));
sessions.push({ name: 'the bounds', bodies: bounds });

let failures = 0;
let bytes = 0;
for (const s of sessions) {
  /** @type {[string, Buffer, Buffer][]} */
  const runs = [['under WASI', runNative(native, s.bodies), runWasi(s.bodies)],
    ['through lsp-host.js', runNative(alone, s.hostBodies || s.bodies), runHost(s.hostBodies || s.bodies)]];
  for (const [how, a, b] of runs) {
    bytes += a.length;
    if (a.length > 0 && a.equals(b)) continue;
    failures += 1;
    let at = 0;
    while (at < a.length && a[at] === b[at]) at += 1;
    console.log(`FAIL: ${s.name} ${how}: ${a.length} bytes natively, ${b.length} from the module, ` +
      `first difference at ${at}:`);
    console.log(`  native: ${JSON.stringify(a.subarray(Math.max(0, at - 80), at + 120).toString())}`);
    console.log(`  wasm:   ${JSON.stringify(b.subarray(Math.max(0, at - 80), at + 120).toString())}`);
  }
}
console.log(failures === 0
  ? `wasm: ${sessions.length} sessions (${skipped} seeds not well framed left out), each twice: ` +
    `the module and the native server agree byte for byte (${bytes} bytes of replies)`
  : `wasm: ${failures} difference(s)`);
process.exitCode = failures === 0 ? 0 : 1;
