// The WASI shim, bundled by esbuild into a classic script (wasi.js): a page
// opened from disk runs no module scripts.
import { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory } from '@bjorn3/browser_wasi_shim';

globalThis.zembraWasi = { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory };
