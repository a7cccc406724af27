// "Zembra: Open Preview": a webview beside the editor that draws what the
// engine will show, from the language server's plan (zembra/plan) as the
// text changes; the extension never reads the script itself.
// @ts-check
'use strict';
const vscode = require('vscode');

/** @type {Map<string, vscode.WebviewPanel>} document URI -> panel */
const panels = new Map();

/**
 * @param {vscode.Webview} webview
 * @param {vscode.ExtensionContext} context
 */
function html(webview, context) {
  /** @param {string} name */
  const media = (name) => webview.asWebviewUri(vscode.Uri.joinPath(context.extensionUri, 'media', name));
  // The Web Crypto API: the same in the Node host and in a browser.
  const nonce = btoa(String.fromCharCode(...globalThis.crypto.getRandomValues(new Uint8Array(16))));
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src ${webview.cspSource}; script-src 'nonce-${nonce}';">
<link rel="stylesheet" href="${media('preview.css')}">
<title>Zembra preview</title></head>
<body><main id="stages" aria-live="polite"></main>
<script nonce="${nonce}" src="${media('preview.js')}"></script>
<script nonce="${nonce}" src="${media('webview.js')}"></script></body></html>`;
}

/**
 * @param {vscode.ExtensionContext} context
 * @param {() => import('vscode-languageclient').BaseLanguageClient | null} getClient the Node host's or the web's
 * @param {vscode.Uri | undefined} uri the script, or the active editor's
 * @param {string} [note] a sentence shown above the preview, where the checker is not the native one (the
 *   editor's text, not the file on disk, is what it reads)
 */
function open(context, getClient, uri, note) {
  const editor = vscode.window.activeTextEditor;
  const document = uri ? vscode.workspace.textDocuments.find((d) => d.uri.toString() === uri.toString())
    : editor && editor.document;
  if (!document || document.languageId !== 'zembra') {
    vscode.window.showErrorMessage('Zembra: open a .zb script to preview it.');
    return;
  }
  let key = document.uri.toString();
  const existing = panels.get(key);
  if (existing) {
    existing.reveal(vscode.ViewColumn.Beside, true);
    return;
  }
  const title = (/** @type {vscode.Uri} */ uri) => `Preview ${uri.path.split('/').pop()}`;
  const panel = vscode.window.createWebviewPanel('zembra.preview', title(document.uri),
    { viewColumn: vscode.ViewColumn.Beside, preserveFocus: true },
    { enableScripts: true, localResourceRoots: [vscode.Uri.joinPath(context.extensionUri, 'media')] });
  panels.set(key, panel);
  panel.webview.html = html(panel.webview, context);

  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  let asked = 0;
  const update = async () => {
    const client = getClient();
    const mine = ++asked;
    /** @type {unknown} */
    let plan = null;
    /** @type {string | null} */
    let problem = null;
    if (!client || !client.isRunning()) {
      problem = 'The checker is not running, so there is nothing to show.';
    } else {
      try {
        plan = await client.sendRequest('zembra/plan', { textDocument: { uri: key } });
        if (!plan) problem = 'The checker has not read this script yet.';
      } catch (e) {
        problem = `The checker did not give the plan: ${e instanceof Error ? e.message : String(e)}`;
      }
    }
    // An older answer that arrives late never replaces a newer one.
    if (mine === asked) panel.webview.postMessage({ plan, problem, note });
  };
  const soon = () => {
    clearTimeout(timer);
    timer = setTimeout(update, 120);
  };
  const subscriptions = [
    vscode.workspace.onDidChangeTextDocument((e) => {
      if (e.document.uri.toString() === key) soon();
    }),
    // The first check of a newly opened script ends with its diagnostics.
    vscode.languages.onDidChangeDiagnostics((e) => {
      if (e.uris.some((u) => u.toString() === key)) soon();
    }),
    panel.webview.onDidReceiveMessage((m) => {
      if (m && m.ready) update();
    }),
    // A renamed script keeps its preview, under its new name.
    vscode.workspace.onDidRenameFiles((e) => {
      const moved = e.files.find((f) => f.oldUri.toString() === key);
      if (!moved || panels.has(moved.newUri.toString())) return;
      panels.delete(key);
      key = moved.newUri.toString();
      panels.set(key, panel);
      panel.title = title(moved.newUri);
      soon();
    }),
  ];
  panel.onDidDispose(() => {
    clearTimeout(timer);
    panels.delete(key);
    subscriptions.forEach((s) => s.dispose());
  });
}

module.exports = { open };
