// The language server's web worker in VS Code for the web: zbcheck-lsp.wasm
// through lsp-host.js. The extension posts the compiled module first, then
// the client's messages; each reply goes back as a message of its own.
'use strict';
const host = require('../../../checker/wasm/lsp-host.js');

let server = null;
const early = [];

function take(message) {
  for (const reply of server.take(message)) self.postMessage(JSON.parse(reply));
}

self.onmessage = (e) => {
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
