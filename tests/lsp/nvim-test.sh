#!/usr/bin/env bash
# Headless Neovim drives the language server through its own LSP client
# (nvim_test.lua), in both position encodings.
#   nvim-test.sh SOURCE_DIR SERVER_WORD...
set -euo pipefail
source_dir=$1
shift
server=$(IFS='|'; echo "$*")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for encoding in utf-16 utf-8; do
  rm -rf "$work/files"
  mkdir -p "$work/files" "$work/home"
  cp "$source_dir/tests/lsp/fixtures/"*.zb "$work/files/"
  # --clean: no user configuration; the fallback encodings are the defaults
  # (ucs-bom,utf-8,default,latin1).
  HOME="$work/home" XDG_STATE_HOME="$work/home" XDG_DATA_HOME="$work/home" \
  ZB_SERVER="$server" ZB_WORK="$work/files" ZB_ENCODING=$encoding \
    timeout 120 nvim --headless --clean -n -i NONE \
      -c "luafile $source_dir/tests/lsp/nvim_test.lua" </dev/null || status=1
done
exit $status
