// The host of zbcheck-lsp.wasm, the language server as a WebAssembly
// reactor, for a browser page, a web worker and Node alike: no file system,
// no process, no dependency. README.md beside it gives the module's
// interface; this file is one way to drive it.
//
//   const server = ZembraLsp.start(compiledModule);   // a WebAssembly.Module
//   const replies = server.take(messageText);          // one JSON-RPC message
//   // replies: the JSON texts of the server's answers and notifications
//   server.status;                                     // -1, or the exit status
// @ts-check
'use strict';

/**
 * The server module's exports (README.md).
 * @typedef {object} LspExports
 * @property {WebAssembly.Memory} memory
 * @property {() => void} _initialize
 * @property {(n: number) => number} zb_lsp_buffer
 * @property {(n: number) => number} zb_lsp_take
 * @property {() => number} zb_lsp_replies
 * @property {() => number} zb_lsp_status
 */

(function (/** @type {any} */ root) {
  // WASI preview 1, as much as the module asks for: standard error to the
  // console, no files (what the module checks is the text it is given), an
  // environment of the host's choice.
  const ERRNO_SUCCESS = 0;
  const ERRNO_BADF = 8;
  const ERRNO_NOENT = 44;
  const ERRNO_NOSYS = 52;
  const ERRNO_SPIPE = 70;

  /**
   * @param {() => WebAssembly.Memory} memoryOf
   * @param {Record<string, string>} env
   */
  function wasiImports(memoryOf, env) {
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();
    const environ = Object.entries(env).map(([k, v]) => encoder.encode(`${k}=${v}\0`));
    const view = () => new DataView(memoryOf().buffer);
    const bytes = () => new Uint8Array(memoryOf().buffer);
    let errorText = '';
    return {
      environ_sizes_get(/** @type {number} */ countAt, /** @type {number} */ sizeAt) {
        view().setUint32(countAt, environ.length, true);
        view().setUint32(sizeAt, environ.reduce((n, e) => n + e.length, 0), true);
        return ERRNO_SUCCESS;
      },
      environ_get(/** @type {number} */ pointersAt, /** @type {number} */ bufferAt) {
        let at = bufferAt;
        environ.forEach((e, i) => {
          view().setUint32(pointersAt + 4 * i, at, true);
          bytes().set(e, at);
          at += e.length;
        });
        return ERRNO_SUCCESS;
      },
      /** @param {number} fd @param {number} iovs @param {number} count @param {number} writtenAt */
      fd_write(fd, iovs, count, writtenAt) {
        if (fd !== 1 && fd !== 2) return ERRNO_BADF;
        let n = 0;
        for (let i = 0; i < count; i += 1) {
          const at = view().getUint32(iovs + 8 * i, true);
          const length = view().getUint32(iovs + 8 * i + 4, true);
          errorText += decoder.decode(bytes().subarray(at, at + length));
          n += length;
        }
        const lines = errorText.split('\n');
        errorText = lines.pop() || '';
        for (const line of lines) console.error(`zbcheck: ${line}`);
        view().setUint32(writtenAt, n, true);
        return ERRNO_SUCCESS;
      },
      /** @param {number} fd @param {number} iovs @param {number} count @param {number} readAt */
      fd_read(fd, iovs, count, readAt) {
        if (fd !== 0) return ERRNO_BADF;
        view().setUint32(readAt, 0, true);
        return ERRNO_SUCCESS;
      },
      fd_fdstat_get(/** @type {number} */ fd, /** @type {number} */ statAt) {
        if (fd > 2) return ERRNO_BADF;
        const v = view();
        v.setUint8(statAt, 2);  // a character device
        v.setUint16(statAt + 2, 0, true);
        v.setBigUint64(statAt + 8, 0n, true);
        v.setBigUint64(statAt + 16, 0n, true);
        return ERRNO_SUCCESS;
      },
      fd_fdstat_set_flags: () => ERRNO_NOSYS,
      fd_prestat_get: () => ERRNO_BADF,  // no folder is opened to the module
      fd_prestat_dir_name: () => ERRNO_BADF,
      fd_close: (/** @type {number} */ fd) => (fd > 2 ? ERRNO_BADF : ERRNO_SUCCESS),
      fd_seek: () => ERRNO_SPIPE,
      path_open: () => ERRNO_NOENT,
      path_filestat_get: () => ERRNO_NOENT,
      proc_exit(/** @type {number} */ code) {
        throw new Error(`zbcheck ended (exit status ${code})`);
      },
    };
  }

  // Splits the framed replies ("Content-Length: N", an empty line, N bytes)
  // into their JSON texts.
  /**
   * @param {Uint8Array} buffer
   * @returns {string[]}
   */
  function unframe(buffer) {
    const decoder = new TextDecoder();
    const out = [];
    let at = 0;
    while (at < buffer.length) {
      let end = at;
      while (end + 3 < buffer.length && !(buffer[end] === 13 && buffer[end + 1] === 10 &&
             buffer[end + 2] === 13 && buffer[end + 3] === 10)) end += 1;
      const header = decoder.decode(buffer.subarray(at, end));
      const m = /Content-Length: (\d+)/.exec(header);
      if (!m) throw new Error(`zbcheck: a reply without a Content-Length: ${header}`);
      const length = Number(m[1]);
      out.push(decoder.decode(buffer.subarray(end + 4, end + 4 + length)));
      at = end + 4 + length;
    }
    return out;
  }

  /**
   * @param {WebAssembly.Module} compiled zbcheck-lsp.wasm
   * @param {Record<string, string>} [env] the module's environment
   */
  function start(compiled, env) {
    /** @type {WebAssembly.Memory | null} */
    let memory = null;
    const instance = new WebAssembly.Instance(compiled, {
      wasi_snapshot_preview1: wasiImports(() => /** @type {WebAssembly.Memory} */ (memory), env || {}),
    });
    const e = /** @type {LspExports} */ (/** @type {unknown} */ (instance.exports));
    memory = e.memory;
    const bytes = e.memory;
    e._initialize();
    const encoder = new TextEncoder();
    return {
      // One message, as JSON text or a value to be written as JSON; the
      // replies as JSON texts, in order.
      /** @param {unknown} message */
      take(message) {
        const body = encoder.encode(typeof message === 'string' ? message : JSON.stringify(message));
        const at = e.zb_lsp_buffer(body.length);
        if (at !== 0) new Uint8Array(bytes.buffer, at, body.length).set(body);
        return unframe(this.takeRaw(body.length));
      },
      // The same, for a body already written at zb_lsp_buffer: the framed
      // replies' bytes (a copy).
      /** @param {number} length */
      takeRaw(length) {
        const n = e.zb_lsp_take(length);
        return new Uint8Array(bytes.buffer, e.zb_lsp_replies(), n).slice();
      },
      exports: e,
      get status() { return e.zb_lsp_status(); },
    };
  }

  const api = { start, unframe };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.ZembraLsp = api;
}(typeof globalThis !== 'undefined' ? globalThis : this));
