#!/usr/bin/env bash
# The Emacs set-up of README.md ("In your editor"), as written there, in
# Emacs 28 with Debian's eglot, in batch mode: with zbcheck on the PATH,
# opening a script gets its findings, a Windows-1252 file with CR LF (which
# eglot sends with LF) gets zbcheck's findings on the file, no ZB014, and
# eglot's shutdown (its messages carry "params": null) is answered and ends
# the server with status 0.
#   emacs-snippet.sh SOURCE_DIR SERVER_WORD...
# The server's words stand behind a "zbcheck" on the PATH: the native program,
# or "wine zbcheck.exe".
set -euo pipefail
source_dir=$1
shift
work=$(mktemp -d)
# The server ends at the end of its input once Emacs is gone; its status is
# waited for before the folder goes.
wait_status() {
  for _ in $(seq 100); do
    [ -f "$work/status" ] && return
    sleep 0.2
  done
}
trap 'wait_status; rm -rf "$work"' EXIT
sed -n '/^```elisp$/,/^```$/p' "$source_dir/README.md" | sed '1d;$d' >"$work/init.el"
[ -s "$work/init.el" ] || { echo "FAIL: no Emacs snippet in README.md"; exit 1; }
printf 'func window.new Title = "Hi"\nfunc Console\n' >"$work/t.zb"
# Saved in Windows-1252 with CR LF: Emacs gives the server LF line ends.
printf 'func window.new Title = "caf\xe9"\r\nfunc Console\r\n' >"$work/ansi.zb"

# eglot ends its shutdown by killing the process group at once, so the server's
# own exit status is taken by a shell that outlives the one eglot started.
mkdir "$work/bin"
server=$(printf '%q ' "$@")
cat >"$work/bin/zbcheck" <<SH
#!/bin/sh
# A job in the background reads /dev/null unless its input is given anew.
exec 3<&0
setsid sh -c '$server "\$@"; echo \$? >"$work/status.tmp"; mv "$work/status.tmp" "$work/status"' zbcheck "\$@" <&3 3<&- &
wait
SH
chmod +x "$work/bin/zbcheck"


cd "$work"
PATH="$work/bin:$PATH" HOME="$work" timeout 180 emacs --batch -l "$source_dir/tests/lsp/emacs-snippet.el" </dev/null
wait_status
status=$(cat "$work/status" 2>/dev/null || echo "none")
[ "$status" = 0 ] || { echo "FAIL: the server's exit status after eglot's shutdown: $status, expected 0"; exit 1; }
echo "emacs: eglot gets the findings and shuts the server down cleanly (exit status 0)"
