// The settings that name a program to run. In a folder the user has not
// trusted (Restricted Mode) only the user's own value counts: a folder's
// settings must never start a program of that folder. package.json lists
// the same names under capabilities.untrustedWorkspaces.
// @ts-check
'use strict';
const vscode = require('vscode');

const PROGRAM_SETTINGS = ['checker.path', 'engine.path'];

/**
 * @param {string} name a setting under zembra. that names a program
 * @returns {string}
 */
function programSetting(name) {
  if (!PROGRAM_SETTINGS.includes(name)) throw new Error(`zembra.${name} names no program`);
  const config = vscode.workspace.getConfiguration('zembra');
  if (vscode.workspace.isTrusted) return config.get(name, '');
  const seen = config.inspect(name);
  return (seen && typeof seen.globalValue === 'string' && seen.globalValue) || '';
}

module.exports = { programSetting, PROGRAM_SETTINGS };
