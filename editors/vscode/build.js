// The extension's bundles, with esbuild: dist/extension.js for VS Code's
// Node extension host and, unless --node-only, dist/browser.js and
// dist/worker.js for its web worker host (VS Code for the web: the entry,
// and the worker that runs the WebAssembly checker). --metafile=FILE writes
// what the bundles hold, their inputs together, for the notices.
//   node build.js [--node-only] [--metafile=FILE]
// @ts-check
'use strict';
const fs = require('fs');
const esbuild = require('esbuild');

const args = process.argv.slice(2);
const nodeOnly = args.includes('--node-only');
const metafileArg = args.find((a) => a.startsWith('--metafile='));
const unknown = args.filter((a) => a !== '--node-only' && a !== metafileArg);
if (unknown.length) {
  console.error(`usage: node build.js [--node-only] [--metafile=FILE] (not ${unknown.join(' ')})`);
  process.exit(2);
}

/** @type {import('esbuild').BuildOptions} */
const common = {
  bundle: true, external: ['vscode'], preserveSymlinks: true, legalComments: 'none', logLevel: 'warning',
  metafile: true,
};
/** @type {import('esbuild').BuildOptions[]} */
const bundles = [
  { ...common, entryPoints: ['src/extension.js'], outfile: 'dist/extension.js', platform: 'node', format: 'cjs',
    target: 'node20' },
];
if (!nodeOnly) {
  bundles.push(
    { ...common, entryPoints: ['src/browser.js'], outfile: 'dist/browser.js', platform: 'browser', format: 'cjs' },
    { ...common, entryPoints: ['src/worker.js'], outfile: 'dist/worker.js', platform: 'browser', format: 'iife' },
  );
}

(async () => {
  /** @type {Record<string, unknown>} */
  const inputs = {};
  for (const options of bundles) {
    const result = await esbuild.build(options);
    Object.assign(inputs, result.metafile ? result.metafile.inputs : {});
  }
  if (metafileArg) fs.writeFileSync(metafileArg.slice('--metafile='.length), JSON.stringify({ inputs }));
})().catch(() => process.exit(1));
