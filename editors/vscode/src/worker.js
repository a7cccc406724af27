// The language server's web worker in VS Code for the web: zbcheck-lsp.wasm
// through lsp-host.js. The extension posts the compiled module first, then
// the client's messages; each reply goes back as a message of its own.
// @ts-check
'use strict';
const host = require('../../../checker/wasm/lsp-host.js');

/** @type {ReturnType<typeof host.start> | null} */
let server = null;
/** @type {unknown[]} messages come before the module */
const early = [];

/** @param {unknown} message */
function take(message) {
  if (!server) return;
  for (const reply of server.take(message)) self.postMessage(JSON.parse(reply));
}

self.onmessage = (/** @type {MessageEvent} */ e) => {
  const m = e.data;
  if (m && m.zembraModule) {
    server = host.start(m.zembraModule);
    early.splice(0).forEach(take);
  } else if (server) {
    take(m);
  } else {
    early.push(m);
  }
};
