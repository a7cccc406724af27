// @ts-check
// The page: the script as bytes (bytes.js), checked by zbcheck's WebAssembly
// module at each change (check.js), its findings under their characters and
// in a list with their fixes, the plan, and the preview drawn by the
// extension's own renderer (preview.js).
(function () {
  'use strict';
  /** @type {any} */
  const scope = globalThis;
  const B = scope.zembraBytes;
  const Z = scope.zembraCheck;

  /** @param {string} id */
  const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const area = /** @type {HTMLTextAreaElement} */ ($('script'));
  const backdrop = $('backdrop');
  const list = $('findings');
  const status = $('status');

  const EXAMPLE = 'func console\nfunc window.new Title = "Greeter"\nwindow.text = "Hello"\nFunc Console\n';

  /**
   * @typedef {{ line: number, column: number, severity: string, code: string, message: string,
   *   length: number, edit?: { column: number, length: number, text: string }, fix?: string,
   *   explanation?: string, suppressed?: string }} Finding
   */

  const state = {
    /** @type {any} */ script: B.read(new Uint8Array(0)),
    name: 'script.zb',
    /** @type {any} */ file: null,
    asked: 0,
    running: false,
    again: false,
    /** When the change now being checked was made (performance.now()). */
    since: 0,
    /** Where the selection started before the edit that is coming. */
    before: 0,
  };
  // Figures for the benchmark, in milliseconds: the first answer after the
  // page opened; from the last change (a keystroke's event) to its findings
  // shown, and to the next frame.
  const timing = { first: -1, last: -1, frame: -1, checks: 0 };
  scope.zembraPage = { timing, load, state };

  /** @param {string} text */
  function say(text) {
    status.textContent = text;
  }

  // --- reading and writing -------------------------------------------------

  /** @param {Uint8Array} bytes @param {string} name */
  function load(bytes, name) {
    state.script = B.read(bytes);
    state.name = name || 'script.zb';
    area.value = state.script.text;
    $('reading').textContent = state.script.utf8
      ? 'Read as UTF-8: the file starts with a byte order mark.'
      : 'Read as Windows-1252, as the engine reads a file without a UTF-8 byte order mark.';
    changed();
  }

  // The text as typed, as the bytes a save in the script's encoding writes.
  /** @param {Event} e */
  function typed(e) {
    const old = state.script.text;
    const now = area.value;
    // The edit ends at the caret and starts where the selection did before
    // it (or at the caret, after a deletion backwards); what lies around it
    // must be as it was, or the whole text is written again.
    const caret = area.selectionEnd;
    const from = Math.min(state.before, caret);
    const kept = now.length - caret;
    const removed = old.length - kept - from;
    let lost = 0;
    let whole = true;
    if (removed >= 0 && now.slice(0, from) === old.slice(0, from) && now.slice(caret) === old.slice(old.length - kept)) {
      const r = B.edit(state.script, from, removed, now.slice(from, caret));
      state.script = r.script;
      lost = r.lost;
      whole = r.whole;
    } else {
      const w = B.write(now, state.script.utf8, state.script.eol);
      state.script = B.read(w.bytes);
      lost = w.lost;
    }
    // The text shows what the bytes hold: "?" where Windows-1252 has no such
    // character, one line end where a CR came to stand before one.
    if ((lost || whole) && state.script.text !== now) {
      const at = Math.min(area.selectionStart, state.script.text.length);
      area.value = state.script.text;
      area.setSelectionRange(at, at);
    }
    if (lost) {
      say(`${lost} character${lost > 1 ? 's' : ''} that Windows-1252 lacks became "?", as a save in Windows-1252 writes ${lost > 1 ? 'them' : 'it'}.`);
    }
    changed(e.timeStamp);
  }

  function changed(since = performance.now()) {
    state.since = since;
    if (state.running) {
      state.again = true;
      return;
    }
    run();
  }

  async function run() {
    state.running = true;
    const since = state.since;
    const script = state.script;
    try {
      const result = await Z.check(script.bytes, state.name);
      if (!result.file) {
        show(script, null, `The checker gave no answer: ${result.errors || `exit status ${result.status}`}`);
      } else {
        show(script, result.file, null);
      }
    } catch (e) {
      show(script, null, `The checker did not run: ${e instanceof Error ? e.message : String(e)}`);
    }
    const now = performance.now();
    timing.last = now - since;
    requestAnimationFrame(() => { timing.frame = performance.now() - since; });
    if (timing.first < 0) timing.first = now;
    ++timing.checks;
    state.running = false;
    if (state.again) {
      state.again = false;
      run();
    }
  }

  // --- the answer ----------------------------------------------------------

  /**
   * The characters [from, to) of the text that a finding concerns, or null
   * for one about the whole file.
   * @param {any} script @param {Finding} f
   */
  function span(script, f) {
    if (f.line === 0) return null;
    const b = B.offset(script, f.line, f.column);
    const e = Math.min(b + Math.max(f.length, 1), script.bytes.length);
    const from = script.at[b];
    let to = script.at[e];
    if (to <= from) to = Math.min(from + 1, script.text.length);
    return to > from ? { from, to } : null;
  }

  /** The caption or text of the plan as the engine's ANSI calls draw its bytes. @param {any} script @param {string} s @param {number} line */
  function drawn(script, s, line) {
    return B.ansiText(B.rawOf(s, B.lineBytes(script, line)));
  }

  /** @param {any} script @param {any} plan */
  function sentence(script, plan) {
    if (plan.refused === 'extension') return 'Zembra will refuse this file: "Error: Zembra only accepts files with the .zb extension!"';
    if (plan.refused === 'name') return 'Zembra will fail to open this file: "Error: Could not open the specified .zb file."';
    let s = 'Zembra will ';
    if (plan.elevation) s += 'ask for administrator rights, then ';
    if (plan.window) {
      s += `open a window "${drawn(script, plan.title, plan.title_line)}"`;
      if (plan.console) s += ' with a console';
    } else if (plan.console) s += 'open a console and wait for Enter';
    else s += 'show nothing and end';
    return `${s}.`;
  }

  /** The plan the preview draws, as the language server gives it to the extension. @param {any} script @param {any} plan */
  function previewPlan(script, plan) {
    /** @type {string[]} */
    let consoleLines = [];
    if (plan.console) {
      consoleLines = ['[Zembra Console Activated]', '', `Executing script: ${Z.safeName(state.name)}`,
        `Admin privileges: ${plan.elevation ? 'YES' : 'NO'}`, ''];
      if (!plan.window) consoleLines.push('', 'Script finished execution.', 'Press Enter to exit console...');
    }
    // The engine's message boxes (engine/messages.h), which the JSON format
    // does not carry as the server's plan does.
    const error = 'Zembra Error';
    const refusal = plan.refused === 'extension'
      ? { caption: error, text: 'Error: Zembra only accepts files with the .zb extension!' }
      : plan.refused ? { caption: error, text: 'Error: Could not open the specified .zb file.' } : null;
    return {
      refused: plan.refused || null, refusal, elevationDenied: { caption: 'Zembra', text: 'Admin elevation denied.' },
      elevation: plan.elevation, console: plan.console, window: plan.window,
      title: drawn(script, plan.title, plan.title_line), text: drawn(script, plan.text, plan.text_line),
      consoleLines, lines: { console: plan.console_line, window: plan.window_line },
    };
  }

  /** @param {any} script @param {any} file @param {string | null} problem */
  function show(script, file, problem) {
    state.file = file;
    if (!file) {
      $('plan').textContent = '';
      $('summary').textContent = problem;
      list.textContent = '';
      marks(script, []);
      scope.zembraPreview.render($('stages'), null, problem);
      return;
    }
    $('plan').textContent = sentence(script, file.plan);
    /** @type {Finding[]} */
    const all = file.diagnostics;
    const shown = all.filter((f) => !f.suppressed);
    const warnings = shown.filter((f) => f.severity === 'warning').length;
    const silenced = all.length - shown.length;
    const parts = [`${warnings} warning${warnings === 1 ? '' : 's'}`];
    if (shown.length > warnings) parts.push(`${shown.length - warnings} note${shown.length - warnings === 1 ? '' : 's'}`);
    if (silenced) parts.push(`${silenced} silenced by a comment`);
    if (file.omitted) parts.push(`${file.omitted} more warnings not shown (zbcheck shows the first 1000)`);
    $('summary').textContent = `${parts.join(', ')}.`;
    findings(shown);
    marks(script, shown);
    scope.zembraPreview.render($('stages'), previewPlan(script, file.plan), null);
  }

  // The list's items by what they say: a keystroke rebuilds only the items
  // of findings that changed.
  /** @type {Map<string, HTMLLIElement>} */
  let items = new Map();

  /** @param {Finding} f */
  function item(f) {
    const li = document.createElement('li');
    li.className = f.severity;
    const place = document.createElement('button');
    place.type = 'button';
    place.className = 'place';
    // The command line's place: a finding about the whole file at 1:1.
    place.textContent = `${f.line || 1}:${f.column || 1} ${f.code}`;
    place.title = 'Show it in the script';
    place.addEventListener('click', () => select(span(state.script, f)));
    const message = document.createElement('span');
    message.className = 'message';
    message.textContent = `${f.severity}: ${f.message}`;
    li.append(place, ' ', message);
    if (f.edit) {
      const fix = document.createElement('button');
      fix.type = 'button';
      fix.className = 'fix';
      fix.textContent = `Fix: ${f.fix || 'apply the edit'}`;
      const edit = f.edit;
      fix.addEventListener('click', () => apply(state.script, f.line, edit));
      li.append(' ', fix);
    } else if (f.fix) {
      const hint = document.createElement('span');
      hint.className = 'suggestion';
      hint.textContent = ` Suggestion: ${f.fix}.`;
      li.append(hint);
    }
    if (f.explanation) {
      const why = document.createElement('details');
      const summary = document.createElement('summary');
      summary.textContent = 'Why';
      const p = document.createElement('p');
      p.textContent = f.explanation;
      why.append(summary, p);
      li.append(why);
    }
    return li;
  }

  /** @param {Finding[]} shown */
  function findings(shown) {
    /** @type {Map<string, HTMLLIElement>} */
    const next = new Map();
    /** @type {HTMLLIElement[]} */
    const order = [];
    for (const f of shown) {
      const key = JSON.stringify([f.line, f.column, f.length, f.code, f.message, f.edit, f.fix]);
      const li = items.get(key) || item(f);
      items.delete(key);
      next.set(key, li);
      order.push(li);
    }
    items = next;
    // Only what moved is touched: a focused fix button keeps its focus.
    let at = /** @type {ChildNode | null} */ (list.firstChild);
    for (const li of order) {
      if (at === li) at = li.nextSibling;
      else list.insertBefore(li, at);
    }
    while (at) {
      const after = at.nextSibling;
      at.remove();
      at = after;
    }
  }

  // The backdrop repeats the text under the transparent text area, each
  // finding's characters marked. It holds only the lines in view (and some
  // around them), moved as the text area scrolls: a megabyte of text laid
  // out again at each keystroke would take many frames.
  const layer = document.createElement('div');
  layer.id = 'layer';
  backdrop.append(layer);
  /** @type {{ from: number, to: number, title: string, severity: string }[]} */
  let spans = [];
  const MARGIN = 60;

  /** @param {any} script @param {Finding[]} shown */
  function marks(script, shown) {
    /** @type {{ from: number, to: number, title: string, severity: string }[]} */
    const all = [];
    for (const f of shown) {
      const s = span(script, f);
      if (s) all.push({ ...s, title: `${f.code}: ${f.message}`, severity: f.severity });
    }
    all.sort((a, b) => a.from - b.from || b.to - a.to);
    // Overlapping findings share one mark.
    spans = [];
    for (const s of all) {
      const last = spans[spans.length - 1];
      if (last && s.from < last.to) {
        last.to = Math.max(last.to, s.to);
        last.title += `\n${s.title}`;
        if (s.severity === 'warning') last.severity = 'warning';
      } else spans.push({ ...s });
    }
    paint();
  }

  function lineHeight() {
    return parseFloat(getComputedStyle(area).lineHeight) || 20;
  }

  function paint() {
    const script = state.script;
    const height = lineHeight();
    const count = script.lines.length;
    const first = Math.max(0, Math.floor(area.scrollTop / height) - MARGIN);
    const last = Math.min(count, Math.ceil((area.scrollTop + area.clientHeight) / height) + MARGIN);
    const start = script.at[script.lines[first]];
    const end = last < count ? script.at[script.lines[last]] : script.text.length;
    const text = script.text;
    const fragment = document.createDocumentFragment();
    let at = start;
    // (spans are in order; the first that ends inside the window, by halving)
    let lo = 0;
    let hi = spans.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (spans[mid].to <= start) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < spans.length && spans[i].from < end; ++i) {
      const from = Math.max(spans[i].from, at);
      const to = Math.min(spans[i].to, end);
      if (to <= from) continue;
      if (from > at) fragment.append(text.slice(at, from));
      const mark = document.createElement('mark');
      mark.className = spans[i].severity;
      mark.title = spans[i].title;
      mark.textContent = text.slice(from, to);
      fragment.append(mark);
      at = to;
    }
    // A last line end shows its empty line too.
    fragment.append(`${text.slice(at, end)}\n`);
    layer.textContent = '';
    layer.append(fragment);
    layer.style.transform = `translate(${-area.scrollLeft}px, ${first * height - area.scrollTop}px)`;
  }

  /** @param {{ from: number, to: number } | null} s */
  function select(s) {
    area.focus();
    if (!s) {
      area.setSelectionRange(0, 0);
      return;
    }
    area.setSelectionRange(s.from, s.to);
    // The selection scrolls into view only while typing: place it.
    const line = area.value.slice(0, s.from).split('\n').length - 1;
    area.scrollTop = Math.max(0, line * lineHeight() - area.clientHeight / 2);
    paint();
  }

  /**
   * Applies a finding's edit: on its line, the edit's length bytes from its
   * column become its text (a new line in the file's own line end).
   * @param {any} script @param {number} line @param {{ column: number, length: number, text: string }} edit
   */
  function apply(script, line, edit) {
    const b = B.offset(script, line, edit.column);
    /** @type {Uint8Array} */
    let raw = B.rawOf(edit.text, B.lineBytes(script, line));
    if (script.eol === '\r\n' && raw.includes(0x0a)) {
      /** @type {number[]} */
      const crlf = [];
      raw.forEach((c, i) => {
        if (c === 0x0a && (i === 0 || raw[i - 1] !== 0x0d)) crlf.push(0x0d);
        crlf.push(c);
      });
      raw = Uint8Array.from(crlf);
    }
    const old = script.bytes;
    const end = Math.min(b + edit.length, old.length);
    const bytes = new Uint8Array(b + raw.length + old.length - end);
    bytes.set(old.subarray(0, b));
    bytes.set(raw, b);
    bytes.set(old.subarray(end), b + raw.length);
    state.script = B.read(bytes);
    area.value = state.script.text;
    const after = state.script.at[Math.min(b + raw.length, bytes.length)];
    area.focus();
    area.setSelectionRange(after, after);
    say('Fix applied.');
    changed();
  }

  // --- sharing, opening, saving --------------------------------------------

  function linkTo() {
    const base = location.href.replace(/#.*$/, '');
    return `${base}#zb=${B.toBase64url(state.script.bytes)}`;
  }

  async function share() {
    const link = linkTo();
    history.replaceState(null, '', link);
    const field = /** @type {HTMLInputElement} */ ($('link'));
    field.value = link;
    $('link-line').hidden = false;
    try {
      await navigator.clipboard.writeText(link);
      say('The link is copied: the script rides in it, after #, which browsers never send.');
    } catch (e) {
      field.focus();
      field.select();
      say('Copy the link below: the script rides in it, after #, which browsers never send.');
    }
  }

  function fromLink() {
    const m = /^#zb=(.*)$/.exec(location.hash);
    if (!m) return false;
    const bytes = B.fromBase64url(m[1]);
    if (!bytes) {
      say('The link holds no script: what follows #zb= is not base64url.');
      return false;
    }
    load(bytes, 'shared.zb');
    say('The script from the link.');
    return true;
  }

  /** @param {File} f */
  async function open(f) {
    load(new Uint8Array(await f.arrayBuffer()), f.name);
    say(`Opened ${f.name}.`);
  }

  function save() {
    const blob = new Blob([state.script.bytes], { type: 'application/octet-stream' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = Z.safeName(state.name);
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  area.addEventListener('beforeinput', () => { state.before = area.selectionStart; });
  area.addEventListener('input', typed);
  area.addEventListener('scroll', paint);
  $('share').addEventListener('click', share);
  $('save').addEventListener('click', save);
  const picker = /** @type {HTMLInputElement} */ ($('open'));
  $('open-button').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files && picker.files[0]) open(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    const f = e.dataTransfer && e.dataTransfer.files[0];
    if (f) open(f);
  });
  window.addEventListener('hashchange', fromLink);
  $('version').textContent = `zbcheck ${scope.zembraVersion || ''} as WebAssembly, in this page.`;

  if (!fromLink()) load(new TextEncoder().encode(EXAMPLE), 'example.zb');
}());
