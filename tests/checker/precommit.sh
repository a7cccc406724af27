#!/usr/bin/env bash
# The pre-commit hook as a user meets it: pre-commit try-repo on a fresh
# clone of this repository, offline (a proxy that answers nothing), with the
# native zbcheck on the PATH: a commit of a clean script passes, one with a
# near miss fails and shows the finding; a text file staged beside the clean
# script is not given to zbcheck (it would be a ZB015 warning).
#   precommit.sh ZBCHECK SOURCE_DIR
set -uo pipefail
zbcheck=$1 source=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v pre-commit >/dev/null || { echo "FAIL: pre-commit is not installed (scripts/deps.sh)"; exit 1; }
work=$(mktemp -d /tmp/zbcheck-precommit.XXXXXX)
trap 'rm -rf "$work"' EXIT

git clone -q "$source" "$work/zembra" || { echo "FAIL: cannot clone $source"; exit 1; }
mkdir -p "$work/bin" "$work/user"
ln -s "$(cd "$(dirname "$zbcheck")" && pwd)/$(basename "$zbcheck")" "$work/bin/zbcheck"
export PATH="$work/bin:$PATH" PRE_COMMIT_HOME="$work/cache" HOME="$work"
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=""
cd "$work/user" || exit 1
git init -q . && git config user.email t@example.invalid && git config user.name t

# try-repo on what is staged, as the commit would run it; its output and exit.
try() {
  pre-commit try-repo "$work/zembra" zbcheck 2>&1
}

printf 'func window.new Title = "Clean"\n' >clean.zb
printf 'Func console\n' >notes.txt
git add clean.zb notes.txt
out=$(try)
status=$?
[ $status -eq 0 ] || fail "a clean script fails the hook ($status): $out"
grep -q "zbcheck\.*Passed" <<<"$out" || fail "the hook did not run on the clean script: $out"

git commit -qm clean --no-verify
printf 'func console\nfunc window.new TITLE = "Shop"\n' >shop.zb
git add shop.zb
out=$(try)
status=$?
[ $status -ne 0 ] || fail "a near miss passes the hook: $out"
grep -q 'shop.zb:2:17: warning: .*\[ZB001\]' <<<"$out" || fail "the hook does not show the finding: $out"

[ $failures -eq 0 ] && echo "precommit: try-repo offline on a clone: clean passes, a near miss fails" && exit 0
exit 1
