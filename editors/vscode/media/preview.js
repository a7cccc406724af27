// The preview page: draws the stages of a run in the engine's order from
// the plan the extension posts (the server's zembra/plan).
// @ts-check
(function () {
  'use strict';
  const vscode = acquireVsCodeApi();
  const stages = /** @type {HTMLElement} */ (document.getElementById('stages'));

  /**
   * The server's zembra/plan (checker/lsp/lsp_plan.cpp).
   * @typedef {{ caption: string, text: string }} MessageBox
   * @typedef {{ refused: 'extension' | 'name' | null, refusal: MessageBox | null,
   *   elevation: boolean, elevationDenied: MessageBox, console: boolean,
   *   window: boolean, title: string, text: string, consoleLines: string[],
   *   lines: { console: number, window: number } }} Plan
   */

  /**
   * @param {string} tag
   * @param {Record<string, string>} [attrs]
   * @param {Node[]} [children]
   */
  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children || []) e.appendChild(c);
    return e;
  }

  /**
   * @param {string} text
   * @param {string} [note]
   */
  function heading(text, note) {
    stages.appendChild(el('h2', { text }));
    if (note) stages.appendChild(el('p', { class: 'note', text: note }));
  }

  // TextOutA draws a control character as the font's glyph for it, on the
  // same line; a browser would move to a tab stop or a new line instead.
  /** @param {string} text */
  function asDrawn(text) {
    return text.replace(/[\u0000-\u001f\u007f]/g, '\u25af');
  }

  // The engine's font is 20 pixels high as a character cell (ascent plus
  // descent), not as an em: the size that gives that cell in the font the
  // system draws with, whichever it substitutes for Segoe UI.
  function cellFontSize() {
    const context = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
    context.font = 'bold 100px "Segoe UI", sans-serif';
    const m = context.measureText('Hg');
    const cell = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
    return cell > 0 ? (20 * 100) / cell : 15;
  }

  /**
   * @param {string} id
   * @param {string} caption
   * @param {string} text
   */
  function messageBox(id, caption, text) {
    return el('div', { class: 'frame box', id }, [
      el('div', { class: 'caption' }, [el('span', { class: 'title', text: caption })]),
      el('div', { class: 'body' }, [el('span', { class: 'icon', text: '\u00d7' }), el('span', { class: 'message', text })]),
      el('div', { class: 'actions' }, [el('button', { text: 'OK', tabindex: '-1' })]),
    ]);
  }

  /**
   * @param {Plan | null} plan
   * @param {string | null} problem
   * @param {string | undefined} note said above it where the checker is not the native one
   */
  function render(plan, problem, note) {
    stages.textContent = '';
    if (note) stages.appendChild(el('p', { id: 'host-note', class: 'note', text: note }));
    if (problem) {
      stages.appendChild(el('p', { id: 'problem', text: problem }));
      return;
    }
    if (!plan) return;
    // The engine's words come with the plan, never from here.
    if (plan.refusal) {
      heading('The engine refuses the script');
      stages.appendChild(messageBox('refused', plan.refusal.caption, plan.refusal.text));
      return;
    }
    if (plan.elevation) {
      heading('First, Windows asks for administrator rights (line 1)',
        `On Yes, an elevated copy of the engine runs the script; on No, it shows "${plan.elevationDenied.text}" and ends.`);
      stages.appendChild(el('div', { class: 'uac', id: 'elevation' }, [
        el('div', { class: 'head', text: 'User Account Control' }),
        el('div', { class: 'ask', text: 'Do you want to allow this app to make changes to your device?' }),
        el('div', { class: 'app', text: 'Zembra.exe' }),
        el('div', { class: 'actions' }, [el('button', { text: 'Yes', tabindex: '-1' }), el('button', { text: 'No', tabindex: '-1' })]),
      ]));
    }
    if (plan.console) {
      heading(`The console (line ${plan.lines.console})`,
        plan.window ? 'It stays open beside the window and closes with it.' : 'The engine ends when Enter is pressed.');
      stages.appendChild(el('div', { class: 'console', id: 'console' }, [
        el('div', { class: 'caption' }, [el('span', { class: 'title', text: 'Zembra.exe' })]),
        el('pre', { id: 'console-text', text: plan.consoleLines.join('\n') }),
      ]));
    }
    if (plan.window) {
      heading(`The window (line ${plan.lines.window})`,
        'The engine ends when it is closed. The text stays one line; what passes the edge is cut.');
      stages.appendChild(el('div', { class: 'frame', id: 'window' }, [
        el('div', { class: 'caption' }, [
          el('span', { class: 'title', id: 'caption', text: plan.title }),
          el('span', { class: 'buttons', text: '\u2014\u2610\u2715' }),
        ]),
        el('div', { id: 'client' }, plan.text ? [el('p', { id: 'text', text: asDrawn(plan.text) })] : []),
      ]));
      const text = document.getElementById('text');
      if (text) text.style.fontSize = `${cellFontSize()}px`;
    }
    if (!plan.console && !plan.window) {
      stages.appendChild(el('p', { id: 'nothing', text: 'Nothing happens: the engine reads the script and ends without showing anything.' }));
    }
  }

  window.addEventListener('message', (e) => render(e.data.plan, e.data.problem, e.data.note));
  vscode.postMessage({ ready: true });
}());
