#!/usr/bin/env bash
# Runs zbcheck over the fixture table and the bundled examples and checks
# what it finds, its exit codes, its plan and its three output formats.
#   check-fixtures.sh ZBCHECK SOURCE_DIR
set -uo pipefail
zbcheck=$1 source_dir=$2
here=$source_dir/tests/checker
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -x "$zbcheck" ] || { echo "FAIL: $zbcheck was not built (scripts/build.sh builds it)"; exit 1; }

# LINE:CODE of each finding in gcc format; 0 for the file as a whole.
findings() {
  sed -E -n 's/^[^:]*:([0-9]+):[0-9]+: (warning|note): .*\[(ZB[0-9]{3})\]$/\1:\3/p;
             s/^[^:]*: (warning|note): .*\[(ZB[0-9]{3})\]$/0:\2/p' | tr '\n' ' ' | sed 's/ $//'
}

cd "$here/fixtures" || exit 1
while read -r name expected; do
  case $name in '#'* | '') continue ;; esac
  [ -f "$name" ] || { fail "$name: fixture missing"; continue; }
  got=$("$zbcheck" --format=gcc "$name")
  rc=$?
  actual=$(printf '%s\n' "$got" | findings)
  [ -n "$actual" ] || actual=-
  [ "$actual" = "$expected" ] || fail "$name: expected $expected, got $actual"$'\n'"$got"
  want_rc=0
  printf '%s\n' "$got" | grep -q ': warning: ' && want_rc=1
  [ "$rc" -eq "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc"
done <"$here/expected.txt"

# Every bundled example checks clean.
for example in "$source_dir"/examples/*.zb; do
  out=$("$zbcheck" --format=gcc "$example")
  rc=$?
  [ "$rc" -eq 0 ] && [ -z "$out" ] || fail "$example is not clean (exit $rc): $out"
done

# Several files at once: the worst exit code, every file reported.
out=$("$zbcheck" --format=gcc clean-crlf.zb zb004-adminlock-late.zb clean-comments.zb)
[ $? -eq 1 ] || fail "a warning in the second of three files must give exit code 1"
[ "$(printf '%s\n' "$out" | findings)" = "2:ZB004" ] || fail "three files: $out"

# A file that cannot be read: exit 2 and its name on standard error; the
# other files are still checked.
err=$("$zbcheck" --format=gcc no-such-file.zb clean-crlf.zb 2>&1 >/dev/null)
[ $? -eq 2 ] || fail "a missing file must give exit code 2"
printf '%s' "$err" | grep -q 'zbcheck: cannot read no-such-file.zb' || fail "no message naming the missing file: $err"
"$zbcheck" --format=gcc . >/dev/null 2>&1
[ $? -eq 2 ] || fail "a folder must give exit code 2"

# Wrong usage: exit 2 with a message.
for args in "" "--format=xml clean-crlf.zb" "--bogus clean-crlf.zb"; do
  # shellcheck disable=SC2086
  err=$("$zbcheck" $args 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq 2 ] && printf '%s' "$err" | grep -q '^zbcheck: ' || fail "usage '$args': exit $rc, stderr: $err"
done
"$zbcheck" --help | grep -q '^Usage: zbcheck' || fail "--help shows no usage"
"$zbcheck" --version | grep -Eq '^zbcheck [0-9]' || fail "--version shows no version"
[ "$("$zbcheck" --explain | grep -Ec '^ZB[0-9]{3} ')" -eq 19 ] || fail "--explain without a file must list the 19 codes"

# Standard input: the same findings, but no name to test the extension of.
[ "$("$zbcheck" --format=gcc - <zb001-case.zb | findings)" = "1:ZB001 2:ZB001" ] || fail "standard input: wrong findings"
"$zbcheck" --format=gcc - <HELLO.ZB >/dev/null || fail "standard input has no file name: no ZB015 expected"
"$zbcheck" --format=gcc -- -  >/dev/null 2>&1
[ $? -eq 2 ] || fail "after --, \"-\" is a file name"

# The text format: the source line and a caret under the column.
out=$("$zbcheck" zb006-other-string.zb)
caret=$(printf '%s\n' "$out" | grep -A2 ':1:29: warning' | sed -n 3p)
[ "$caret" = "    |                             ^" ] || fail "zb006: caret line is '$caret'"
printf '%s\n' "$out" | grep -A1 'captioned "A" (line 1)$' | grep -q '^     with the text "A" (line 1), and end when it is closed$' ||
  fail "zb006: plan: $out"
out=$("$zbcheck" --explain zb004-adminlock-late.zb)
printf '%s\n' "$out" | grep -q '^  why: The demand for administrator rights' || fail "--explain: no explanation: $out"
out=$("$zbcheck" "$source_dir/examples/console.zb")
printf '%s\n' "$out" | grep -q '1. open a console with the banner and the run report (line 2)' &&
  printf '%s\n' "$out" | grep -q '2. open a window (line 3) captioned "Console and window" (line 3)' ||
  fail "examples/console.zb: plan: $out"

# JSON: one valid document for all files, whatever bytes they hold, and the
# plan as the engine's scan leaves it.
"$zbcheck" --format=json --explain ./* "$source_dir"/examples/*.zb >"${TMPDIR:-/tmp}/zbcheck-$$.json"
python3 - "${TMPDIR:-/tmp}/zbcheck-$$.json" <<'PY' || failures=$((failures + 1))
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
plans = {f["path"].split("/")[-1]: f["plan"] for f in doc["files"]}
want = {
    "zb006-other-string.zb": dict(window=True, title="A", text="A"),
    "zb007-unclosed.zb": dict(window=True, title="", text=""),
    "zb018-lone-cr.zb": dict(console=True, window=True, title="cr"),
    "zb012-utf16.zb": dict(console=False, window=False, title="Zembra App"),
    "zb014-non-ascii.zb": dict(title="Gr\u00fc\u00dfe"),
    "json-bytes.zb": dict(title="tab\there \x01 \ufffd \ufffd( \u20ac"),
    "zb013-ctrl-z.zb": dict(console=True, window=False),
    "clean-utf8-bom.zb": dict(elevation=True, title="BOM"),
    "zb004-adminlock-late.zb": dict(elevation=False, console=True),
    "admin.zb": dict(elevation=True, console=True, window=True, title="Running elevated"),
}
bad = 0
for name, fields in want.items():
    for key, value in fields.items():
        if plans[name][key] != value:
            print(f"FAIL: json {name}: plan {key} is {plans[name][key]!r}, expected {value!r}")
            bad += 1
for f in doc["files"]:
    for d in f["diagnostics"]:
        if set(d) < {"line", "column", "severity", "code", "message", "explanation"}:
            print(f"FAIL: json {f['path']}: diagnostic lacks fields: {d}")
            bad += 1
sys.exit(1 if bad else 0)
PY
rm -f "${TMPDIR:-/tmp}/zbcheck-$$.json"

[ "$failures" -eq 0 ] && echo "checker: fixture table, examples, exit codes and formats as expected"
exit "$failures"
