#!/usr/bin/env bash
# The hardening check must fail a program built without the hardening, and
# name each of its faults.
#   check-hardening-selftest.sh CHECKER BUILD_DIR MANIFEST PROGRAM
set -uo pipefail
checker=$1 build_dir=$2 manifest=$3 program=$4
out=$(python3 "$checker" "$build_dir" "$manifest" "$program:gui" 2>&1)
rc=$?
echo "$out"
failures=0
[ "$rc" -eq 1 ] || { echo "SELFTEST FAIL: the check exited $rc, not 1"; failures=$((failures + 1)); }
expected=(
  "subsystem 3, expected 2 (gui)"
  "no DYNAMIC_BASE"
  "no HIGH_ENTROPY_VA"
  "no NX_COMPAT"
  "no base relocations"
  "section .wx is both writable and executable"
  "no stack cookie: its code never calls __stack_chk_fail"
  "no manifest"
)
for text in "${expected[@]}"; do
  grep -qF "FAIL: $program: $text" <<<"$out" || { echo "SELFTEST FAIL: not reported: $text"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "selftest: every fault of $program reported"
exit "$failures"
