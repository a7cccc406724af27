#!/usr/bin/env bash
# Configures and builds everything (release) into build/, or into $1:
# the Windows programs, the native zbcheck into build/native, and zbcheck as
# WebAssembly (the command line and the language server module) into
# build/wasm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

# The native zbcheck for Linux, from the same sources, with the system's
# compiler.
cmake -S "$root/checker" -B "$build/native" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/native" -j"$(nproc)"

# zbcheck as WebAssembly, from the same sources, with Debian's clang for
# wasm32-wasi (cmake/wasm32-wasi.cmake).
cmake -S "$root/checker" -B "$build/wasm" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/wasm" -j"$(nproc)"
