// The notices of the npm packages a bundle holds: for each package esbuild's
// metafile names as an input, in name order, its name, version, licence and
// licence text, to standard output.
//   node release-vsix-notices.js METAFILE NODE_MODULES
// @ts-check
'use strict';
const fs = require('fs');
const path = require('path');

const [metafile, modules] = process.argv.slice(2);
if (!metafile || !modules) {
  console.error('usage: release-vsix-notices.js METAFILE NODE_MODULES');
  process.exit(2);
}
const meta = JSON.parse(fs.readFileSync(metafile, 'utf8'));
const dirs = new Set();
for (const input of Object.keys(meta.inputs)) {
  const m = /^(?:.*\/)?node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input);
  if (m) dirs.add(m[1]);
}
for (const name of [...dirs].sort()) {
  const dir = path.join(modules, name);
  const p = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const file = fs.readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!file) {
    console.error('release-vsix: no licence file in ' + name);
    process.exit(1);
  }
  process.stdout.write(`\n---- ${name} ${p.version} (${p.license}) ----\n\n`);
  process.stdout.write(fs.readFileSync(path.join(dir, file), 'utf8').trim() + '\n');
}
