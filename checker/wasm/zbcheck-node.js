#!/usr/bin/env node
// Runs zbcheck.wasm, the command line as a WASI program, under Node's WASI:
//   node zbcheck-node.js [--module=zbcheck.wasm] ARGS...
// The whole file system is preopened as itself and the current folder is
// passed in PWD, so that names mean what they mean to the native program.
// @ts-check
'use strict';
const fs = require('fs');
const path = require('path');
// Node warns that its WASI is experimental on each start; the output is the
// checker's alone.
process.removeAllListeners('warning');
const { WASI } = require('node:wasi');

let args = process.argv.slice(2);
let modulePath = path.join(__dirname, 'zbcheck.wasm');
if (args.length && args[0].startsWith('--module=')) {
  modulePath = args[0].slice('--module='.length);
  args = args.slice(1);
}
const wasi = new WASI({
  version: 'preview1',
  args: ['zbcheck', ...args],
  env: { PWD: process.cwd(), ZBCHECK_FOLDER: path.dirname(path.resolve(modulePath)) },
  preopens: { '/': '/' },
  returnOnExit: true,
});
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
const instance = new WebAssembly.Instance(compiled, /** @type {WebAssembly.Imports} */ (wasi.getImportObject()));
process.exitCode = wasi.start(instance);
