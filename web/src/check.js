// @ts-check
// Runs zbcheck (the WASI command module, embedded in zbcheck-module.js as
// base64: a page opened from disk may fetch nothing) on one script held in
// memory, and gives its --format=json document. The module is compiled once;
// each check is a fresh instance, as each run of the command line is.
(function () {
  'use strict';
  /** @type {any} */
  const scope = globalThis;

  /** @type {Promise<WebAssembly.Module> | null} */
  let compiled = null;

  function compile() {
    if (!compiled) {
      const text = atob(scope.zembraModule);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      compiled = WebAssembly.compile(bytes);
    }
    return compiled;
  }

  /**
   * The name the checker is given: the file's own (the engine refuses a name
   * without .zb), kept to one path component.
   * @param {string} name
   */
  function safeName(name) {
    const base = (name || '').split(/[\\/]/).pop() || '';
    return base && base !== '.' && base !== '..' ? base : 'script.zb';
  }

  /**
   * zbcheck --format=json --explain NAME on the bytes.
   * @param {Uint8Array} bytes @param {string} name
   * @returns {Promise<{ file: any, status: number, errors: string }>}
   */
  async function check(bytes, name) {
    const module = await compile();
    const { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory } = scope.zembraWasi;
    /** @type {Uint8Array[]} */
    const out = [];
    /** @type {Uint8Array[]} */
    const err = [];
    const file = safeName(name);
    const fds = [
      new OpenFile(new File([])),
      new ConsoleStdout((/** @type {Uint8Array} */ b) => out.push(b.slice())),
      new ConsoleStdout((/** @type {Uint8Array} */ b) => err.push(b.slice())),
      new PreopenDirectory('.', new Map([[file, new File(bytes, { readonly: true })]])),
    ];
    const wasi = new WASI(['zbcheck', '--format=json', '--explain', file], [], fds, { debug: false });
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
    const status = wasi.start(instance);
    const decoder = new TextDecoder();
    const text = out.map((b) => decoder.decode(b, { stream: true })).join('') + decoder.decode();
    const errors = err.map((b) => decoder.decode(b, { stream: true })).join('') + decoder.decode();
    let doc = null;
    try {
      doc = JSON.parse(text);
    } catch (e) {
      doc = null;
    }
    return { file: doc && doc.files && doc.files[0], status, errors };
  }

  scope.zembraCheck = { check, compile, safeName };
}());
