// The extension's choice of the engine that "Zembra: Run Script" starts
// (editors/vscode/src/engine.js), under Node alone: the engine runs only on
// Windows, so the registry's answers are given as reg.exe prints them.
//   node engine_test.js
'use strict';
const path = require('path');
const { engineOfRegQuery, chooseEngine } = require(path.join(__dirname, '../../editors/vscode/src/engine'));

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

const key = 'HKEY_LOCAL_MACHINE\\Software\\Classes\\ZembraFile\\shell\\open\\command';
const query = (value, type = 'REG_SZ') => `\r\n${key}\r\n    (Default)    ${type}    ${value}\r\n\r\n`;
for (const [out, want, what] of [
  [query('"C:\\Program Files\\Zembra\\Zembra.exe" "%1" %*'), 'C:\\Program Files\\Zembra\\Zembra.exe',
    'the setup program\'s open command, under a path with blanks'],
  [query('C:\\Zembra\\Zembra.exe "%1"'), 'C:\\Zembra\\Zembra.exe', 'an unquoted path'],
  [query('"%ProgramFiles%\\Zembra\\Zembra.exe" "%1"', 'REG_EXPAND_SZ'), '%ProgramFiles%\\Zembra\\Zembra.exe',
    'a REG_EXPAND_SZ value'],
  [`\r\n${key}\r\n    (Default)    REG_SZ    \r\n\r\n`, null, 'an empty value'],
  ['', null, 'no output'],
]) {
  const got = engineOfRegQuery(out);
  check(got === want, `${what}: ${JSON.stringify(got)}`);
}

const installed = 'C:\\Program Files\\Zembra\\Zembra.exe';
const setting = 'D:\\tools\\Zembra.exe';
const on = (...files) => (f) => files.includes(f);
for (const [args, engine, said, what] of [
  [[setting, installed, on(setting, installed)], setting, null, 'zembra.engine.path wins over the installed engine'],
  [['', installed, on(installed)], installed, null, 'without the setting, the installed engine'],
  [[setting, installed, on(installed)], null, `zembra.engine.path, ${setting}, does not exist`,
    'a setting that names no file is said, not passed over'],
  [['', installed, on()], null, `The installed engine ${installed} is missing`, 'an installed engine deleted'],
  [['', null, on()], null, 'No Zembra engine is installed', 'none installed'],
]) {
  const got = chooseEngine(...args);
  check(got.engine === engine && (said === null ? got.problem === null : got.problem.includes(said)
    && got.problem.includes('zembra.engine.path')), `${what}: ${JSON.stringify(got)}`);
}

console.log(`${failures.length} failure(s)`);
process.exit(failures.length ? 1 : 0);
