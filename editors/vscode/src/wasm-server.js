// The checker as WebAssembly in the Node extension host: the universal
// package, for a platform without a native zbcheck of its own. The language
// server module runs in this process through lsp-host.js; the client talks
// to it over a pair of streams in the protocol's framing.
// @ts-check
'use strict';
const fs = require('fs');
const { PassThrough } = require('stream');
const host = require('../../../checker/wasm/lsp-host.js');

const MODULE = 'wasm/zbcheck-lsp.wasm';

/** @param {import('vscode').ExtensionContext} context */
function carried(context) {
  return fs.existsSync(context.asAbsolutePath(MODULE));
}

// Server options for vscode-languageclient/node: a new server per start.
/**
 * @param {import('vscode').ExtensionContext} context
 * @returns {() => Promise<import('vscode-languageclient/node').StreamInfo>}
 */
function serverOptions(context) {
  return async () => {
    const compiled = await WebAssembly.compile(fs.readFileSync(context.asAbsolutePath(MODULE)));
    const server = host.start(compiled);
    const toServer = new PassThrough();
    const fromServer = new PassThrough();
    /** @type {Buffer} */
    let pending = Buffer.alloc(0);
    toServer.on('data', (/** @type {Buffer} */ chunk) => {
      pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
      for (;;) {
        const end = pending.indexOf('\r\n\r\n');
        if (end < 0) return;
        const m = /Content-Length: *(\d+)/i.exec(pending.subarray(0, end).toString('latin1'));
        const length = m ? Number(m[1]) : 0;
        if (pending.length < end + 4 + length) return;
        const body = pending.subarray(end + 4, end + 4 + length);
        pending = pending.subarray(end + 4 + length);
        const at = server.exports.zb_lsp_buffer(length);
        if (at !== 0) new Uint8Array(server.exports.memory.buffer, at, length).set(body);
        const replies = server.takeRaw(length);
        if (replies.length) fromServer.write(Buffer.from(replies));
        if (server.status >= 0) fromServer.end();
      }
    });
    return { reader: fromServer, writer: toServer };
  };
}

module.exports = { carried, serverOptions };
