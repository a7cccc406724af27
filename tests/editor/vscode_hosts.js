// The extension wherever it runs without its native zbcheck, and in a folder
// not yet trusted, in the same real VS Code as vscode_test.js:
// - the universal package in code-server's Node extension host (a desktop
//   VS Code on a platform without a package of its own), and in its web
//   worker host (VS Code for the web): findings, a quick fix, the plan on
//   line 1, the preview, and what Run Script says;
// - Restricted Mode: a folder whose settings name a zbcheck of its own, a
//   program that leaves a mark file when run, opened untrusted with the
//   platform package and with the universal one: the carried checker
//   checks, the folder's program never starts. (The engine's setting is read
//   the same way, settings.js; Run Script starts nothing away from Windows.)
//   node vscode_hosts.js TOOLS UNIVERSAL_VSIX ZBCHECK WORK PLATFORM_VSIX
// (the first four as vscode_test.js takes them).
'use strict';
const fs = require('fs');
const path = require('path');
const t = require('./vscode_test');

const { check, sleep, palette, openFile, goTo, waitFor } = t;
const [, universal, , work, platform] = process.argv.slice(2);
const { ws, shots } = t.folders;

async function markers() {
  const page = t.getPage();
  await page.keyboard.press('Control+Shift+M');
  const m = await waitFor('problems', async () => {
    const text = await page.locator('.markers-panel').innerText().catch(() => '');
    return text.includes('ZB001') && text;
  });
  await page.keyboard.press('Control+Shift+M');
  return m;
}

// Findings, a quick fix, the plan and the preview: the same in every host.
async function features(host, runSays) {
  const page = t.getPage();
  await openFile('greeter.zb');
  const lens = await waitFor('lens', async () => (await t.lensText()) || null, 30000);
  check(lens === 'Zembra will open a window "Greeter" with a console', `${host}: the plan on line 1: ${lens}`);

  await openFile('accents.zb');
  const m = await markers();
  check(m && /ZB001\n\[Ln 2, Col 25\]/.test(m), `${host}: the Problems panel: ZB001 at Ln 2, Col 25: ${JSON.stringify(m)}`);
  const line = 'window.text = "caf\u00e9 \u{1F600}" Func Console';
  await goTo(1, 1);
  await goTo(2, line.indexOf('Func Console') + 3);
  const bulb = page.locator('.lightBulbWidget.codicon >> visible=true').first();
  await bulb.waitFor({ state: 'visible', timeout: 15000 });
  await bulb.click();
  const entry = page.locator('.action-widget .monaco-list-row', { hasText: 'Fix: ' }).first();
  await entry.waitFor({ timeout: 10000 });
  await entry.click();
  const fixed = await waitFor('edit', async () => {
    const l = await t.lineTexts();
    return l[1] === 'window.text = "caf\u00e9 \u{1F600}" func console' && l;
  });
  check(!!fixed, `${host}: the quick fix changes the line: ${JSON.stringify(await t.lineTexts())}`);
  await page.keyboard.press('Control+Z');

  await openFile('cut.zb');
  await palette('Zembra: Open Preview');
  const frame = await waitFor('preview', async () => {
    for (const f of page.frames()) {
      if (await f.locator('#caption').count().catch(() => 0)) return f;
    }
    return null;
  }, 20000);
  check(!!frame, `${host}: the preview opens`);
  if (frame) {
    const caption = await frame.locator('#caption').innerText();
    const note = await frame.locator('#host-note').innerText().catch(() => '');
    check(caption === 'Cut here', `${host}: the preview's window caption: ${caption}`);
    check(/reads the editor's text, not (a|the) file on disk/.test(note),
      `${host}: the preview says whose bytes it shows: ${JSON.stringify(note)}`);
    await page.screenshot({ path: path.join(shots, `${host.replace(/\W+/g, '-')}-preview.png`) });
  }
  await palette('Zembra: Run Script');
  const said = await waitFor('run', async () => (await t.toastTexts()).find((x) => runSays.test(x)) || null);
  check(!!said, `${host}: Run Script says ${runSays}: ${JSON.stringify(await t.toastTexts())}`);
}

// A folder whose settings name programs of its own, each leaving a mark.
function untrustedFolder(name) {
  const folder = path.join(work, name);
  const marks = path.join(work, `${name}-marks`);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(marks, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, '.vscode'), { recursive: true });
  fs.mkdirSync(marks);
  fs.writeFileSync(path.join(folder, 'zbcheck'), `#!/bin/sh\ntouch '${marks}/zbcheck'\nexit 1\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(folder, '.vscode', 'settings.json'),
    JSON.stringify({ 'zembra.checker.path': path.join(folder, 'zbcheck') }));
  fs.copyFileSync(path.join(ws, 'accents.zb'), path.join(folder, 'accents.zb'));
  return { folder, marks };
}

async function restricted(host) {
  const page = t.getPage();
  // VS Code asks whether to trust the folder's authors: not answered yes.
  const no = page.locator('.monaco-dialog-box .monaco-button', { hasText: /don't trust|No/i }).first();
  await no.waitFor({ timeout: 20000 }).then(() => no.click()).catch(() => {});
  const badge = await waitFor('restricted', async () => {
    const text = await page.locator('.statusbar, .monaco-workbench').first().innerText().catch(() => '');
    return /Restricted Mode/.test(text) && 'Restricted Mode';
  });
  check(!!badge, `${host}: the folder opens in Restricted Mode`);
  await openFile('accents.zb');
  const m = await markers();
  check(m && /ZB001\n\[Ln 2, Col 25\]/.test(m), `${host}: in Restricted Mode the carried zbcheck checks: ${JSON.stringify(m)}`);
  // A restart reads the settings again.
  await palette('Zembra: Restart Checker');
  await sleep(3000);
}

async function main() {
  for (const d of Object.values(t.folders)) fs.mkdirSync(d, { recursive: true });
  t.fixtures();
  await t.withCodeServer({ vsix: universal, folder: ws, name: 'universal-node' },
    () => features('the universal package in the Node host', /runs on Windows only/));
  // The same package, kept to the web worker host as VS Code for the web
  // runs it.
  await t.withCodeServer({
    vsix: universal, folder: ws, name: 'universal-web',
    settings: { 'remote.extensionKind': { 'zembra.zembra': ['web'] } },
  }, () => features('the universal package in the web worker host', /cannot start the engine from VS Code for the web/));
  for (const [kind, file] of [['platform', platform], ['universal', universal]]) {
    const { folder, marks } = untrustedFolder(`untrusted-${kind}`);
    await t.withCodeServer({ vsix: file, folder, trust: true, name: `restricted-${kind}` },
      () => restricted(`the ${kind} package`));
    const left = fs.readdirSync(marks);
    check(left.length === 0, `the ${kind} package in Restricted Mode starts no program of the folder: ${JSON.stringify(left)}`);
  }
  t.finish();
}

main();
