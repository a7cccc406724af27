#!/usr/bin/env bash
# A checkout with core.autocrlf=true (a Windows maintainer's git) keeps LF in
# every text file, so its scripts run, and leaves the byte-exact fixtures as
# committed: the checker built from it passes its fixture table. Every file
# committed with CR LF is marked -text.
#   check-autocrlf.sh SOURCE_DIR OUT
set -uo pipefail
source_dir=$1 out=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A tree without git (a packager's, from the source archive) has no commit
# to release: skipped, with the reason (CTest: SKIP_RETURN_CODE 77).
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$source_dir" && pwd -P)" ]; then
  echo "skipped: $source_dir is not a git checkout of its own; a release is made from a commit"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
checkout=$out/checkout
git clone -q -c core.autocrlf=true "$source_dir" "$checkout" || { echo "FAIL: cannot clone $source_dir"; exit 1; }

# Each text file as git would write it, against the commit's bytes.
while IFS= read -r -d '' f; do
  git -C "$checkout" cat-file blob "HEAD:$f" | cmp -s - "$checkout/$f" ||
    fail "$f differs from the commit in a checkout with core.autocrlf=true"
done < <(git -C "$checkout" ls-files -z)

# Every file committed with CR LF is marked -text in .gitattributes: the
# source archive carries no attributes' effect, and a re-import of it into
# git would turn such a file into LF.
unmarked=$(git -C "$checkout" ls-files --eol | awk -F '\t' '$1 ~ /^i\/(crlf|mixed) / && $1 !~ / attr\/-text / { print $2 }')
[ -z "$unmarked" ] || fail "committed with CR LF but not marked -text in .gitattributes: $(echo $unmarked)"

cmake -S "$checkout/checker" -B "$out/native" -DCMAKE_BUILD_TYPE=Release >"$out/build.log" 2>&1 &&
  cmake --build "$out/native" -j4 >>"$out/build.log" 2>&1 || { cat "$out/build.log"; fail "the checker does not build"; }
bash "$checkout/tests/checker/check-fixtures.sh" "$out/native/zbcheck" "$checkout" >"$out/fixtures.log" 2>&1 ||
  { cat "$out/fixtures.log"; fail "the checker's fixtures fail in a checkout with core.autocrlf=true"; }
[ "$failures" -eq 0 ] && echo "autocrlf: the checkout is the commit byte for byte; the checker passes its fixtures"
exit "$failures"
