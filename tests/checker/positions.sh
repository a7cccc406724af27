#!/usr/bin/env bash
# Positions beyond 32 bits: a column past byte 2^31 of a line (a sparse
# file of NUL bytes) and a line past 2^31 (LF bytes through a pipe), in the
# three output formats. The engine reads scripts of any length, so must
# the checker; nothing of this is held in memory.
#   positions.sh ZBCHECK
set -uo pipefail
zbcheck=$1
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -x "$zbcheck" ] || { echo "FAIL: $zbcheck was not built (scripts/build.sh builds it)"; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zbcheck-positions.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# 4202513 scanner pieces of 511 NUL bytes, then "Func console" at the start
# of the next piece, where the engine would see it: column 2^31 + 496.
cut=$((511 * 4202513))
truncate -s "$cut" "$tmp/wide.zb"
printf 'Func console\n' >>"$tmp/wide.zb"
column=$((cut + 1))
out=$("$zbcheck" "$tmp/wide.zb")
grep -q "^$tmp/wide.zb:1:$column: warning: \"Func console\" is not a directive" <<<"$out" ||
  fail "a column past 2^31 in text (and gcc) format: $out"
grep -q '^  1 | \.\.\.?\{40\}Func console$' <<<"$out" || fail "the excerpt past 2^31: $out"
"$zbcheck" --format=json "$tmp/wide.zb" >"$tmp/wide.json"
python3 "$here/json-column.py" "$tmp/wide.json" "$column" ||
  fail "a column past 2^31 in json format: $(cat "$tmp/wide.json")"
rm -f "$tmp/wide.zb"

# 2^31 empty lines, then the finding on line 2^31 + 1, from standard input.
lines=$((1 << 31))
out=$( { head -c "$lines" /dev/zero | tr '\0' '\n'; printf 'func window.new\nFunc console\n'; } |
  "$zbcheck" -)
grep -qx -- "-:$((lines + 2)):1: warning: \"Func console\" is not a directive: letter case differs from \"func console\" \[ZB001\]" <<<"$out" ||
  fail "a line past 2^31: $out"
grep -q "^  1. open a window (line $((lines + 1))) captioned" <<<"$out" || fail "the plan's line past 2^31: $out"
grep -q "^  $((lines + 2)) | Func console$" <<<"$out" || fail "the excerpt's line past 2^31: $out"

[ "$failures" -eq 0 ] && echo "checker: columns and lines past 2^31 exact in every format"
exit "$failures"
