#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
set -euo pipefail

packages=(
  cmake make g++ clang llvm libclang-rt-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 xvfb x11-utils icoutils imagemagick
  googletest clang-tidy cppcheck shellcheck librsvg2-bin python3
  osslsigncode openssl git unzip gnupg
  softhsm2 libengine-pkcs11-openssl opensc
  nlohmann-json3-dev neovim strace emacs-nox elpa-eglot
  chromium libkrb5-dev
  patch pre-commit
  clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
)
# chromium runs the VS Code that the editor test drives; libkrb5-dev is for
# compiling code-server's native modules (scripts/editor-tools.sh). patch
# and pre-commit take zbcheck's diffs and run its hook (tests/checker).
# zbcheck as WebAssembly: one pinned set, clang 14's (the numbered libc++
# sets for wasm32 exclude each other).
# Node and npm run the SARIF multitool (tests/sarif installs it from its lock
# file): any install that gives both commands will do, Debian's packages or
# a nodejs that brings npm along.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
