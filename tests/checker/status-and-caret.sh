#!/usr/bin/env bash
# Two promises of zbcheck's command line, held against the native program and
# zbcheck.exe under Wine:
# - with several files, a file that cannot be read gives exit code 2 whatever
#   the order, even when another file has a warning;
# - the caret line under a finding repeats the source line's tabs before the
#   caret, so that in a terminal it stands under the column found.
#   status-and-caret.sh ZBCHECK_NATIVE ZBCHECK_EXE
set -uo pipefail
native=$1 exe=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$native" "$exe"; do
  [ -f "$program" ] || { echo "FAIL: $program was not built (scripts/build.sh builds both)"; exit 1; }
done
work=$(mktemp -d /tmp/zbcheck-status.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Letter case keeps each line from being a directive: a warning each, found
# at the "func" that follows a tab.
tab=$'\t'
printf '%s\n' "${tab}func Console" "x${tab}func Console" "ab${tab}${tab}c${tab}func Console" >tabs.zb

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
x${tab}func Console| ${tab}^
ab${tab}${tab}c${tab}func Console|  ${tab}${tab} ${tab}^
EOF
done

[ "$failures" -eq 0 ] && echo "checker: the unreadable file's exit code wins in either order; carets keep the tabs"
exit "$failures"
