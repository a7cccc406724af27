// The preview's client area against the engine's real window under Wine,
// as pixels: shared by the extension's test and the web page's.
'use strict';

// Pixels of a PNG, drawn in a page of their own.
async function pixels(browser, png) {
  const p = await browser.newPage();
  const data = await p.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return { width: img.width, height: img.height, data: [...ctx.getImageData(0, 0, img.width, img.height).data] };
  }, png.toString('base64'));
  await p.close();
  return data;
}

// Where the text is: the columns and rows with ink (dark pixels), and
// whether it runs into the right edge.
function ink(img) {
  // (columns: 1 where a column holds ink)
  const dark = (x, y) => { const i = (y * img.width + x) * 4; return img.data[i] + img.data[i + 1] + img.data[i + 2] < 3 * 128; };
  let left = img.width; let right = -1; let top = img.height; let bottom = -1;
  const columns = new Array(img.width).fill(0);
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (!dark(x, y)) continue;
      columns[x] = 1;
      left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  const corner = img.data.slice(((img.height - 2) * img.width + 2) * 4, ((img.height - 2) * img.width + 2) * 4 + 3);
  return { left, right, top, bottom, columns, width: img.width, height: img.height, corner: [...corner] };
}

// The preview's client area (PNG) against the engine's (PNG) for cut.zb:
// its size, the background, where the text starts, its rows, the letters
// column by column and the cut at the right edge.
async function compareWindow(check, browser, previewPng, enginePng) {
  const mine = ink(await pixels(browser, previewPng));
  const engine = ink(await pixels(browser, enginePng));
  const facts = JSON.stringify({ preview: { ...mine, columns: undefined }, engine: { ...engine, columns: undefined } });
  check(mine.width === 484 && mine.height === 361, `the preview's client area is 484 x 361: ${mine.width} x ${mine.height}`);
  check(mine.corner.join() === '245,245,245' && engine.corner.join() === '245,245,245', `both backgrounds #F5F5F5: ${facts}`);
  // Text from 30,40 in both (the ink starts a pixel or two inside its cell),
  // as high, and cut at the client area's right edge in both.
  check(Math.abs(mine.left - engine.left) <= 2 && mine.left >= 30 && mine.left <= 33, `the text starts at x 30 in both: ${facts}`);
  check(Math.abs(mine.top - engine.top) <= 2 && Math.abs(mine.bottom - engine.bottom) <= 2, `the text's rows match: ${facts}`);
  check(mine.right >= mine.width - 3 && engine.right >= engine.width - 3, `the text is cut at the right edge in both: ${facts}`);
  // Same font, same place: the columns with ink agree up to the narrower
  // edge, give or take a pixel of smoothing at a letter's side.
  let differ = 0;
  const upto = Math.min(mine.width, engine.width) - 1;
  const near = (cols, x) => cols[x - 1] || cols[x] || cols[x + 1];
  for (let x = 1; x < upto; x++) {
    differ += (mine.columns[x] && !near(engine.columns, x)) || (engine.columns[x] && !near(mine.columns, x)) ? 1 : 0;
  }
  check(differ <= upto * 0.02, `the same letters in the same columns (${differ} of ${upto} columns differ)`);
}

module.exports = { pixels, ink, compareWindow };
