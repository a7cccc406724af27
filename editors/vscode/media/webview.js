// @ts-check
// The extension's preview webview: draws each plan the extension posts with
// the shared renderer (preview.js, loaded first).
(function () {
  'use strict';
  /** @type {any} */
  const scope = globalThis;
  const vscode = scope.acquireVsCodeApi();
  const stages = /** @type {HTMLElement} */ (document.getElementById('stages'));
  window.addEventListener('message', (e) => scope.zembraPreview.render(stages, e.data.plan, e.data.problem, e.data.note));
  vscode.postMessage({ ready: true });
}());
