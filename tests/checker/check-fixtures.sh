#!/usr/bin/env bash
# Runs zbcheck over the fixture table and the bundled examples and checks
# what it finds, its exit codes, its plan and its three output formats.
#   check-fixtures.sh ZBCHECK SOURCE_DIR
set -uo pipefail
zbcheck=$1 source_dir=$2
here=$source_dir/tests/checker
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A text is searched as a here-string, never piped into grep -q: grep -q
# ends at its first match, the writer then dies of SIGPIPE, and pipefail
# turns the match into a failure (bash's printf writes a long text in pieces).
[ -x "$zbcheck" ] || { echo "FAIL: $zbcheck was not built (scripts/build.sh builds it)"; exit 1; }

# LINE:COLUMN:CODE of each finding in gcc format.
findings() {
  sed -E -n 's/^[^:]*:([0-9]+):([0-9]+): (warning|note): .*\[(ZB[0-9]{3})\]$/\1:\2:\4/p' |
    tr '\n' ' ' | sed 's/ $//'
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
  grep -q ': warning: ' <<<"$got" && want_rc=1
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
[ "$(printf '%s\n' "$out" | findings)" = "2:1:ZB004" ] || fail "three files: $out"

# A file that cannot be read: exit 2 and its name on standard error; the
# other files are still checked.
err=$("$zbcheck" --format=gcc no-such-file.zb clean-crlf.zb 2>&1 >/dev/null)
[ $? -eq 2 ] || fail "a missing file must give exit code 2"
grep -q 'zbcheck: cannot read no-such-file.zb' <<<"$err" || fail "no message naming the missing file: $err"
"$zbcheck" --format=gcc . >/dev/null 2>&1
[ $? -eq 2 ] || fail "a folder must give exit code 2"

# Wrong usage: exit 2 with a message.
for args in "" "--format=xml clean-crlf.zb" "--bogus clean-crlf.zb"; do
  # shellcheck disable=SC2086
  err=$("$zbcheck" $args 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq 2 ] && grep -q '^zbcheck: ' <<<"$err" || fail "usage '$args': exit $rc, stderr: $err"
done
grep -q '^Usage: zbcheck' <<<"$("$zbcheck" --help)" || fail "--help shows no usage"
grep -q '^Usage: zbcheck' <<<"$("$zbcheck" -h)" || fail "-h shows no usage"
# Output that cannot be written is exit 2, for the options alone too.
for args in --help -h --version --explain --explain=ZB003 "--format=gcc zb001-case.zb"; do
  # shellcheck disable=SC2086
  "$zbcheck" $args >/dev/full 2>/dev/null
  rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' into a full disk: exit $rc, expected 2"
done
# Nothing given is dropped in silence.
for args in "--format" "--explain=ZB003 --format=json clean-crlf.zb" "--explain=ZB003 clean-crlf.zb"; do
  # shellcheck disable=SC2086
  err=$("$zbcheck" $args 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq 2 ] && grep -q '^zbcheck: ' <<<"$err" || fail "usage '$args': exit $rc, stderr: $err"
done
grep -q 'needs a value' <<<"$("$zbcheck" --format 2>&1)" || fail "--format without a value must say it needs one"
# A newline in a file name stays within its record.
nl_dir=$(mktemp -d)
nl_name="$nl_dir/two"$'\n'"lines.zb"
cp zb004-adminlock-late.zb "$nl_name"
out=$("$zbcheck" --format=gcc "$nl_name")
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && grep -q 'two\\x0alines.zb:2:1: warning' <<<"$out" ||
  fail "a newline in a file name must not split the gcc record: $out"
rm -rf "$nl_dir"
grep -Eq '^zbcheck [0-9]' <<<"$("$zbcheck" --version)" || fail "--version shows no version"
[ "$("$zbcheck" --explain | grep -Ec '^ZB[0-9]{3} ')" -eq 25 ] || fail "--explain without a file must list the 25 codes"
# One code explained; a code that does not exist is a usage error.
out=$("$zbcheck" --explain=ZB003)
[ $? -eq 0 ] && [ "$(printf '%s\n' "$out" | head -n 1)" = "ZB003 misspelt directive name" ] &&
  grep -q '^  The engine knows only' <<<"$out" || fail "--explain=ZB003: $out"
for code in ZB000 ZB026 ZB3 ZB0031 XY003; do
  "$zbcheck" --explain=$code >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--explain=$code must be a usage error"
done

# Standard input: the same findings, but no name to test the extension of.
[ "$("$zbcheck" --format=gcc - <zb001-case.zb | findings)" = "1:1:ZB001 2:17:ZB001" ] || fail "standard input: wrong findings"
"$zbcheck" --format=gcc - <HELLO.ZB >/dev/null || fail "standard input has no file name: no ZB015 expected"
"$zbcheck" --format=gcc -- -  >/dev/null 2>&1
[ $? -eq 2 ] || fail "after --, \"-\" is a file name"

# The text format: the source line and a caret under the column.
out=$("$zbcheck" zb006-other-string.zb)
caret=$(printf '%s\n' "$out" | grep -A2 ':1:29: warning' | sed -n 3p)
[ "$caret" = "    |                             ^" ] || fail "zb006: caret line is '$caret'"
grep -q '^     with the text "A" (line 1), and end when it is closed$' <<<"$(grep -A1 'captioned "A" (line 1)$' <<<"$out")" ||
  fail "zb006: plan: $out"
out=$("$zbcheck" --explain zb004-adminlock-late.zb)
grep -q '^  why: The demand for administrator rights' <<<"$out" || fail "--explain: no explanation: $out"
out=$("$zbcheck" "$source_dir/examples/console.zb")
grep -q '1. open a console with the banner and the run report (line 2)' <<<"$out" &&
  grep -q '2. open a window (line 3) captioned "Console and window" (line 3)' <<<"$out" ||
  fail "examples/console.zb: plan: $out"

# The reason at the 511-byte border: the quote or "Title =" lies in another
# scanner piece.
for name in zb007-quote-past-border.zb zb005-title-past-border.zb; do
  out=$("$zbcheck" --format=gcc "$name")
  grep -q 'lies past the 511-byte border, in another scanner piece' <<<"$out" ||
    fail "$name: the message does not name the border: $out"
done

# The extension is the file name's: a dot in a folder's name is none.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zbcheck-fixtures.XXXXXX")
mkdir "$tmp/d.v2"
cp zb015-extension.zb.txt "$tmp/d.v2/script"
out=$("$zbcheck" --format=gcc "$tmp/d.v2/script")
grep -q ': "script" has no extension \[ZB015\]$' <<<"$out" || fail "d.v2/script: $out"

# The whole file's findings come last, after the warnings that explain
# them, at 1:1 in both formats that show positions.
out=$("$zbcheck" zb010-border.zb)
[ "$(printf '%s\n' "$out" | grep -E '^zb010-border.zb:[0-9]+:[0-9]+: ' | sed -E 's/^[^:]*:([0-9]+:[0-9]+): ([a-z]+):.*/\1 \2/' | tr '\n' ' ')" = "1:505 warning 1:1 note " ] ||
  fail "text format: the note must follow the warning: $out"

# Beyond 1000 findings a file's findings are counted, not shown; the count
# and the exit status still take them in.
for _ in $(seq 1 1003); do echo "Func console"; done >"$tmp/many.zb"
out=$("$zbcheck" --format=gcc "$tmp/many.zb")
[ $? -eq 1 ] || fail "many findings: exit code must be 1"
[ "$(printf '%s\n' "$out" | grep -c '\[ZB001\]$')" -eq 1000 ] || fail "many findings: 1000 must be shown"
grep -q ':1:1: note: 3 more warnings are not shown' <<<"$out" || fail "many findings: no count of the rest"
out=$("$zbcheck" "$tmp/many.zb")
grep -q ': 1003 warnings, 1 note$' <<<"$(tail -n 1 <<<"$out")" || fail "many findings: the summary must count all"
"$zbcheck" --format=json "$tmp/many.zb" >"$tmp/many.json"
python3 <"$tmp/many.json" -c 'import json,sys; f=json.load(sys.stdin)["files"][0]; codes=[d["code"] for d in f["diagnostics"]]; sys.exit(0 if (codes.count("ZB001"), codes[-1], f["omitted"]) == (1000, "ZB016", 3) else 1)' ||
  fail "many findings: json must keep 1000 and say 3 omitted"
rm -rf "$tmp"

# JSON: one valid document for all files, whatever bytes they hold, and the
# plan as the engine's scan leaves it.
"$zbcheck" --format=json --explain ./* "$source_dir"/examples/*.zb >"${TMPDIR:-/tmp}/zbcheck-$$.json"
python3 "$source_dir/tests/checker/json-plans.py" "${TMPDIR:-/tmp}/zbcheck-$$.json" || failures=$((failures + 1))
rm -f "${TMPDIR:-/tmp}/zbcheck-$$.json"

[ "$failures" -eq 0 ] && echo "checker: fixture table, examples, exit codes and formats as expected"
exit "$failures"
