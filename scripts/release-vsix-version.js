// Sets the version of an extension's package.json (the staged copy that
// release-vsix.sh packages), written as npm writes it.
//   node release-vsix-version.js PACKAGE_JSON VERSION
// @ts-check
'use strict';
const fs = require('fs');

const [file, version] = process.argv.slice(2);
if (!file || !version) {
  console.error('usage: release-vsix-version.js PACKAGE_JSON VERSION');
  process.exit(2);
}
const p = JSON.parse(fs.readFileSync(file, 'utf8'));
p.version = version;
fs.writeFileSync(file, JSON.stringify(p, null, 2) + '\n');
