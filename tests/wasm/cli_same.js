// zbcheck.wasm under Node's WASI against the native zbcheck, byte for byte:
// standard output, standard error and the exit status, in every format, on
// the fixtures, the examples, the fuzzer's seeds, scripts made from a fixed
// seed, names beyond ASCII, standard input, a directory, a missing file and
// the options alone. The module is compiled once, as a host holds it.
//   node cli_same.js ZBCHECK_NATIVE ZBCHECK_WASM SOURCE_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
process.removeAllListeners('warning');  // Node's "WASI is experimental"
const { WASI } = require('node:wasi');

const [native, wasm, source] = process.argv.slice(2).map((p) => path.resolve(p));
const compiled = new WebAssembly.Module(fs.readFileSync(wasm));
// Both programs' findings link to the checks.md beside the native one.
const docsFolder = path.dirname(native);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zbcheck-wasm-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

function runNative(args, stdinFile) {
  const r = spawnSync(native, args, {
    cwd: work, input: stdinFile ? fs.readFileSync(stdinFile) : Buffer.alloc(0), maxBuffer: 1 << 28,
  });
  return { out: r.stdout, err: r.stderr, status: r.status };
}

function runWasm(args, stdinFile) {
  const names = ['out', 'err'].map((n) => path.join(work, `.wasm.${n}`));
  const fds = names.map((n) => fs.openSync(n, 'w'));
  const input = fs.openSync(stdinFile || '/dev/null', 'r');
  const wasi = new WASI({
    version: 'preview1', args: ['zbcheck', ...args], returnOnExit: true,
    env: { PWD: work, ZBCHECK_FOLDER: docsFolder }, preopens: { '/': '/' },
    stdin: input, stdout: fds[0], stderr: fds[1],
  });
  const status = wasi.start(new WebAssembly.Instance(compiled, /** @type {WebAssembly.Imports} */ (wasi.getImportObject())));
  [input, ...fds].forEach((fd) => fs.closeSync(fd));
  const [out, err] = names.map((n) => fs.readFileSync(n));
  return { out, err, status };
}

// Scripts from a fixed seed: directives, near misses, quotes, comment
// marks, Windows-1252 and UTF-8 bytes, every line end, a BOM, a Ctrl+Z.
let seed = 39;
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}
const pieces = [
  'func window.new Title = "Hi"', 'func console', 'func adminlock', 'window.text = "Hello"',
  'func  window.new Title = "x"', 'Func console', 'func windownew', 'window.txt = "a"',
  'func window.new Titel = "b"', 'echo "unclosed', 'rem func console', '# func adminlock',
  ':: window.text = "c"', 'the window and the console', 'title = "T"', 'func window.new',
  '"quoted "" twice"', 'x'.repeat(530), 'zbcheck: ignore ZB003', 'zbcheck: ignore-file ZB014',
];
const bytes = [[0xe9], [0x93, 0x94], [0xc3, 0xa9], [0x80], [0x1a], [0x00], [0xef, 0xbb, 0xbf]];
const ends = ['\n', '\r\n', '\r', '\r\r\n', ''];
function generated(n) {
  const parts = [];
  if (random(6) === 0) parts.push(Buffer.from([0xef, 0xbb, 0xbf]));
  for (let i = 0, lines = 1 + random(12); i < lines; i += 1) {
    let line = Buffer.from(pieces[random(pieces.length)], 'latin1');
    if (random(3) === 0) {
      const at = random(line.length + 1);
      line = Buffer.concat([line.subarray(0, at), Buffer.from(bytes[random(bytes.length)]), line.subarray(at)]);
    }
    parts.push(line, Buffer.from(ends[random(ends.length)], 'latin1'));
  }
  const file = path.join(work, `generated-${n}.zb`);
  fs.writeFileSync(file, Buffer.concat(parts));
  return file;
}

const files = [];
for (const dir of ['tests/checker/fixtures', 'examples', 'tests/fuzz/corpus', 'tests/lsp/fixtures']) {
  for (const name of fs.readdirSync(path.join(source, dir)).sort()) {
    const from = path.join(source, dir, name);
    if (!fs.statSync(from).isFile()) continue;
    // Copied under relative names, so that both see the same path bytes.
    const to = path.join(work, `${dir.replace(/\//g, '_')}-${name}`);
    fs.copyFileSync(from, to);
    files.push(path.basename(to));
  }
}
for (let n = 0; n < 150; n += 1) files.push(path.basename(generated(n)));
for (const [from, to] of [['tests/checker/fixtures/zb001-case.zb', 'café.zb'],
  ['tests/checker/fixtures/clean-crlf.zb', 'привет.zb']]) {
  fs.copyFileSync(path.join(source, from), path.join(work, to));
  files.push(to);
}
fs.mkdirSync(path.join(work, 'a-folder.zb'));

const runs = [];
for (const name of files) {
  for (const args of [[], ['--explain'], ['--format=gcc'], ['--format=json', '--explain'], ['--format=sarif']]) {
    runs.push({ args: [...args, name] });
  }
}
const someFiles = files.filter((_, i) => i % 17 === 0);
runs.push(
  { args: ['--format=json', ...someFiles] }, { args: ['--format=sarif', ...someFiles] },
  { args: ['--format=text', '-'], stdin: path.join(work, files[3]) },
  { args: ['--format=sarif', '-'], stdin: path.join(work, files[5]) },
  { args: ['a-folder.zb'] }, { args: ['--format=sarif', 'a-folder.zb', 'no-such.zb'] },
  { args: ['no-such.zb'] }, { args: ['--ignore=ZB014,ZB016', files[0], files[1]] },
  { args: [] }, { args: ['--help'] }, { args: ['--version'] }, { args: ['--explain'] },
  { args: ['--explain=ZB020'] }, { args: ['--explain=ZB999'] }, { args: ['--format=yaml', 'x'] },
  { args: ['--ignore=ZB999', 'x'] }, { args: ['--stdio'] }, { args: ['--', '-'] },
);

let failures = 0;
const statuses = [0, 0, 0];
for (const run of runs) {
  const a = runNative(run.args, run.stdin);
  statuses[a.status] += 1;
  const b = runWasm(run.args, run.stdin);
  const what = `zbcheck ${run.args.join(' ').slice(0, 80)}${run.stdin ? ' <stdin' : ''}`;
  for (const [part, x, y] of [['exit status', a.status, b.status], ['standard output', a.out, b.out],
    ['standard error', a.err, b.err]]) {
    const same = Buffer.isBuffer(x) && Buffer.isBuffer(y) ? x.equals(y) : x === y;
    if (same) continue;
    failures += 1;
    if (failures <= 10) {
      console.log(`FAIL: ${what}: ${part} differs`);
      console.log(`  native: ${JSON.stringify(String(x).slice(0, 300))}`);
      console.log(`  wasm:   ${JSON.stringify(String(y).slice(0, 300))}`);
    }
  }
}
console.log(failures === 0
  ? `wasm: ${runs.length} runs on ${files.length} files (exit status 0/1/2: ${statuses.join('/')}), ` +
    'zbcheck.wasm and the native zbcheck agree byte for byte'
  : `wasm: ${failures} difference(s) in ${runs.length} runs`);
process.exitCode = failures === 0 ? 0 : 1;
