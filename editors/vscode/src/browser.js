// The extension in VS Code for the web (vscode.dev, github.dev, a
// code-server's web worker host): the checker as WebAssembly in a worker of
// its own, fed the editor's text. What needs the machine says so where the
// user asks for it: no engine can run from a browser.
// @ts-check
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/browser');
const preview = require('./preview');

/** @type {LanguageClient | null} */
let client = null;
/** @type {Worker | null} */
let worker = null;
/** @type {string | null} */
let workerUrl = null;

// Said in the preview: there is no file on disk to read in the web.
const WEB_NOTE = 'VS Code for the web: the checker reads the editor\'s text, not a file on disk.';

/** @param {vscode.ExtensionContext} context */
async function start(context) {
  const read = (/** @type {string[]} */ ...parts) => vscode.workspace.fs.readFile(vscode.Uri.joinPath(context.extensionUri, ...parts));
  try {
    const [bytes, source] = await Promise.all([read('wasm', 'zbcheck-lsp.wasm'), read('dist', 'worker.js')]);
    const compiled = await WebAssembly.compile(new Uint8Array(bytes));
    // A worker from a Blob: the web host refuses to start one from the
    // extension's own (vscode-remote:) address.
    // Kept while the worker runs: the host's Worker loads it later.
    workerUrl = URL.createObjectURL(new Blob([new Uint8Array(source)], { type: 'text/javascript' }));
    worker = new Worker(workerUrl);
    worker.postMessage({ zembraModule: compiled });
    client = new LanguageClient('zembra', 'Zembra (zbcheck)', worker, {
      documentSelector: [{ language: 'zembra' }],
    });
    await client.start();
  } catch (e) {
    vscode.window.showErrorMessage(`Zembra: cannot start the checker: ${e instanceof Error ? e.message : e}`);
  }
}

async function stop() {
  const c = client;
  client = null;
  if (c) await c.stop(2000).catch(() => {});
  if (worker) worker.terminate();
  if (workerUrl) URL.revokeObjectURL(workerUrl);
  worker = null;
  workerUrl = null;
}

/** @param {vscode.ExtensionContext} context */
function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('zembra.restartChecker', async () => {
      await stop();
      await start(context);
    }),
    vscode.commands.registerCommand('zembra.runScript', () => {
      vscode.window.showInformationMessage('Zembra: Run Script cannot start the engine from VS Code for the web: ' +
        'a browser runs no program of this machine, and the engine runs on Windows only. ' +
        '"Zembra: Open Preview" shows here what it will do.');
    }),
    vscode.commands.registerCommand('zembra.openPreview', (uri) => preview.open(context, () => client, uri, WEB_NOTE)),
    { dispose: () => { stop(); } },
  );
  return start(context);
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
