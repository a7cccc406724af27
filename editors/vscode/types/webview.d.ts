// What VS Code gives a webview's scripts (media/): the one call that reaches
// the extension.
declare function acquireVsCodeApi(): {
  postMessage(message: unknown): void;
  getState(): unknown;
  setState(state: unknown): void;
};
