#!/usr/bin/env bash
# Two promises of zbcheck's command line, held against the native program and
# zbcheck.exe under Wine:
# - with several files, a file that cannot be read gives exit code 2 whatever
#   the order, even when another file has a warning;
# - a file whose read fails midway, after findings, gives exit code 2: the
#   check of it is not complete (native: standard input a socket whose peer
#   goes away with data unread, so the read after the script fails);
# - the caret line under a finding repeats the source line's tabs before the
#   caret, so that in a terminal it stands under the column found;
# - on a long line, whose excerpt starts at the line's start for a finding at
#   column 61 and 40 bytes before it from column 62 on, with "..." in front,
#   the caret stands under the finding's byte either way.
#   status-and-caret.sh ZBCHECK_NATIVE ZBCHECK_EXE
set -uo pipefail
native=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$native" "$exe"; do
  [ -f "$program" ] || { echo "FAIL: $program was not built (scripts/build.sh builds both)"; exit 1; }
done
work=$(mktemp -d /tmp/zbcheck-status.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A warning on each line, found at the "func" that follows a tab: letter
# case keeps the first from being a directive, and "func adminlock" counts
# only on line 1.
tab=$'\t'
# Quoted text before "func adminlock", so that it is written, not named in prose.
printf '%s\n' "${tab}func Console" "\"x\"${tab}func adminlock" "\"ab${tab}${tab}c\"${tab}func adminlock" >tabs.zb

# "func adminlock" at column 61 of line 2 and at column 62 of line 3, in
# lines of 134 and 135 bytes.
{
  echo "func console"
  printf '"%s"%s\n' "$(printf 'y%.0s' $(seq 58))" "func adminlock$(printf 'z%.0s' $(seq 60))"
  printf '"%s"%s\n' "$(printf 'y%.0s' $(seq 59))" "func adminlock$(printf 'z%.0s' $(seq 60))"
} >long.zb

run() {
  local program=$1
  shift
  case $program in
  *.exe) wine "$program" "$@" ;;
  *) "$program" "$@" ;;
  esac
}

for program in "$native" "$exe"; do
  name=${program##*/}
  run "$program" --format=gcc tabs.zb >/dev/null 2>&1
  [ $? -eq 1 ] || fail "$name: the fixture must give a warning (exit code 1)"
  for order in "no-such-file.zb tabs.zb" "tabs.zb no-such-file.zb"; do
    # shellcheck disable=SC2086
    run "$program" --format=gcc $order >/dev/null 2>&1
    rc=$?
    [ "$rc" -eq 2 ] || fail "$name $order: exit code $rc, expected 2 (the unreadable file wins)"
  done

  out=$(run "$program" tabs.zb 2>&1)
  # Each source line as shown after "| ", and the caret expected under it:
  # tabs kept, every other byte a blank.
  while IFS='|' read -r source caret; do
    caret_line=$(printf '%s\n' "$out" | SOURCE=$source awk '
      shown { print; exit }
      { at = index($0, "| "); if (at && substr($0, at + 2) == ENVIRON["SOURCE"]) shown = 1 }')
    shown=${caret_line#*| }
    if [ -z "$caret_line" ] || [ "$shown" != "$caret" ]; then
      fail "$name: under '$(printf '%s' "$source" | cat -A)' the caret line is '$(printf '%s' "$caret_line" | cat -A)', expected '$(printf '%s' "$caret" | cat -A)' after '| '"
    fi
  done <<EOF
${tab}func Console|${tab}^
"x"${tab}func adminlock|   ${tab}^
"ab${tab}${tab}c"${tab}func adminlock|   ${tab}${tab}  ${tab}^
EOF

  # The shown stretch and the caret under it, for the findings at line 2
  # and 3: the byte above the caret is the "f" of "func adminlock".
  out=$(run "$program" long.zb 2>&1)
  for at in "2:61:" "3:62:"; do
    pair=$(printf '%s\n' "$out" | grep -A2 "^long.zb:$at" | tail -n 2)
    shown=$(printf '%s\n' "$pair" | sed -n '1s/^ *[0-9]* | //p')
    caret=$(printf '%s\n' "$pair" | sed -n '2s/^ *| //p')
    column=$(( ${#caret} - 1 ))
    case $at in 2:*) cut=no ;; *) cut=yes ;; esac
    case $shown in ...*) has_cut=yes ;; *) has_cut=no ;; esac
    [ "$has_cut" = "$cut" ] || fail "$name: finding at $at: the excerpt '$shown' must be cut in front: $cut"
    if [ "${caret%^}" != "$(printf '%*s' "$column" '')" ] || [ "${shown:$column:14}" != "func adminlock" ]; then
      fail "$name: finding at $at: the caret '$caret' does not stand under the \"f\" of '$shown'"
    fi
  done
done

# The read that fails midway. Wine's C runtime cannot read such a socket at
# all, so only the native program has findings before the failure.
got=$(python3 "$here/read-midway.py" "$native")
case $got in
"2 zbcheck: cannot read standard input: "*) ;;
*) fail "${native##*/}: a read that fails after findings: '$got', expected exit code 2 and the read error" ;;
esac

[ "$failures" -eq 0 ] && echo "checker: the unreadable file's exit code wins in either order, and over findings read before a read error; carets keep the tabs and stand under their byte after \"...\""
exit "$failures"
