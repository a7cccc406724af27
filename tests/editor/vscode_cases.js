// The cases of vscode_test.js, in the order a user meets them.
// @ts-check
'use strict';
const fs = require('fs');
const path = require('path');
const t = require('./vscode_test');
const { compareWindow } = require('./pixels');

const { check, sleep, palette, openFile, goTo, waitFor } = t;
const childProcess = require('child_process');

// The Problems panel's findings of one file, as "ZBnnn\n[Ln l, Col c]",
// once until(them) holds (or as they are at the timeout).
async function problemsOf(name, until) {
  const page = t.getPage();
  await page.keyboard.press('Control+Shift+M');
  let last = null;
  await waitFor(`problems of ${name}`, async () => {
    const m = await page.locator('.markers-panel').innerText().catch(() => '');
    const at = m.indexOf(`${name}\n`);
    if (at < 0) return null;
    const own = m.slice(at + name.length + 1).split(/\n(?=[a-z-]+\.zb\n)/)[0];
    last = (own.match(/ZB\d{3}\n\[Ln \d+, Col \d+\]/g) || []).sort();
    return until(last) || null;
  });
  await page.keyboard.press('Control+Shift+M');
  return last;
}

// zbcheck's findings on the saved file, as the Problems panel shows them.
function cliProblems(env, name) {
  const out = childProcess.spawnSync(env.zbcheck, ['--format=json', path.join(env.ws, name)], { encoding: 'utf8' }).stdout;
  return JSON.parse(out).files[0].diagnostics.filter((d) => !d.suppressed)
    .map((d) => `${d.code}\n[Ln ${Math.max(d.line, 1)}, Col ${Math.max(d.column, 1)}]`).sort();
}

async function languageAndColours() {
  const page = t.getPage();
  await openFile('greeter.zb');
  const mode = await waitFor('mode', async () => {
    const m = await page.locator('#status\\.editor\\.mode').innerText().catch(() => '');
    return m.includes('Zembra') && m;
  });
  check(mode && mode.includes('Zembra'), `the language mode is Zembra: ${mode}`);
  const cases = [
    [1, 3, 'keyword.control.directive.zembra', 'a directive'],
    [2, 27, 'string.quoted.double.zembra', 'quoted text'],
    [2, 18, 'variable.other.property.directive.zembra', 'Title ='],
    [4, 7, 'keyword.control.directive.zembra', 'a directive after // (the engine has no comments)'],
    [4, 25, null, 'prose'],
  ];
  for (const [line, column, scope, what] of cases) {
    const text = await t.tokenScopes(line, column);
    if (scope) check(text.includes(scope), `${what} at ${line}:${column} has ${scope}: ${JSON.stringify(text)}`);
    else {
      const scopes = (/textmate scopes\t([\s\S]*?)\nforeground/.exec(text) || [])[1];
      check(scopes === 'source.zembra', `${what} at ${line}:${column} has no scope but source.zembra: ${JSON.stringify(text)}`);
    }
  }
}

async function lensAndHover() {
  const page = t.getPage();
  const lens = await waitFor('lens', async () => (await t.lensText()) || null);
  check(lens === 'Zembra will open a window "Greeter" with a console', `the plan on line 1: ${lens}`);
  const r = await t.charRect(0, 2, 8);
  await page.mouse.move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const hover = await waitFor('hover', async () => {
    const h = await page.locator('.monaco-hover').first().innerText().catch(() => '');
    return h.includes('func console') && h;
  });
  check(hover && hover.includes('opens a console with the banner and the run report'), `hover on func console: ${hover}`);
  await page.mouse.move(5, 5);
  // An edit on line 2 changes the caption; the lens follows.
  await goTo(2, 33);
  await page.keyboard.type('s');
  const after = await waitFor('lens after edit', async () => {
    const l = await t.lensText();
    return l.includes('Greeters') && l;
  });
  check(after === 'Zembra will open a window "Greeters" with a console', `the plan after an edit: ${after}`);
  await page.keyboard.press('Control+Z');
}

async function squiggleAndFixes(env) {
  const page = t.getPage();
  await openFile('accents.zb');
  const line = 'window.text = "caf\u00e9 \u{1F600}" Func Console';
  const from = line.indexOf('Func Console');  // UTF-16 units, as the editor counts
  const under = (q, want) => q.filter((r) => Math.abs(r.left - want.left) < 1.5 && Math.abs(r.right - want.right) < 1.5
    && r.top < want.bottom && r.bottom > want.top);
  const want = await t.charRect(1, from, from + 'Func Console'.length);
  const s = await waitFor('squiggle', async () => { const q = await t.squiggles(); return under(q, want).length ? q : null; });
  check(s && want && under(s, want).length === 1,
    `a squiggle under exactly "Func Console" after non-ASCII text: ${JSON.stringify({ s, want })}`);
  await page.keyboard.press('Control+Shift+M');
  const markers = await waitFor('problems', async () => {
    const m = await page.locator('.markers-panel').innerText().catch(() => '');
    return m.includes('ZB001') && m.includes('accents.zb') && m;
  });
  check(markers && /ZB001\n\[Ln 2, Col 25\]/.test(markers),
    `the Problems panel: ZB001 at Ln 2, Col 25: ${JSON.stringify(markers)}`);
  // The code links to its section of the checks.md the package carries.
  const link = await page.evaluate(() => {
    const a = [...document.querySelectorAll('.markers-panel a')].find((e) => e.textContent.trim() === 'ZB001');
    return a ? a.getAttribute('href') || a.getAttribute('title') || a.outerHTML : [...document.querySelectorAll('.markers-panel .monaco-list-row')]
      .map((e) => e.innerHTML).find((h) => h.includes('ZB001'));
  });
  check(typeof link === 'string' && /checks\.md#zb001-letter-case-differs-from-a-directive/.test(link),
    `the code in the Problems panel links to its section: ${link}`);
  await page.keyboard.press('Control+Shift+M');

  // The quick fix, through the light bulb.
  for (const [item, expect] of /** @type {[string, (l: string[]) => boolean][]} */ ([
    ['Fix: ', (l) => l[1] === 'window.text = "caf\u00e9 \u{1F600}" func console'],
    ['Silence ZB001 on this line', (l) => l[1] === `${line} // zbcheck: ignore ZB001`],
  ])) {
    // The bulb comes when the cursor arrives on the finding.
    await goTo(1, 1);
    await goTo(2, from + 3);
    const before = (await t.squiggles()).length;
    const bulb = page.locator('.lightBulbWidget.codicon >> visible=true').first();
    await bulb.waitFor({ state: 'visible', timeout: 15000 });
    await bulb.click();
    const entry = page.locator('.action-widget .monaco-list-row', { hasText: item }).first();
    await entry.waitFor({ timeout: 10000 });
    await entry.click();
    const lines = await waitFor('edit', async () => { const l = await t.lineTexts(); return expect(l) && l; });
    check(!!lines, `the light bulb's "${item}" changes the line: ${JSON.stringify(await t.lineTexts())}`);
    const gone = await waitFor('gone', async () => ((await t.squiggles()).length === before - 1 ? true : null));
    check(gone === true, `after "${item}" the finding is gone`);
    await page.keyboard.press('Control+Z');
    await waitFor('back', async () => ((await t.squiggles()).length === before ? true : null));
  }
}

// The Problems panel's codes of one file, once want(codes) holds; the
// file brought to the front first, so that the panel opens on it.
async function problemCodesOf(name, want) {
  await openFile(name);
  /** @param {string[]} l */
  const codesOf = (l) => [...new Set(l.map((x) => x.slice(0, 5)))].sort();
  const got = await problemsOf(name, (l) => want(codesOf(l)));
  return got && want(codesOf(got)) ? codesOf(got) : null;
}

// The setting zembra.checker.ignore reaches the server as the user changes
// it, and a .zbcheckrc beside the script wins over it (accents.zb is the
// file open).
async function checkerSettings(env) {
  const has = (c) => (f) => f.includes(c);
  check(!!(await problemCodesOf('accents.zb', (f) => f.includes('ZB001') && f.includes('ZB014'))),
    'accents.zb has ZB001 and ZB014');
  t.workspaceSettings(env.ws, { 'zembra.checker.ignore': ['ZB001'] });
  const silenced = await problemCodesOf('accents.zb', (f) => !f.includes('ZB001') && f.includes('ZB014'));
  check(!!silenced, `zembra.checker.ignore ["ZB001"] silences ZB001 alone: ${JSON.stringify(silenced)}`);
  const rc = path.join(env.ws, '.zbcheckrc');
  fs.writeFileSync(rc, 'ignore=ZB014\n');
  const file = await problemCodesOf('accents.zb', (f) => f.includes('ZB001') && !f.includes('ZB014'));
  check(!!file, `a .zbcheckrc's ignore= wins over the setting: ${JSON.stringify(file)}`);
  fs.unlinkSync(rc);
  t.workspaceSettings(env.ws, {});
  check(!!(await problemCodesOf('accents.zb', (f) => has('ZB001')(f) && has('ZB014')(f))),
    'the file gone and the setting emptied: both again');
}

async function preview(env) {
  const page = t.getPage();
  await openFile('cut.zb');
  await palette('Zembra: Open Preview');
  const frame = await waitFor('preview', async () => {
    for (const f of page.frames()) {
      const n = await f.locator('#client').count().catch(() => 0);
      if (n) return f;
    }
    return null;
  }, 20000);
  check(!!frame, 'the preview opens beside the editor');
  if (!frame) return;
  const caption = await frame.locator('#caption').innerText();
  check(caption === env.engineCaption, `the caption as the engine's window shows it: ${caption} / ${env.engineCaption}`);
  await sleep(500);
  const shot = await frame.locator('#client').screenshot();
  fs.writeFileSync(path.join(env.shots, 'preview-client.png'), shot);
  await compareWindow(check, env.browser, shot, fs.readFileSync(env.enginePng));

  // The plan follows the typing: a console appears above the window.
  await goTo(1, 1);
  await page.keyboard.type('func console ');
  const lines = await waitFor('console', async () => {
    const c = await frame.locator('#console-text').innerText().catch(() => '');
    return c.includes('Activated') && c;
  });
  check(lines && lines.split('\n')[0] === '[Zembra Console Activated]' && /Executing script: .*cut\.zb/.test(lines)
    && lines.includes('Admin privileges: NO'), `the console's banner and run report: ${JSON.stringify(lines)}`);
  // The note under the console says what the engine does with it.
  const note = await frame.locator('#stages > p.note').first().innerText().catch(() => '');
  check(note === 'It stays open beside the window and closes with it.', `the console's note beside a window: ${note}`);
  // The picture for the README: the lens caught up, the side bar away.
  await waitFor('lens', async () => (await t.lensText()).includes('with a console') || null);
  await page.keyboard.press('Control+B');
  await sleep(500);
  await page.screenshot({ path: path.join(env.shots, 'vscode-preview.png') });
  await page.keyboard.press('Control+B');
  // Line 1 demands elevation: the prompt comes first.
  await goTo(1, 1);
  await page.keyboard.type('func adminlock ');
  const order = await waitFor('elevation', async () => {
    const ids = await frame.locator('#stages > div').evaluateAll((d) => d.map((e) => e.id));
    return ids[0] === 'elevation' && ids;
  });
  check(order && order.join() === 'elevation,console,window', `the elevation prompt first: ${order}`);
  // Nothing asked for: nothing happens.
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Func Window.new\n');
  const nothing = await waitFor('nothing', async () => (await frame.locator('#nothing').count()) > 0 || null);
  check(nothing === true, 'a script that asks for nothing: "Nothing happens"');
  await page.keyboard.press('Control+Z');
  await page.keyboard.press('Control+Z');
  await page.keyboard.press('Control+Z');
  await page.keyboard.press('Control+Z');
  // Asked again, it shows the one preview.
  await palette('Zembra: Open Preview');
  await sleep(1500);
  const tabs = await page.locator('.tab', { hasText: 'Preview cut.zb' }).count();
  check(tabs === 1, `"Open Preview" twice: one preview (${tabs} tabs)`);
}

// The preview of a script's frame whose caption is caption.
async function previewFrame(caption) {
  return waitFor(`preview of ${caption}`, async () => {
    for (const f of t.getPage().frames()) {
      const c = await f.locator('#caption').innerText({ timeout: 200 }).catch(() => null);
      if (c === caption) return f;
    }
    return null;
  }, 20000);
}

async function previewDetails() {
  const page = t.getPage();
  // A file that is not a script: no preview, said so where it is asked.
  await openFile('notes.txt');
  await page.keyboard.press('F1');
  const input = page.locator('.quick-input-widget input');
  await input.waitFor({ state: 'visible' });
  await input.fill('>Zembra: Open Preview');
  await sleep(1500);
  const offered = await page.locator('.quick-input-list .monaco-list-row', { hasText: 'Zembra: Open Preview' }).count();
  await input.press(offered ? 'Enter' : 'Escape');
  const said = offered ? await waitFor('not a script', async () =>
    (await t.toastTexts()).find((x) => x.includes('open a .zb script to preview it')) || null) : 'not offered';
  await sleep(1000);
  const empty = await page.locator('.tab', { hasText: 'Preview notes.txt' }).count();
  check(said && empty === 0, `Open Preview on notes.txt: ${said}, ${empty} preview(s)`);
  // A DEL byte is drawn as the engine's TextOutA draws it: a box.
  await openFile('del.zb');
  await palette('Zembra: Open Preview');
  const del = await previewFrame('Del');
  const drawn = del && await del.locator('#text').innerText().catch(() => null);
  check(drawn === 'a\u25afb', `a DEL byte in the text drawn as a box: ${JSON.stringify(drawn)}`);
  // A script renamed with its preview open: the preview follows it.
  await openFile('rename-me.zb');
  await palette('Zembra: Open Preview');
  check(!!(await previewFrame('Renamed')), 'the preview of rename-me.zb opens');
  await page.keyboard.press('Control+Shift+E');
  const row = page.locator('.explorer-folders-view .monaco-list-row', { hasText: 'rename-me.zb' }).first();
  await row.click();
  await page.keyboard.press('F2');
  const name = page.locator('.explorer-folders-view .monaco-inputbox input');
  await name.waitFor({ timeout: 10000 });
  await name.fill('renamed.zb');
  await name.press('Enter');
  const tab = await waitFor('renamed preview', async () =>
    (await page.locator('.tab', { hasText: 'Preview renamed.zb' }).count()) === 1 || null, 15000);
  await sleep(1500);
  const frame = await previewFrame('Renamed');
  const problem = frame ? await frame.locator('#problem').count() : -1;
  check(tab === true && frame && problem === 0, `after a rename the preview names renamed.zb and still draws it (${tab}, ${problem})`);
}

async function encodings(env) {
  const page = t.getPage();
  // Line ends the editor made one kind: zbcheck's findings on the file.
  await openFile('mixed.zb');
  const want = cliProblems(env, 'mixed.zb');
  const mixed = await problemsOf('mixed.zb', (got) => got.join() === want.join());
  check(mixed && mixed.join() === want.join() && !mixed.join().includes('ZB014'),
    `CR LF and LF with Windows-1252 text: zbcheck's findings ${JSON.stringify(want)}: ${JSON.stringify(mixed)}`);
  await openFile('mostly-cr.zb');
  const crs = cliProblems(env, 'mostly-cr.zb').map((x) => x.slice(0, 5));
  const lone = await problemsOf('mostly-cr.zb', (got) => got.map((x) => x.slice(0, 5)).join() === crs.join());
  check(lone && crs.includes('ZB018') && lone.map((x) => x.slice(0, 5)).join() === crs.join(),
    `lone CRs: zbcheck's findings ${JSON.stringify(crs)}: ${JSON.stringify(lone)}`);
  // Typed into an ASCII script, which VS Code writes in Windows-1252: no
  // ZB014; a character Windows-1252 lacks is the "?" that saving writes.
  await openFile('typed.zb');
  await goTo(1, 29);
  await page.keyboard.press('Delete');
  await page.keyboard.type('\u00e9');
  const lens = await waitFor('typed lens', async () => ((await t.lensText()).includes('caf\u00e9') ? t.lensText() : null));
  await sleep(1500);  // the squiggles of the check the lens came from
  const dirty = await page.locator('.tab.active.dirty').count();
  const line1 = await t.charRect(0, 0, 4);
  const marks = await t.squiggles();
  const onCaption = marks.filter((r) => line1 && r.top < line1.bottom && r.bottom > line1.top);
  check(lens && dirty === 1 && marks.length === 1 && onCaption.length === 0,
    `\u00e9 typed, unsaved: no ZB014 on the caption, the ZB001 below stays: ${lens} ${JSON.stringify({ dirty, marks, line1 })}`);
  await page.keyboard.insertText('\u0416');
  const shown = await waitFor('\u0416 shown', async () => ((await t.lineTexts())[0].includes('\u0416') ? (await t.lineTexts())[0] : null));
  const unsaved = await waitFor('lens of \u0416', async () => ((await t.lensText()).includes('caf\u00e9?') ? t.lensText() : null));
  await page.keyboard.press('Control+S');
  await sleep(1500);
  const bytes = fs.readFileSync(path.join(env.ws, 'typed.zb')).toString('latin1');
  const saved = await t.lensText();
  check(shown && shown.includes('caf\u00e9\u0416') && unsaved && bytes === 'func window.new Title = "caf\xe9?"\nFunc Console\n'
    && saved.includes('caf\u00e9?"'),
    `\u0416 typed and saved: the plan's "?" is the file's: ${shown} / ${unsaved} / ${JSON.stringify(bytes)} / ${saved}`);
}

async function task() {
  const page = t.getPage();
  await palette('Tasks: Run Build Task');
  await sleep(1000);
  await page.keyboard.press('Control+Shift+M');
  const markers = await waitFor('task problems', async () => {
    const m = await page.locator('.markers-panel').innerText().catch(() => '');
    return m.includes('task-only.zb') && m;
  }, 30000);
  check(markers && /task-only\.zb/.test(markers) && /ZB00\d/.test(markers) && /\[Ln 1, Col 1\]/.test(markers),
    `a task with $zbcheck fills the Problems panel: ${JSON.stringify(markers)}`);
  await page.keyboard.press('Control+Shift+M');
}

async function windows1252() {
  const page = t.getPage();
  await openFile('ansi.zb');
  const lines = await waitFor('ansi text', async () => { const l = await t.lineTexts(); return l[0].includes('caf') && l; });
  check(lines && lines[0] === 'window.text = "caf\u00e9 \u20ac"', `Windows-1252 text shows right: ${JSON.stringify(lines)}`);
  const encoding = await page.locator('#status\\.editor\\.encoding').innerText().catch(() => '');
  check(/1252/.test(encoding), `the status bar shows Windows 1252: ${encoding}`);
  // zbcheck on the file: ZB017 and ZB016 on line 1, ZB001 on line 2; no
  // ZB014, which the same text in UTF-8 would get.
  await page.keyboard.press('Control+Shift+M');
  const markers = await waitFor('ansi problems', async () => {
    const m = await page.locator('.markers-panel').innerText().catch(() => '');
    const own = m.slice(m.indexOf('ansi.zb'));
    return m.includes('ansi.zb') && own.includes('ZB001') && own;
  });
  const codes = markers ? markers.split(/\n(?=[a-z-]+\.zb\n)/)[0].match(/ZB\d{3}\n\[Ln \d+, Col \d+\]/g) : null;
  const want = ['ZB001\n[Ln 2, Col 1]', 'ZB016\n[Ln 1, Col 1]', 'ZB017\n[Ln 1, Col 1]'];
  check(codes && [...codes].sort().join() === want.join() && !markers.split(/\n(?=[a-z-]+\.zb\n)/)[0].includes('ZB014'),
    `the findings zbcheck gives on the file, no ZB014: ${JSON.stringify(codes)}`);
  await page.keyboard.press('Control+Shift+M');
}

async function runScript() {
  const page = t.getPage();
  await palette('Zembra: Run Script');
  const said = await waitFor('run', async () => (await t.toastTexts()).find((x) => x.includes('runs on Windows only')) || null);
  check(!!said, `Run Script away from Windows says so: ${said}`);
  void page;
}

async function brokenChecker(env) {
  const page = t.getPage();
  const missing = path.join(env.work, 'no-such', 'zbcheck');
  t.workspaceSettings(env.ws, { 'zembra.checker.path': missing });
  const said = await waitFor('missing', async () => {
    const m = (await t.toastTexts()).find((x) => x.includes(missing));
    return m || null;
  }, 20000);
  await page.screenshot({ path: path.join(env.shots, 'missing.png') });
  check(said && said.includes(`cannot start the checker ${missing}: no such file`), `a missing zbcheck: ${said}`);
  // A program that is no zbcheck: one message, in plain words.
  await palette('Notifications: Clear All Notifications');
  t.workspaceSettings(env.ws, { 'zembra.checker.path': '/bin/true' });
  await sleep(10000);
  await palette('Notifications: Show Notifications');
  await sleep(1000);
  const told = [...new Set(await t.toastTexts())];
  check(told.length === 1 && told[0].includes('/bin/true is not a zbcheck') && !/EPIPE|initiali[sz]ation|connection/i.test(told[0]),
    `a checker path naming /bin/true: one plain message: ${JSON.stringify(told)}`);
  await page.keyboard.press('Escape');
  await palette('Notifications: Clear All Notifications');
  // A zbcheck (it says so when asked) that dies as a server.
  const dying = path.join(env.work, 'dying-zbcheck');
  fs.writeFileSync(dying, '#!/bin/sh\n[ "$1" = --version ] && { echo "zbcheck 0.0.0"; exit 0; }\nexit 3\n', { mode: 0o755 });
  t.workspaceSettings(env.ws, { 'zembra.checker.path': dying });
  // Toasts hide after a while: the notification centre keeps them all.
  await sleep(8000);
  await palette('Notifications: Show Notifications');
  const last = await waitFor('dying', async () => {
    const m = (await t.toastTexts()).find((x) => x.includes('is not started again'));
    return m || null;
  }, 30000);
  check(last && last.includes(`the checker ${dying} stopped (exit code 3) 4 times`), `a zbcheck that dies: ${last}`);
  const restarts = (await t.toastTexts()).filter((x) => x.includes(dying) && x.includes('it is started again'));
  check(restarts.length >= 1, `each restart is told: ${JSON.stringify(restarts)}`);
  t.workspaceSettings(env.ws, {});
}

async function run(env) {
  await languageAndColours();
  await lensAndHover();
  await squiggleAndFixes(env);
  await checkerSettings(env);
  await preview(env);
  await previewDetails();
  await task();
  await windows1252();
  await encodings(env);
  await runScript();
  await brokenChecker(env);
}

module.exports = { run };
