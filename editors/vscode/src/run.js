// "Zembra: Run Script": starts the engine with the script's full path, as a
// double-click in Explorer does (the open command setup writes).
// @ts-check
'use strict';
const vscode = require('vscode');
const fs = require('fs');
const childProcess = require('child_process');
const { engineOfRegQuery, chooseEngine } = require('./engine');
const { programSetting } = require('./settings');

const OPEN_COMMAND_KEY = 'HKLM\\Software\\Classes\\ZembraFile\\shell\\open\\command';

// The installed engine, from the registry; null when none is installed.
/** @returns {Promise<string | null>} */
function installedEngine() {
  return new Promise((resolve) => {
    childProcess.execFile('reg.exe', ['query', OPEN_COMMAND_KEY, '/ve'], { windowsHide: true }, (err, out) => {
      resolve(err ? null : engineOfRegQuery(out));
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
  const choice = chooseEngine(setting, setting ? null : await installedEngine(), fs.existsSync);
  if (choice.engine === null) {
    vscode.window.showErrorMessage(choice.problem);
    return;
  }
  const engine = choice.engine;
  const child = childProcess.spawn(engine, [document.uri.fsPath], { detached: true, stdio: 'ignore' });
  child.once('error', (e) => vscode.window.showErrorMessage(`Zembra: cannot start ${engine}: ${e.message}`));
  child.unref();
}

module.exports = { runScript };
