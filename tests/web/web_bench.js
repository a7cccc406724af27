// @ts-check
// The web page's figures in headless Chromium (scripts/bench.sh): its first
// answer after being opened from disk, and the time from a keystroke to its
// findings on 1 MB scripts. Prints, judges nothing.
//   node web_bench.js TOOLS PAGE ROUNDS SCRIPT...
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { pathToFileURL } = require('url');

const [tools, pageDir, roundsText, ...scripts] = process.argv.slice(2);
const rounds = Number(roundsText);
const { chromium } = require(path.join(tools, 'tools/node_modules/playwright-core'));
const url = pathToFileURL(path.join(pageDir, 'index.html')).href;

/** @param {number[]} xs */
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** @param {number} x */
const ms = (x) => `${x.toFixed(1)} ms`;

/** @param {any} page @param {number} before */
async function settled(page, before) {
  await page.waitForFunction((/** @type {number} */ n) => {
    const p = /** @type {any} */ (globalThis).zembraPage;
    return p && p.timing.checks > n && !p.state.running && p.timing.frame >= 0;
  }, before, { timeout: 60000 });
}

async function main() {
  const browser = await chromium.launch({ executablePath: '/usr/lib/chromium/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu'] });
  /** @type {string[][]} */
  const rows = [['web page figure', 'median', 'max', 'goal']];
  // Opened from disk, each time in a fresh context (nothing cached): from
  // the navigation's start to the first answer shown.
  const first = [];
  for (let i = 0; i < rounds; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await settled(page, 0);
    first.push(await page.evaluate(() => /** @type {any} */ (globalThis).zembraPage.timing.first));
    await context.close();
  }
  rows.push(['first answer, opened from disk', ms(median(first)), ms(Math.max(...first)), '<= 300 ms']);
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(url);
  await settled(page, 0);
  for (const script of scripts) {
    const bytes = fs.readFileSync(script);
    const before = await page.evaluate(() => /** @type {any} */ (globalThis).zembraPage.timing.checks);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open-button')]);
    await chooser.setFiles({ name: path.basename(script), mimeType: 'application/octet-stream', buffer: bytes });
    await settled(page, before);
    const shown = await page.locator('#findings li').count();
    await page.focus('#script');
    await page.keyboard.press('Control+End');
    const found = [];
    const framed = [];
    for (let i = 0; i < rounds; ++i) {
      const n = await page.evaluate(() => {
        const p = /** @type {any} */ (globalThis).zembraPage;
        p.timing.frame = -1;
        return p.timing.checks;
      });
      await page.keyboard.type(i % 2 ? 'x' : ' ');
      await settled(page, n);
      // A fast typist's pace: the frame of one key is drawn before the next.
      await page.waitForTimeout(150);
      const t = await page.evaluate(() => /** @type {any} */ (globalThis).zembraPage.timing);
      found.push(t.last);
      framed.push(t.frame);
    }
    const name = `${(bytes.length / 1e6).toFixed(0)} MB, ${path.basename(script)} (${shown} findings shown)`;
    rows.push([`keystroke to findings, ${name}`, ms(median(found)), ms(Math.max(...found)), '<= 16 ms']);
    rows.push([`keystroke to the next frame, ${name}`, ms(median(framed)), ms(Math.max(...framed)), '']);
  }
  await browser.close();
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  for (const r of rows) console.log(r.map((c, i) => c.padEnd(widths[i])).join('  ').trimEnd());
  // What a user downloads: the page as it is, and compressed.
  let size = 0;
  let packed = 0;
  for (const f of fs.readdirSync(pageDir)) {
    const data = fs.readFileSync(path.join(pageDir, f));
    size += data.length;
    packed += zlib.gzipSync(data, { level: 9 }).length;
  }
  const module = fs.readFileSync(path.join(pageDir, 'zbcheck-module.js'));
  console.log(`the page: ${size} bytes in ${fs.readdirSync(pageDir).length} files, ${packed} gzipped; `
    + `the embedded module (zbcheck-module.js) ${module.length} bytes, ${zlib.gzipSync(module, { level: 9 }).length} gzipped`);
}

main().catch((e) => {
  console.error(`web_bench: ${e.stack}`);
  process.exit(1);
});
