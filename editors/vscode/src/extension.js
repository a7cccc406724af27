// The Zembra extension: starts the zbcheck it carries as the language
// server (the native program of a platform package, or the WebAssembly
// module of the universal one), and adds the preview and the run command
// around it.
// @ts-check
'use strict';
const vscode = require('vscode');
const fs = require('fs');
const path = require('path');
const childProcess = require('child_process');
const { LanguageClient, CloseAction, ErrorAction, State } = require('vscode-languageclient/node');
const preview = require('./preview');
const run = require('./run');
const { programSetting } = require('./settings');
const wasmServer = require('./wasm-server');

// Said in the preview when the checker is the WebAssembly module.
const MODULE_NOTE = 'This package\'s checker is the WebAssembly one: it reads the editor\'s text, not the ' +
  'file on disk.';

// A checker that stops this many times within the window is left stopped:
// one that dies on start would otherwise be restarted forever.
const MAX_RESTARTS = 3;
const RESTART_WINDOW_MS = 3 * 60 * 1000;

/** @type {LanguageClient | null} */
let client = null;
let stopping = false;
/** @type {number[]} times of the checker's recent stops, in ms */
let restarts = [];

/** @param {unknown} e */
function messageOf(e) {
  return e instanceof Error ? e.message : String(e);
}

// The checker's own settings, as the server takes them; the keys of a
// .zbcheckrc over a script win over them.
function checkerSettings() {
  const c = vscode.workspace.getConfiguration('zembra.checker');
  return { ignore: c.get('ignore', []), select: c.get('select', []), severity: c.get('severity', 'note') };
}

/** @param {vscode.ExtensionContext} context */
function checkerPath(context) {
  const setting = programSetting('checker.path');
  if (setting) return setting;
  const name = process.platform === 'win32' ? 'zbcheck.exe' : 'zbcheck';
  return context.asAbsolutePath(path.join('bin', name));
}

// The universal package carries no program: the module, unless a zbcheck
// is named.
/** @param {vscode.ExtensionContext} context */
function usesModule(context) {
  return !programSetting('checker.path') && !fs.existsSync(checkerPath(context)) && wasmServer.carried(context);
}

// Why a program cannot start, in words, or null when it can.
/**
 * @param {string} program
 * @returns {string | null}
 */
function unusable(program) {
  try {
    const stat = fs.statSync(program);
    if (!stat.isFile()) return 'it is not a file';
    if (process.platform !== 'win32') fs.accessSync(program, fs.constants.X_OK);
    return null;
  } catch (e) {
    const code = /** @type {NodeJS.ErrnoException} */ (e).code;
    if (code === 'ENOENT') return 'no such file';
    if (code === 'EACCES') return 'it may not be run (permission denied)';
    return messageOf(e);
  }
}

// What the program says when asked for its version: a zbcheck names itself.
/**
 * @param {string} program
 * @returns {Promise<{ ok: boolean, said?: string }>}
 */
function versionOf(program) {
  return new Promise((resolve) => {
    childProcess.execFile(program, ['--version'], { timeout: 10000, windowsHide: true }, (err, out) => {
      if (/^zbcheck /.test(out || '')) resolve({ ok: true });
      else if (err && err.killed) resolve({ ok: false, said: 'gave no answer within 10 seconds' });
      else if (!out || !out.trim()) resolve({ ok: false, said: 'printed nothing' });
      else resolve({ ok: false, said: `printed "${out.trim().split(/\r?\n/)[0].slice(0, 80)}"` });
    });
  });
}

/** @typedef {{ code: number | null, signal: NodeJS.Signals | null }} Exit */

/** @param {Exit | null} exit */
function exitText(exit) {
  if (!exit) return 'its connection closed';
  return exit.signal ? `killed by ${exit.signal}` : `exit code ${exit.code}`;
}

/** @param {vscode.ExtensionContext} context */
async function start(context) {
  const inModule = usesModule(context);
  const program = inModule ? 'zbcheck-lsp.wasm' : checkerPath(context);
  const why = inModule ? null : unusable(program);
  if (why) {
    vscode.window.showErrorMessage(`Zembra: cannot start the checker ${program}: ${why}. ` +
      'Set zembra.checker.path to a zbcheck, or reinstall the extension.');
    return;
  }
  // Another program would fail the protocol in words no user should need
  // (a broken pipe, a failed initialization), and be restarted: said once.
  // The carried module is no program to ask.
  const version = inModule ? /** @type {{ ok: boolean, said?: string }} */ ({ ok: true }) : await versionOf(program);
  if (!version.ok) {
    vscode.window.showErrorMessage(`Zembra: ${program} is not a zbcheck: asked for its version, it ` +
      `${version.said}. Set zembra.checker.path to a zbcheck, or reinstall the extension.`);
    return;
  }
  /** @type {Exit | null} */
  let lastExit = null;
  /** @type {Promise<void> | null} */
  let exited = null;
  // The process is started here, not by the client, so that its exit code
  // or signal can be told to the user.
  /** @type {import('vscode-languageclient/node').ServerOptions} */
  const serverOptions = inModule ? wasmServer.serverOptions(context) : () => new Promise((resolve, reject) => {
    const child = childProcess.spawn(program, ['--lsp'], { stdio: 'pipe' });
    lastExit = null;
    exited = new Promise((done) => child.once('exit', (code, signal) => {
      lastExit = { code, signal };
      done();
    }));
    child.once('error', (e) => reject(new Error(`${program}: ${e.message}`)));
    child.once('spawn', () => resolve(child));
  });
  /** @type {LanguageClient | null} */
  let started = null;
  /** @type {import('vscode-languageclient/node').LanguageClientOptions} */
  const clientOptions = {
    documentSelector: [{ language: 'zembra' }],
    middleware: {
      // The encoding VS Code writes the document in (TextDocument.encoding,
      // VS Code 1.100 on), told before the server reads the text: what it
      // checks is the bytes the file will hold.
      didOpen: async (document, next) => {
        const { encoding } = /** @type {{ encoding?: unknown }} */ (/** @type {unknown} */ (document));
        if (started && typeof encoding === 'string') {
          await started.sendNotification('zembra/documentEncoding', {
            textDocument: { uri: started.code2ProtocolConverter.asUri(document.uri) }, encoding,
          });
        }
        return next(document);
      },
    },
    initializationOptions: checkerSettings(),
    // The server reads each script's .zbcheckrc again when one changes.
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/.zbcheckrc') },
    errorHandler: {
      error: () => ({ action: ErrorAction.Continue, handled: true }),
      closed: async () => {
        if (stopping) return { action: CloseAction.DoNotRestart, handled: true };
        await Promise.race([exited, new Promise((r) => setTimeout(r, 2000))]);
        const now = Date.now();
        restarts = restarts.filter((t) => now - t < RESTART_WINDOW_MS);
        restarts.push(now);
        const what = `Zembra: the checker ${program} stopped (${exitText(lastExit)})`;
        if (restarts.length <= MAX_RESTARTS) {
          vscode.window.showWarningMessage(`${what}; it is started again (${restarts.length} of ${MAX_RESTARTS}).`);
          return { action: CloseAction.Restart, handled: true };
        }
        vscode.window.showErrorMessage(`${what} ${restarts.length} times within 3 minutes and is not ` +
          'started again. Run "Zembra: Restart Checker" once it is fixed.');
        return { action: CloseAction.DoNotRestart, handled: true };
      },
    },
  };
  client = new LanguageClient('zembra', 'Zembra (zbcheck)', serverOptions, clientOptions);
  started = client;
  try {
    await client.start();
  } catch (e) {
    vscode.window.showErrorMessage(`Zembra: cannot start the checker ${program}: ${messageOf(e)}`);
  }
}

async function stop() {
  if (!client) return;
  stopping = true;
  const c = client;
  client = null;
  try {
    if (c.state === State.Running) await c.stop(2000);
    else await c.dispose(2000);
  } catch (e) {
    // A checker that is already gone has nothing to stop.
  }
  stopping = false;
}

/** @param {vscode.ExtensionContext} context */
function activate(context) {
  const restart = async () => {
    await stop();
    restarts = [];
    await start(context);
  };
  context.subscriptions.push(
    vscode.commands.registerCommand('zembra.restartChecker', restart),
    vscode.workspace.onDidChangeConfiguration((e) => {
      if (e.affectsConfiguration('zembra.checker.path')) restart();
      else if (client && ['ignore', 'select', 'severity'].some((k) => e.affectsConfiguration(`zembra.checker.${k}`))) {
        client.sendNotification('workspace/didChangeConfiguration', { settings: { zembra: { checker: checkerSettings() } } });
      }
    }),
    // Trusted now: a zbcheck the folder's settings name may start.
    vscode.workspace.onDidGrantWorkspaceTrust(() => {
      const seen = vscode.workspace.getConfiguration('zembra').inspect('checker.path');
      if (seen && (seen.workspaceValue || seen.workspaceFolderValue)) restart();
    }),
    vscode.commands.registerCommand('zembra.runScript', (uri) => run.runScript(uri)),
    vscode.commands.registerCommand('zembra.openPreview', (uri) => preview.open(context, () => client, uri,
      usesModule(context) ? MODULE_NOTE : undefined)),
    { dispose: () => { stop(); } },
  );
  return start(context);
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
