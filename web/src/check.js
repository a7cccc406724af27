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
   * One run of the module: its exit status, standard output and error.
   * @param {string[]} args @param {Map<string, any>} files
   */
  async function run(args, files) {
    const module = await compile();
    const { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory } = scope.zembraWasi;
    /** @type {Uint8Array[]} */
    const out = [];
    /** @type {Uint8Array[]} */
    const err = [];
    const fds = [
      new OpenFile(new File([])),
      new ConsoleStdout((/** @type {Uint8Array} */ b) => out.push(b.slice())),
      new ConsoleStdout((/** @type {Uint8Array} */ b) => err.push(b.slice())),
      new PreopenDirectory('.', files),
    ];
    const wasi = new WASI(['zbcheck', ...args], [], fds, { debug: false });
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
    const status = wasi.start(instance);
    const text = (/** @type {Uint8Array[]} */ parts) => {
      const decoder = new TextDecoder();
      return parts.map((p) => decoder.decode(p, { stream: true })).join('') + decoder.decode();
    };
    return { status, out: text(out), errors: text(err) };
  }

  /** @type {Promise<Map<string, string>> | null} */
  let explained = null;

  // Every code's explanation, from zbcheck --explain once: the JSON of a
  // check then need not repeat them for each of up to a thousand findings.
  function explanations() {
    if (!explained) {
      explained = run(['--explain'], new Map()).then((r) => {
        /** @type {Map<string, string>} */
        const map = new Map();
        for (const m of r.out.matchAll(/^(ZB\d{3}) .*\n {2}(.*)$/gm)) map.set(m[1], m[2]);
        return map;
      });
    }
    return explained;
  }

  /**
   * zbcheck --format=json NAME on the bytes, each finding with its code's
   * explanation.
   * @param {Uint8Array} bytes @param {string} name
   * @returns {Promise<{ file: any, status: number, errors: string }>}
   */
  async function check(bytes, name) {
    const { File } = scope.zembraWasi;
    const file = safeName(name);
    const [r, why] = await Promise.all([
      run(['--format=json', file], new Map([[file, new File(bytes, { readonly: true })]])), explanations()]);
    let doc = null;
    try {
      doc = JSON.parse(r.out);
    } catch (e) {
      doc = null;
    }
    const found = doc && doc.files && doc.files[0];
    if (found) for (const d of found.diagnostics) d.explanation = why.get(d.code);
    return { file: found, status: r.status, errors: r.errors };
  }

  scope.zembraCheck = { check, compile, safeName };
}());
