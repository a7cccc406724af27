// The web page (scripts/web-build.sh's folder) in headless Chromium driven by
// playwright-core, opened from disk and from a static server, as a user
// uses it: files opened, text typed, fixes clicked, links shared, against
// the native zbcheck on the same bytes and the engine's real window.
//   node web_test.js TOOLS PAGE ZBCHECK WORK ENGINE_PNG ENGINE_CAPTION SHOTS SCRIPT...
// PAGE is the built page's folder; ENGINE_PNG the engine's client area under
// Wine for cut.zb (engine-window.sh), ENGINE_CAPTION its caption; SHOTS gets
// the screenshots; each SCRIPT is checked by both (fixtures, examples).
// @ts-check
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const { pathToFileURL } = require('url');
const childProcess = require('child_process');
const { compareWindow } = require('../editor/pixels');

const [tools, pageDir, zbcheck, work, enginePng, engineCaption, shots, ...scripts] = process.argv.slice(2);
const { chromium } = require(path.join(tools, 'tools/node_modules/playwright-core'));

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

const pageUrl = pathToFileURL(path.join(pageDir, 'index.html')).href;

// --- the native checker, and what it says the page must show ---------------

// zbcheck --format=json NAME in a folder of its own (the name is the engine's
// concern: ZB015).
function native(bytes, name) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  const r = childProcess.spawnSync(zbcheck, ['--format=json', name], { cwd: dir, encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true });
  return JSON.parse(r.stdout).files[0];
}

// The characters of bytes [from, to) as the engine reads them, by Node's own
// decoders: Windows-1252, UTF-8 after a byte order mark; a CR LF one line
// end, a lone CR the sign the page shows for it.
function charsOf(bytes, from, to) {
  const utf8 = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  const decoder = new TextDecoder(utf8 ? 'utf-8' : 'windows-1252');
  let s = '';
  let run = from;
  for (let i = from; i < to; ++i) {
    if (bytes[i] !== 0x0d) continue;
    s += decoder.decode(bytes.subarray(run, i));
    if (bytes[i + 1] === 0x0a) {
      s += '\n';
      if (i + 1 < to) ++i;
    } else s += '\u240d';
    run = i + 1;
  }
  return s + decoder.decode(bytes.subarray(run, Math.max(run, to)));
}

// The byte where LINE:COLUMN is, lines counted at LF.
function byteAt(bytes, line, column) {
  let at = 0;
  for (let l = 1; l < line; ++l) at = bytes.indexOf(0x0a, at) + 1;
  return at + column - 1;
}

// What the page must show for the bytes: the list as LINE:COLUMN ZBnnn and
// the message, and the marked characters (overlapping findings share one).
function expected(bytes, name) {
  const file = native(bytes, name);
  const shown = file.diagnostics.filter((d) => !d.suppressed);
  const list = shown.map((d) => `${d.line || 1}:${d.column || 1} ${d.code} ${d.severity}: ${d.message}`);
  const ranges = shown.filter((d) => d.line > 0).map((d) => {
    const b = byteAt(bytes, d.line, d.column);
    return [b, Math.min(b + Math.max(d.length, 1), bytes.length)];
  }).filter(([b, e]) => e > b).sort((x, y) => x[0] - y[0] || y[1] - x[1]);
  const merged = [];
  for (const [b, e] of ranges) {
    const last = merged[merged.length - 1];
    if (last && b < last[1]) last[1] = Math.max(last[1], e);
    else merged.push([b, e]);
  }
  return { file, list, marks: merged.map(([b, e]) => charsOf(bytes, b, e)) };
}

// --- the page ------------------------------------------------------------------

async function shown(page) {
  return page.evaluate(() => ({
    list: [...document.querySelectorAll('#findings li')].map((li) =>
      `${li.querySelector('.place').textContent} ${li.querySelector('.message').textContent}`),
    marks: [...document.querySelectorAll('#backdrop mark')].map((m) => m.textContent),
    plan: document.getElementById('plan').textContent,
    text: /** @type {HTMLTextAreaElement} */ (document.getElementById('script')).value,
  }));
}

// Waits for the check of the last change to be shown.
async function settled(page, before) {
  await page.waitForFunction((n) => {
    const p = globalThis.zembraPage;
    return p && p.timing.checks > n && !p.state.running;
  }, before, { timeout: 10000 });
}

async function checks(page) {
  return page.evaluate(() => (globalThis.zembraPage ? globalThis.zembraPage.timing.checks : 0));
}

// Opens bytes as a user does: the file picker of "Open a .zb file...".
async function openBytes(page, bytes, name) {
  const before = await checks(page);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open-button')]);
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
  await settled(page, before);
}

// The bytes "Save the script" writes.
async function saved(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  return fs.readFileSync(await download.path());
}

async function freshPage(context, url = pageUrl) {
  const page = await context.newPage();
  page.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  await page.goto(url);
  await settled(page, 0);
  return page;
}

// --- the cases -----------------------------------------------------------------

// The scripts the page is compared on beyond the fixtures: Windows-1252 and
// UTF-8 text before a finding on its line, line ends of each kind.
const own = {
  'ansi-before.zb': Buffer.from('window.text = "caf\xe9 \x80 \x93x\x94" Func Console\r\nfunc window.new Title = "Caf\xe9"\r\n', 'latin1'),
  'bom-before.zb': Buffer.from('\ufefffunc window.new Title = "Gr\u00fc\u00dfe"\nwindow.text = "caf\u00e9 \u{1F600}" Func Console\n', 'utf8'),
  'mixed-ends.zb': Buffer.from('func console\r\nwindow.text = "\xe9t\xe9"\nFunc Window.new\rTitle = "x"\r\n', 'latin1'),
  'refused.txt': Buffer.from('func console\n'),
};

async function sameFindings(context) {
  const page = await freshPage(context);
  const files = scripts.map((f) => [path.basename(f), fs.readFileSync(f)]);
  for (const [name, bytes] of Object.entries(own)) files.push([name, bytes]);
  let same = 0;
  for (const [name, bytes] of files) {
    await openBytes(page, bytes, name);
    const want = expected(bytes, name);
    const got = await shown(page);
    const ok = JSON.stringify(got.list) === JSON.stringify(want.list) && JSON.stringify(got.marks) === JSON.stringify(want.marks);
    if (ok) ++same;
    else check(false, `${name}: the page shows what zbcheck finds: ${JSON.stringify({ got: { list: got.list, marks: got.marks }, want: { list: want.list, marks: want.marks } })}`);
  }
  check(same === files.length && files.length > 40, `the same findings, places and marked characters as the native zbcheck on ${same} of ${files.length} scripts`);

  // The plan with the caption as the engine draws its bytes (ANSI).
  const plans = [
    ['clean-ansi.zb', 'Zembra will open a window "Gr\u00f6\u00dfe".', 'Caf\u00e9 \u201couvert\u201d'],
    ['zb014-non-ascii.zb', 'Zembra will open a window "Gr\u00c3\u00bc\u00c3\u0178e".', null],
    ['ansi-before.zb', 'Zembra will open a window "Caf\u00e9".', 'caf\u00e9 \u20ac \u201cx\u201d'],
    ['bom-before.zb', 'Zembra will open a window "Gr\u00c3\u00bc\u00c3\u0178e".', 'caf\u00c3\u00a9 \u00f0\u0178\u02dc\u20ac'],
  ];
  for (const [name, sentence, text] of plans) {
    const file = files.find(([n]) => n === name);
    if (!file) { check(false, `${name} is among the scripts`); continue; }
    await openBytes(page, file[1], name);
    const got = await shown(page);
    const drawn = await page.locator('#stages #text').textContent().catch(() => null);
    check(got.plan === sentence && (text === null || drawn === text),
      `${name}: the plan and the window's text as the engine draws the bytes: ${JSON.stringify([got.plan, drawn])}`);
  }
  await page.close();
}

async function fixes(context) {
  const page = await freshPage(context);
  // Each fix by a click: the saved bytes are the native edit applied (a new
  // line in the file's own line end), and zbcheck finds no more of it there.
  const cases = [
    ['ansi-before.zb', 'ZB001'],
    ['bom-before.zb', 'ZB001'],
    ['crlf-insert.zb', 'ZB017', Buffer.from('window.text = "d\xe9j\xe0"\r\nfunc console\r\n', 'latin1')],
  ];
  for (const [name, code, given] of cases) {
    const bytes = given || own[name];
    await openBytes(page, bytes, name);
    const finding = native(bytes, name).diagnostics.find((d) => d.code === code);
    const before = await checks(page);
    await page.locator('#findings li', { hasText: code }).first().locator('.fix').click();
    await settled(page, before);
    const b = byteAt(bytes, finding.line, finding.edit.column);
    let text = Buffer.from(finding.edit.text, 'utf8');
    if (bytes.includes('\r\n')) text = Buffer.from(text.toString('latin1').replace(/\n/g, '\r\n'), 'latin1');
    const want = Buffer.concat([bytes.subarray(0, b), text, bytes.subarray(b + finding.edit.length)]);
    const got = await saved(page);
    const left = native(got, name).diagnostics.filter((d) => d.code === code && d.line === finding.line);
    check(got.equals(want) && left.length === 0,
      `${name}: the fix of ${code} by a click writes the edit's bytes and the finding goes: ${JSON.stringify(got.toString('latin1'))}`);
    const listed = (await shown(page)).list.filter((l) => l.includes(code) && l.startsWith(`${finding.line}:`));
    check(listed.length === 0, `${name}: the page's list drops the fixed ${code}: ${JSON.stringify(listed)}`);
  }

  // A finding's place selects its characters in the script.
  await openBytes(page, own['bom-before.zb'], 'bom-before.zb');
  await page.locator('#findings li', { hasText: 'ZB001' }).first().locator('.place').click();
  const selected = await page.evaluate(() => {
    const area = /** @type {HTMLTextAreaElement} */ (document.getElementById('script'));
    return document.activeElement === area && area.value.slice(area.selectionStart, area.selectionEnd);
  });
  check(selected === 'Func Console', `a finding's place selects its characters: ${JSON.stringify(selected)}`);

  // A file dropped on the page is read as its bytes.
  const dropped = Buffer.from('window.text = "\xe0 \x9c"\nFunc console\n', 'latin1');
  const beforeDrop = await checks(page);
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'dropped.zb'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [...dropped]);
  await settled(page, beforeDrop);
  check((await shown(page)).text === 'window.text = "\u00e0 \u0153"\nFunc console\n' && (await saved(page)).equals(dropped)
    && JSON.stringify((await shown(page)).list) === JSON.stringify(expected(dropped, 'dropped.zb').list),
  'a dropped file: its bytes, read as Windows-1252, and zbcheck\'s findings on them');

  // From the keyboard alone: Tab from the script to the first fix, Enter.
  await openBytes(page, Buffer.from('Func console\n'), 'keys.zb');
  await page.focus('#script');
  let reached = false;
  for (let i = 0; i < 12 && !reached; ++i) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement && document.activeElement.classList.contains('fix'));
  }
  const before = await checks(page);
  if (reached) await page.keyboard.press('Enter');
  if (reached) await settled(page, before);
  check(reached && (await shown(page)).text === 'func console\n', 'Tab reaches a fix and Enter applies it');
  // Typing a character Windows-1252 lacks: the text shows the "?" the bytes hold.
  await page.focus('#script');
  await page.keyboard.press('Control+End');
  const typed = await checks(page);
  await page.keyboard.type('\u0416');
  await settled(page, typed);
  const after = await shown(page);
  const bytes = await saved(page);
  check(after.text === 'func console\n?' && bytes.toString('latin1') === 'func console\n?',
    `a character Windows-1252 lacks is "?" in the text and in the bytes: ${JSON.stringify([after.text, bytes.toString('latin1')])}`);
  await page.close();
}

// Typing: each edit writes only its own bytes (bytes.js's edit); after every
// kind of edit, in every kind of script, the page holds what reading its
// bytes afresh gives, and shows what zbcheck finds in them.
async function typing(context) {
  const page = await freshPage(context);
  const scripts = {
    'crlf-ansi.zb': Buffer.from('func console\r\nwindow.text = "caf\xe9"\r\nFunc window.new\r\n', 'latin1'),
    'lone-cr.zb': Buffer.from('func console\rwindow.text = "x"\nfunc window.new\r\n\r\n', 'latin1'),
    'bom.zb': Buffer.from('\ufefffunc window.new Title = "\u00e9t\u00e9"\nwindow.text = "\u{1F600}"\nfunc Console\n', 'utf8'),
  };
  /** @type {[string, () => Promise<void>][]} */
  const edits = [
    ['a letter in a line', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.press('ArrowDown'); await page.keyboard.press('End'); await page.keyboard.press('ArrowLeft'); await page.keyboard.type('Q'); }],
    ['Backspace at a line start', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.press('ArrowDown'); await page.keyboard.press('Home'); await page.keyboard.press('Backspace'); }],
    ['Enter', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.press('End'); await page.keyboard.press('Enter'); }],
    ['Delete of a line end', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.press('End'); await page.keyboard.press('Delete'); }],
    ['a selection typed over', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.press('Shift+ArrowDown'); await page.keyboard.press('Shift+End'); await page.keyboard.type('func  console'); }],
    ['text before the first character', async () => { await page.keyboard.press('Control+Home'); await page.keyboard.type('x '); }],
    // (In lone-cr.zb a CR then comes to stand before a line end.)
    ['the rest of a line after its 13th character', async () => { await page.keyboard.press('Control+Home'); for (let i = 0; i < 13; ++i) await page.keyboard.press('ArrowRight'); await page.keyboard.press('Shift+End'); await page.keyboard.press('Backspace'); }],
    ['a character at the end', async () => { await page.keyboard.press('Control+End'); await page.keyboard.type('\u00e9'); }],
  ];
  const wrong = [];
  for (const [name, bytes] of Object.entries(scripts)) {
    for (const [what, keys] of edits) {
      // Each edit on the script as opened.
      await openBytes(page, bytes, name);
      await page.focus('#script');
      const before = await checks(page);
      await keys();
      await settled(page, before);
      const same = await page.evaluate(() => {
        const g = /** @type {any} */ (globalThis);
        const s = g.zembraPage.state.script;
        const again = g.zembraBytes.read(s.bytes);
        const area = /** @type {HTMLTextAreaElement} */ (document.getElementById('script'));
        return s.text === again.text && s.text === area.value && s.at.join() === again.at.join() && s.lines.join() === again.lines.join();
      });
      const saved = await page.evaluate(() => Array.from(/** @type {any} */ (globalThis).zembraPage.state.script.bytes));
      const got = (await shown(page)).list;
      const want = expected(Buffer.from(saved), name).list;
      if (!same || JSON.stringify(got) !== JSON.stringify(want)) wrong.push(`${name}, ${what}: ${JSON.stringify({ same, got, want, bytes: Buffer.from(saved).toString('latin1') })}`);
    }
  }
  check(wrong.length === 0, `after ${edits.length} kinds of edit in ${Object.keys(scripts).length} scripts, the page reads its bytes as afresh and shows zbcheck's findings: ${wrong.join(' | ')}`);
  await page.close();
}

async function links(context) {
  // Shared from the page, opened again: the same bytes, the fragment as
  // RFC 4648 base64url without padding.
  const page = await freshPage(context);
  // (Of a length that base64 pads, with the bytes that give "-" and "_".)
  const bytes = Buffer.from('func window.new Title = "\xc0 bient\xf4t"\r\nwindow.text = "\xff\xfe?>"\r\nFunc console\r\n', 'latin1');
  await openBytes(page, bytes, 'share.zb');
  await page.click('#share');
  const link = await page.inputValue('#link');
  const want = `${pageUrl}#zb=${bytes.toString('base64url')}`;
  check(link === want && page.url() === want, `the link is the page's address, #zb= and the bytes in base64url: ${link}`);
  const again = await freshPage(context, link);
  const got = await saved(again);
  check(got.equals(bytes), `the link opens the same bytes: ${JSON.stringify(got.toString('latin1'))}`);
  check(JSON.stringify((await shown(again)).list) === JSON.stringify(expected(bytes, 'shared.zb').list),
    'the link opened again shows the same findings');
  await again.close();
  // A link any tool makes: a UTF-8 file with a byte order mark and a
  // four-byte character; padding, which some tools write, is read too.
  const utf8 = Buffer.from('\ufeffwindow.text = "\u{1F600}" Func Console\n', 'utf8');
  for (const fragment of [utf8.toString('base64url'), `${utf8.toString('base64url')}=`]) {
    const p = await freshPage(context, `${pageUrl}#zb=${fragment}`);
    const s = await shown(p);
    check(s.text === 'window.text = "\u{1F600}" Func Console\n' && (await saved(p)).equals(utf8)
      && JSON.stringify(s.list) === JSON.stringify(expected(utf8, 'shared.zb').list), `a link made elsewhere opens its bytes: ${fragment}`);
    await p.close();
  }
  const bad = await freshPage(context, `${pageUrl}#zb=%%%`);
  const said = await bad.locator('#status').textContent();
  check(/not base64url/.test(said), `a link whose fragment is not base64url says so: ${said}`);
  await bad.close();
  await page.close();
}

async function preview(context, browser) {
  const page = await freshPage(context);
  const cut = Buffer.from('func window.new Title = "Cut here"\nwindow.text = "The quick brown fox jumps over the lazy dog, then runs far past the edge"\n');
  await openBytes(page, cut, 'cut.zb');
  const caption = await page.locator('#stages #caption').textContent();
  check(caption === engineCaption, `the caption as the engine's window shows it: ${caption} / ${engineCaption}`);
  await page.waitForTimeout(300);
  const shot = await page.locator('#stages #client').screenshot();
  fs.writeFileSync(path.join(shots, 'web-client.png'), shot);
  await compareWindow(check, browser, shot, fs.readFileSync(enginePng));
  // The stages follow the script: elevation first, then the console.
  await openBytes(page, Buffer.from('func adminlock\nfunc console\nfunc window.new\n'), 'order.zb');
  const order = await page.locator('#stages > div').evaluateAll((d) => d.map((e) => e.id));
  check(order.join() === 'elevation,console,window', `the elevation prompt, the console, the window: ${order}`);
}

// Served by a static server: every request goes to the page's own folder
// while it loads, none at all after, and it keeps working offline.
async function offline(browser) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(pageDir, name);
    if (!file.startsWith(pageDir) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)] || 'text/plain';
    res.writeHead(200, { 'content-type': type });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', () => r(null)));
  const origin = `http://127.0.0.1:${/** @type {import('net').AddressInfo} */ (server.address()).port}`;
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  try {
    const page = await freshPage(context, `${origin}/`);
    const loading = requests.splice(0);
    check(loading.length > 0 && loading.every((u) => u.startsWith(`${origin}/`)), `while loading, only the page's own files: ${loading.join(' ')}`);
    // What a user does after loading: type, fix, share, open a file.
    await page.focus('#script');
    await page.keyboard.press('Control+A');
    const before = await checks(page);
    await page.keyboard.type('Func console\n');
    await settled(page, before);
    const fixed = await checks(page);
    await page.locator('.fix').first().click();
    await settled(page, fixed);
    await page.click('#share');
    await openBytes(page, Buffer.from('func Window.new\n'), 'online.zb');
    check(requests.length === 0, `after loading, no request leaves the page: ${requests.join(' ')}`);
    // And with the network gone.
    await context.setOffline(true);
    await page.focus('#script');
    await page.keyboard.press('Control+End');
    const typed = await checks(page);
    await page.keyboard.type('Func console\n');
    await settled(page, typed);
    const s = await shown(page);
    check(s.list.some((l) => l.startsWith('2:1 ZB001')), `offline, the page still checks: ${JSON.stringify(s.list)}`);
  } finally {
    await context.close();
    server.close();
  }
}

// Light, dark and forced colours (high contrast): the script, the list and
// the page read with a contrast of at least 4.5:1.
async function schemes(browser) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(pageUrl);
  await settled(page, 0);
  for (const media of [{ colorScheme: 'light' }, { colorScheme: 'dark' }, { forcedColors: 'active' }, { forcedColors: 'active', colorScheme: 'dark' }]) {
    await page.emulateMedia(media);
    const ratios = await page.evaluate(() => {
      const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
      const lum = ([r, g, b]) => {
        const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      // The colour behind an element: its own, or its nearest opaque ancestor's.
      const behind = (e) => {
        for (let n = e; n; n = n.parentElement) {
          const c = rgb(getComputedStyle(n).backgroundColor);
          if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) return c.slice(0, 3);
        }
        return [255, 255, 255];
      };
      const ratio = (sel) => {
        const e = document.querySelector(sel);
        const a = lum(rgb(getComputedStyle(e).color).slice(0, 3)); const b = lum(behind(e));
        return Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 10) / 10;
      };
      return Object.fromEntries(['#about', '#script', '#findings .message', '#findings .place', '.hint', '#plan'].map((s) => [s, ratio(s)]));
    });
    const low = Object.entries(ratios).filter(([, r]) => !(r >= 4.5));
    check(low.length === 0, `${JSON.stringify(media)}: text contrast of at least 4.5:1: ${JSON.stringify(ratios)}`);
    await page.screenshot({ path: path.join(shots, `scheme-${Object.values(media).join('-')}.png`) });
  }
  await page.close();
}

async function main() {
  fs.mkdirSync(work, { recursive: true });
  fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: '/usr/lib/chromium/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
    // From disk: every request is a file of the page's folder.
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    const first = await freshPage(context);
    const about = await first.locator('header p').first().textContent();
    check(/^This page shows what the Zembra engine will do with a \.zb script/.test(about) && (await first.locator('#plan').textContent()).startsWith('Zembra will'),
      `opened from disk, it says what it is and gives its first answer: ${about}`);
    await first.close();
    await sameFindings(context);
    await fixes(context);
    await typing(context);
    await links(context);
    await preview(context, browser);
    const foreign = requests.filter((u) => !u.startsWith(pathToFileURL(pageDir).href));
    check(foreign.length === 0, `from disk, no request but the page's own files: ${foreign.join(' ')}`);
    // The picture for the README.
    const page = await freshPage(context);
    await openBytes(page, Buffer.from('func console\nfunc window.new Title = "Greeter"\nwindow.text = "Hello, world"\nFunc Adminlock\nwindow.text  = "Bye"\n'), 'greeter.zb');
    await page.screenshot({ path: path.join(shots, 'web-page.png'), fullPage: true });
    await context.close();
    await offline(browser);
    await schemes(browser);
  } catch (e) {
    check(false, `the run went to its end: ${e.stack}`);
  } finally {
    await browser.close().catch(() => {});
  }
  console.log(`${failures.length} failure(s)`);
  process.exit(failures.length ? 1 : 0);
}

main();
