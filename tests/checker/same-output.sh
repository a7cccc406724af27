#!/usr/bin/env bash
# The Windows zbcheck.exe under Wine and the native zbcheck give the same
# bytes on standard output and the same exit code, in every format, on every
# fixture and example.
#   same-output.sh ZBCHECK_EXE ZBCHECK_NATIVE SOURCE_DIR
set -uo pipefail
exe=$1 native=$2 source_dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$exe" "$native"; do
  [ -f "$program" ] || { echo "FAIL: $program was not built (scripts/build.sh builds both)"; exit 1; }
done
out=$(mktemp -d /tmp/zbcheck-same.XXXXXX)
trap 'rm -rf "$out"' EXIT

# Copies under relative names, so that both programs see the same path bytes.
mkdir "$out/files"
cp "$source_dir"/tests/checker/fixtures/* "$source_dir"/examples/*.zb "$out/files/"
# Names beyond ASCII: the Windows program takes its arguments wide and shows
# them as UTF-8, as the native one does; the Cyrillic one is beyond the ANSI
# code page, which both tell (ZB023).
cp "$source_dir"/tests/checker/fixtures/zb001-case.zb "$out/files/café.zb"
cp "$source_dir"/tests/checker/fixtures/clean-crlf.zb "$out/files/привет.zb"
cd "$out/files" || exit 1
runs=0
for name in *; do
  for args in --format=text "--format=text --explain" --format=gcc "--format=json --explain"; do
    # shellcheck disable=SC2086
    "$native" $args "$name" >"$out/native" 2>/dev/null
    rc_native=$?
    # Wine's error channel on: a rare run under load has ended with exit
    # code 1 and no output at all, and its own complaints would tell a
    # failed start of the runtime from a wrong output of the program.
    # shellcheck disable=SC2086
    WINEDEBUG=err+all wine "$exe" $args "$name" >"$out/wine" 2>"$out/wine.err"
    rc_wine=$?
    runs=$((runs + 1))
    wine_err="standard error under Wine:"$'\n'"$(head -n 20 "$out/wine.err")"
    [ "$rc_native" -eq "$rc_wine" ] ||
      fail "$name $args: exit code $rc_native natively, $rc_wine under Wine"$'\n'"$wine_err"
    cmp -s "$out/native" "$out/wine" ||
      fail "$name $args: output differs:"$'\n'"$(diff "$out/native" "$out/wine" | head -n 10 | cat -A)"$'\n'"$wine_err"
  done
done

# Several files in one document, standard input, and the options alone.
for args in "--format=json *" "--format=gcc -" "--format=text -" --help --version --explain --explain=ZB020; do
  # shellcheck disable=SC2086
  "$native" $args <zb013-ctrl-z.zb >"$out/native" 2>/dev/null
  # shellcheck disable=SC2086
  wine "$exe" $args <zb013-ctrl-z.zb >"$out/wine" 2>/dev/null
  runs=$((runs + 1))
  cmp -s "$out/native" "$out/wine" || fail "$args: output differs"
done

[ "$failures" -eq 0 ] && echo "checker: $runs runs, zbcheck.exe under Wine and the native zbcheck agree byte for byte"
exit "$failures"
