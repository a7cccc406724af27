// Sets the version of an extension's package.json (the staged copy that
// release-vsix.sh packages), written as npm writes it; --no-browser drops
// the web entry (a platform package's: the universal one serves the web).
//   node release-vsix-version.js PACKAGE_JSON VERSION [--no-browser]
// @ts-check
'use strict';
const fs = require('fs');

const [file, version, flag] = process.argv.slice(2);
if (!file || !version || (flag && flag !== '--no-browser')) {
  console.error('usage: release-vsix-version.js PACKAGE_JSON VERSION [--no-browser]');
  process.exit(2);
}
const p = JSON.parse(fs.readFileSync(file, 'utf8'));
p.version = version;
if (flag) delete p.browser;
fs.writeFileSync(file, JSON.stringify(p, null, 2) + '\n');
