// Which engine "Zembra: Run Script" starts: pure functions of the setting,
// the registry's answer and the disk, so that they are tested under Node
// without VS Code or Windows.
// @ts-check
'use strict';

// The engine path of an open command: "C:\...\Zembra.exe" "%1" %*.
/**
 * @param {string} command
 * @returns {string | null}
 */
function engineOfOpenCommand(command) {
  const m = /^\s*"([^"]+)"/.exec(command) || /^\s*(\S+)/.exec(command);
  return m ? m[1] : null;
}

// The engine in the output of `reg query KEY /ve`; null when it names none.
/**
 * @param {string} out
 * @returns {string | null}
 */
function engineOfRegQuery(out) {
  const line = out.split(/\r?\n/).find((l) => /\bREG_(EXPAND_)?SZ\b/.test(l));
  if (!line) return null;
  return engineOfOpenCommand(line.replace(/^.*?\bREG_(EXPAND_)?SZ\b\s*/, ''));
}

// The engine to start: the one zembra.engine.path names, else the installed
// one; or, when that file is not there, what to tell the user.
/**
 * @param {string} setting zembra.engine.path, or empty
 * @param {string | null} installed the installed engine, from the registry
 * @param {(file: string) => boolean} exists
 * @returns {{ engine: string, problem: null } | { engine: null, problem: string }}
 */
function chooseEngine(setting, installed, exists) {
  const engine = setting || installed;
  if (engine && exists(engine)) return { engine, problem: null };
  const where = setting ? `The engine named in zembra.engine.path, ${setting}, does not exist.`
    : engine ? `The installed engine ${engine} is missing.` : 'No Zembra engine is installed.';
  return {
    engine: null,
    problem: `Zembra: ${where} Install Zembra with installer.exe from a release's ` +
      'zembra-<version>-windows-x64.zip, or name an engine in the setting zembra.engine.path.',
  };
}

module.exports = { engineOfOpenCommand, engineOfRegQuery, chooseEngine };
