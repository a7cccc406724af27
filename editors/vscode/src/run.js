// "Zembra: Run Script": starts the engine with the script's full path, as a
// double-click in Explorer does (the open command setup writes).
// @ts-check
'use strict';
const vscode = require('vscode');
const fs = require('fs');
const childProcess = require('child_process');
const { programSetting } = require('./settings');

const OPEN_COMMAND_KEY = 'HKLM\\Software\\Classes\\ZembraFile\\shell\\open\\command';

// The engine path of an open command: "C:\...\Zembra.exe" "%1" %*.
/**
 * @param {string} command
 * @returns {string | null}
 */
function engineOfOpenCommand(command) {
  const m = /^\s*"([^"]+)"/.exec(command) || /^\s*(\S+)/.exec(command);
  return m ? m[1] : null;
}

// The installed engine, from the registry; null when none is installed.
/** @returns {Promise<string | null>} */
function installedEngine() {
  return new Promise((resolve) => {
    childProcess.execFile('reg.exe', ['query', OPEN_COMMAND_KEY, '/ve'], { windowsHide: true }, (err, out) => {
      if (err) return resolve(null);
      const line = out.split(/\r?\n/).find((l) => /\bREG_(EXPAND_)?SZ\b/.test(l));
      if (!line) return resolve(null);
      resolve(engineOfOpenCommand(line.replace(/^.*?\bREG_(EXPAND_)?SZ\b\s*/, '')));
    });
  });
}

/** @param {vscode.Uri | undefined} uri the script, or the active editor's */
async function runScript(uri) {
  const editor = vscode.window.activeTextEditor;
  const document = uri
    ? await vscode.workspace.openTextDocument(uri)
    : editor && editor.document;
  if (!document || document.languageId !== 'zembra') {
    vscode.window.showErrorMessage('Zembra: open a .zb script to run it.');
    return;
  }
  if (process.platform !== 'win32') {
    vscode.window.showInformationMessage('Zembra: the engine runs on Windows only. ' +
      '"Zembra: Open Preview" shows here what it will do.');
    return;
  }
  if (document.uri.scheme !== 'file') {
    vscode.window.showErrorMessage('Zembra: save the script as a file to run it.');
    return;
  }
  // The engine reads the file, not the editor.
  if (document.isDirty && !(await document.save())) return;
  // Restricted Mode: the user's own setting only (settings.js).
  const setting = programSetting('engine.path');
  const engine = setting || (await installedEngine());
  if (!engine || !fs.existsSync(engine)) {
    const where = setting ? `The engine named in zembra.engine.path, ${setting}, does not exist.`
      : engine ? `The installed engine ${engine} is missing.` : 'No Zembra engine is installed.';
    vscode.window.showErrorMessage(`Zembra: ${where} Install Zembra with installer.exe from a release's ` +
      'zembra-<version>-windows-x64.zip, or name an engine in the setting zembra.engine.path.');
    return;
  }
  const child = childProcess.spawn(engine, [document.uri.fsPath], { detached: true, stdio: 'ignore' });
  child.once('error', (e) => vscode.window.showErrorMessage(`Zembra: cannot start ${engine}: ${e.message}`));
  child.unref();
}

module.exports = { runScript, engineOfOpenCommand };
