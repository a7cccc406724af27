#!/usr/bin/env bash
# A checkout with core.autocrlf=true (a Windows maintainer's git) keeps LF in
# every text file, so its scripts run, and leaves the byte-exact fixtures as
# committed: the checker built from it passes its fixture table.
#   check-autocrlf.sh SOURCE_DIR OUT
set -uo pipefail
source_dir=$1 out=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$out"
mkdir -p "$out"
checkout=$out/checkout
git clone -q -c core.autocrlf=true "$source_dir" "$checkout" || { echo "FAIL: cannot clone $source_dir"; exit 1; }

# Each text file as git would write it, against the commit's bytes.
while IFS= read -r -d '' f; do
  git -C "$checkout" cat-file blob "HEAD:$f" | cmp -s - "$checkout/$f" ||
    fail "$f differs from the commit in a checkout with core.autocrlf=true"
done < <(git -C "$checkout" ls-files -z)

cmake -S "$checkout/checker" -B "$out/native" -DCMAKE_BUILD_TYPE=Release >"$out/build.log" 2>&1 &&
  cmake --build "$out/native" -j4 >>"$out/build.log" 2>&1 || { cat "$out/build.log"; fail "the checker does not build"; }
bash "$checkout/tests/checker/check-fixtures.sh" "$out/native/zbcheck" "$checkout" >"$out/fixtures.log" 2>&1 ||
  { cat "$out/fixtures.log"; fail "the checker's fixtures fail in a checkout with core.autocrlf=true"; }
[ "$failures" -eq 0 ] && echo "autocrlf: the checkout is the commit byte for byte; the checker passes its fixtures"
exit "$failures"
