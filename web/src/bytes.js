// @ts-check
// A script as the engine reads it: its bytes, shown as text (Windows-1252, or
// UTF-8 after a byte order mark) with a map from each byte to its place in
// the text, written back to bytes after an edit, and carried in a link's
// fragment as base64url. No browser API but atob/btoa: Node runs it too.
(function () {
  'use strict';

  // The characters of Windows-1252's bytes 0x80 to 0x9f; the five bytes it
  // leaves undefined stand for the C1 control of the same number.
  const HIGH = [
    0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d,
    0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a,
    0x153, 0x9d, 0x17e, 0x178,
  ];
  /** @type {Map<number, number>} */
  const BACK = new Map(HIGH.map((c, i) => [c, 0x80 + i]));
  // A lone CR ends no line for the engine: it shows as this sign, on its line.
  const LONE_CR = '\u240d';

  /** @param {number} b */
  function cp1252(b) {
    return b >= 0x80 && b < 0xa0 ? HIGH[b - 0x80] : b;
  }

  /** Windows-1252 text of bytes, as the engine's ANSI calls draw them. @param {Uint8Array} bytes */
  function ansiText(bytes) {
    let s = '';
    for (const b of bytes) s += String.fromCharCode(cp1252(b));
    return s;
  }

  /**
   * Length of the well-formed UTF-8 sequence at bytes[i] (shortest form, no
   * surrogates, at most U+10FFFF), or 0: the checker's own rule.
   * @param {Uint8Array} p @param {number} i
   */
  function utf8Sequence(p, i) {
    const c = p[i];
    const cont = (/** @type {number} */ k) => i + k < p.length && (p[i + k] & 0xc0) === 0x80;
    if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
      const lo = c === 0xe0 ? 0xa0 : 0x80;
      const hi = c === 0xed ? 0x9f : 0xbf;
      return i + 1 < p.length && p[i + 1] >= lo && p[i + 1] <= hi && cont(2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
      const lo = c === 0xf0 ? 0x90 : 0x80;
      const hi = c === 0xf4 ? 0x8f : 0xbf;
      return i + 1 < p.length && p[i + 1] >= lo && p[i + 1] <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
  }

  /** The code point of the n-byte UTF-8 sequence at p[i]. @param {Uint8Array} p @param {number} i @param {number} n */
  function utf8Point(p, i, n) {
    if (n === 2) return ((p[i] & 0x1f) << 6) | (p[i + 1] & 0x3f);
    if (n === 3) return ((p[i] & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f);
    return ((p[i] & 0x07) << 18) | ((p[i + 1] & 0x3f) << 12) | ((p[i + 2] & 0x3f) << 6) | (p[i + 3] & 0x3f);
  }

  /**
   * @typedef {{ bytes: Uint8Array, text: string, utf8: boolean, eol: string,
   *   at: Uint32Array, lines: Uint32Array }} Script
   * at[b]: where byte b starts in the text (at[length]: the text's end);
   * lines[n]: the byte where line n + 1 starts, lines counted at LF bytes as
   * the checker counts them.
   */

  /**
   * Reads bytes as the engine does: Windows-1252, or UTF-8 after a byte
   * order mark (which the text leaves out). A CR LF shows as one line end.
   * @param {Uint8Array} bytes
   * @returns {Script}
   */
  function read(bytes) {
    const n = bytes.length;
    const utf8 = n >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
    const at = new Uint32Array(n + 1);
    // The text's UTF-16 units, decoded in one call at the end: a megabyte
    // takes a few milliseconds, as each keystroke needs.
    const units = new Uint16Array(n);
    const lone = LONE_CR.charCodeAt(0);
    let length = 0;
    let ends = 0;
    let eol = '';
    for (let i = utf8 ? 3 : 0; i < n;) {
      const b = bytes[i];
      at[i] = length;
      if (b === 0x0a) {
        ++ends;
        if (!eol) eol = '\n';
        units[length++] = 0x0a;
        ++i;
      } else if (b === 0x0d) {
        if (i + 1 < n && bytes[i + 1] === 0x0a) {
          if (!eol) eol = '\r\n';
          at[i + 1] = length;
          ++ends;
          units[length++] = 0x0a;
          i += 2;
        } else {
          units[length++] = lone;
          ++i;
        }
      } else if (b < 0x80) {
        units[length++] = b;
        ++i;
      } else if (!utf8) {
        units[length++] = b < 0xa0 ? HIGH[b - 0x80] : b;
        ++i;
      } else {
        const k = utf8Sequence(bytes, i);
        if (k === 0) {
          units[length++] = 0xfffd;
          ++i;
        } else {
          const c = utf8Point(bytes, i, k);
          for (let j = 1; j < k; ++j) at[i + j] = length;
          if (c >= 0x10000) {
            units[length++] = 0xd800 + ((c - 0x10000) >> 10);
            units[length++] = 0xdc00 + ((c - 0x10000) & 0x3ff);
          } else {
            units[length++] = c;
          }
          i += k;
        }
      }
    }
    at[n] = length;
    const lines = new Uint32Array(ends + 1);
    let line = 1;
    for (let j = 0; j < n; ++j) if (bytes[j] === 0x0a) lines[line++] = j + 1;
    const text = new TextDecoder('utf-16le').decode(units.subarray(0, length));
    return { bytes, text, utf8, eol: eol || '\n', at, lines };
  }

  /**
   * The bytes of edited text, in the script's encoding and line end; in
   * Windows-1252 a character it lacks becomes "?" (as a save would write it),
   * counted in lost.
   * @param {string} text @param {boolean} utf8 @param {string} eol
   * @returns {{ bytes: Uint8Array, lost: number }}
   */
  function write(text, utf8, eol) {
    if (utf8) {
      const lined = text.replace(/\n/g, eol).replace(/\u240d/g, '\r');
      const body = new TextEncoder().encode(lined);
      const bytes = new Uint8Array(body.length + 3);
      bytes.set([0xef, 0xbb, 0xbf]);
      bytes.set(body, 3);
      return { bytes, lost: 0 };
    }
    const crlf = eol === '\r\n';
    const bytes = new Uint8Array(crlf ? text.length * 2 : text.length);
    const lone = LONE_CR.charCodeAt(0);
    let lost = 0;
    let o = 0;
    for (let i = 0; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      if (c === 0x0a) {
        if (crlf) bytes[o++] = 0x0d;
        bytes[o++] = 0x0a;
      } else if (c < 0x80 || (c >= 0xa0 && c <= 0xff)) bytes[o++] = c;
      else if (c === lone) bytes[o++] = 0x0d;
      else {
        const b = BACK.get(c);
        if (b !== undefined) bytes[o++] = b;
        else {
          // A pair of surrogates is one character: one "?".
          if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
            const d = text.charCodeAt(i + 1);
            if (d >= 0xdc00 && d <= 0xdfff) ++i;
          }
          bytes[o++] = 0x3f;
          ++lost;
        }
      }
    }
    return { bytes: bytes.slice(0, o), lost };
  }

  /**
   * The first byte whose character starts at or after char (the text's
   * UTF-16 offset): where that character's bytes begin.
   * @param {Script} s @param {number} char
   */
  function byteOf(s, char) {
    let lo = 0;
    let hi = s.bytes.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (s.at[mid] < char) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /**
   * The script after an edit of its text: `removed` characters from `from`
   * became `inserted`. Only the edited bytes are written and the maps beyond
   * them moved, so that a keystroke in a megabyte costs little; where the
   * edit's edges could read otherwise once joined (a CR before a line end, a
   * byte of a UTF-8 sequence), the whole text is written and read again.
   * @param {Script} s @param {number} from @param {number} removed @param {string} inserted
   * @returns {{ script: Script, lost: number, whole: boolean }}
   */
  function edit(s, from, removed, inserted) {
    // (The byte order mark stays before every edit.)
    const bom = s.utf8 ? 3 : 0;
    const b0 = Math.max(byteOf(s, from), bom);
    const b1 = Math.max(byteOf(s, from + removed), bom);
    const mid = write(inserted, false, s.eol);
    const old = s.bytes;
    const first = mid.bytes.length ? mid.bytes[0] : old[b1];
    const last = mid.bytes.length ? mid.bytes[mid.bytes.length - 1] : old[b0 - 1];
    const high = (/** @type {number} */ i) => i >= bom && i < old.length && old[i] >= 0x80;
    const joins = (b0 > 0 && old[b0 - 1] === 0x0d && first === 0x0a) || (last === 0x0d && old[b1] === 0x0a)
      || (s.utf8 && (high(b0 - 1) || high(b1) || /[^\u0000-\u007f]/.test(inserted)));
    if (joins) {
      const text = s.text.slice(0, from) + inserted + s.text.slice(from + removed);
      const w = write(text, s.utf8, s.eol);
      return { script: read(w.bytes), lost: w.lost, whole: true };
    }
    const n = old.length - (b1 - b0) + mid.bytes.length;
    const bytes = new Uint8Array(n);
    bytes.set(old.subarray(0, b0));
    bytes.set(mid.bytes, b0);
    bytes.set(old.subarray(b1), b0 + mid.bytes.length);
    // The inserted text as it now reads: the inserted bytes' characters (in
    // Windows-1252, and ASCII in a UTF-8 script: one a byte).
    const added = read(mid.bytes);
    const shiftBytes = mid.bytes.length - (b1 - b0);
    const shiftChars = added.text.length - removed;
    const at = new Uint32Array(n + 1);
    at.set(s.at.subarray(0, b0));
    for (let i = 0; i < mid.bytes.length; ++i) at[b0 + i] = from + added.at[i];
    for (let i = b1, o = b0 + mid.bytes.length; i <= old.length; ++i, ++o) at[o] = s.at[i] + shiftChars;
    // Lines: those that start up to the edit, those it adds, the rest moved.
    let keep = 1;
    while (keep < s.lines.length && s.lines[keep] <= b0) ++keep;
    let after = keep;
    while (after < s.lines.length && s.lines[after] <= b1) ++after;
    const lines = new Uint32Array(keep + added.lines.length - 1 + s.lines.length - after);
    lines.set(s.lines.subarray(0, keep));
    for (let i = 1; i < added.lines.length; ++i) lines[keep + i - 1] = b0 + added.lines[i];
    for (let i = after, o = keep + added.lines.length - 1; i < s.lines.length; ++i, ++o) lines[o] = s.lines[i] + shiftBytes;
    const text = s.text.slice(0, from) + added.text + s.text.slice(from + removed);
    return { script: { bytes, text, utf8: s.utf8, eol: s.eol, at, lines }, lost: mid.lost, whole: false };
  }

  /**
   * The bytes of line n (from 1), without its line end.
   * @param {Script} s @param {number} n
   */
  function lineBytes(s, n) {
    if (n < 1 || n > s.lines.length) return new Uint8Array(0);
    const from = s.lines[n - 1];
    let to = n < s.lines.length ? s.lines[n] - 1 : s.bytes.length;
    if (to > from && s.bytes[to - 1] === 0x0d && n < s.lines.length) --to;
    return s.bytes.subarray(from, to);
  }

  /**
   * The byte offset of LINE:COLUMN as the checker counts them (from 1).
   * @param {Script} s @param {number} line @param {number} column
   */
  function offset(s, line, column) {
    if (line < 1 || line > s.lines.length) return s.bytes.length;
    return Math.min(s.lines[line - 1] + column - 1, s.bytes.length);
  }

  /**
   * The bytes that the checker's JSON wrote as str: a JSON string keeps
   * well-formed UTF-8 and writes each other byte above 0x7f as U+FFFD, so a
   * string with U+FFFD is found among the bytes of its line (where the
   * caption, the text and an edit's text come from); without, its UTF-8.
   * @param {string} str @param {Uint8Array} near
   */
  function rawOf(str, near) {
    const plain = new TextEncoder().encode(str);
    if (!str.includes('\ufffd')) return plain;
    for (let s = 0; s < near.length; ++s) {
      let i = s;
      let k = 0;
      while (k < str.length && i < near.length) {
        const b = near[i];
        let unit;
        let step = 1;
        if (b < 0x80) unit = String.fromCharCode(b);
        else {
          const n = utf8Sequence(near, i);
          if (n === 0) unit = '\ufffd';
          else {
            unit = String.fromCodePoint(utf8Point(near, i, n));
            step = n;
          }
        }
        if (str.startsWith(unit, k)) {
          k += unit.length;
          i += step;
        } else break;
      }
      if (k === str.length) return near.slice(s, i);
    }
    return plain;
  }

  /** base64url (RFC 4648 section 5) without padding. @param {Uint8Array} bytes */
  function toBase64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 0x8000)));
    }
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  /**
   * The bytes of base64url text (padding allowed, as some tools write it),
   * or null when it is not base64url.
   * @param {string} t
   */
  function fromBase64url(t) {
    const bare = t.replace(/={1,2}$/, '');
    if (!/^[A-Za-z0-9_-]*$/.test(bare) || bare.length % 4 === 1) return null;
    const s = atob(bare.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  const api = { read, write, edit, lineBytes, offset, rawOf, ansiText, toBase64url, fromBase64url, LONE_CR };
  /** @type {any} */ (globalThis).zembraBytes = api;
}());
