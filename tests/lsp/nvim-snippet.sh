#!/usr/bin/env bash
# The Neovim set-up of docs/checks.md ("In your editor"), as written there:
# with zbcheck on the PATH, opening a script gets its findings.
#   nvim-snippet.sh SOURCE_DIR ZBCHECK_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n '/^    vim.api.nvim_create_autocmd/,/^    })/p' "$source_dir/docs/checks.md" | sed 's/^    //' >"$work/init.lua"
[ -s "$work/init.lua" ] || { echo "FAIL: no Neovim snippet in docs/checks.md"; exit 1; }
printf 'func window.new Title = "Hi"\nfunc Console\n' >"$work/t.zb"
cd "$work"
PATH="$2:$PATH" HOME="$work" XDG_STATE_HOME="$work" XDG_DATA_HOME="$work" \
  timeout 60 nvim --headless --clean -n -i NONE -u "$work/init.lua" -c "luafile $source_dir/tests/lsp/nvim-snippet.lua" </dev/null
