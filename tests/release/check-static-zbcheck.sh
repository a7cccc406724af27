#!/usr/bin/env bash
# The Linux zbcheck needs nothing of the system it runs on: it runs in an
# empty root that holds only itself and a script, and its ELF headers show
# no interpreter, no shared library, full RELRO and a stack that is not
# executable.
#   check-static-zbcheck.sh ZBCHECK OUT
set -uo pipefail
zbcheck=$1 out=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -x "$zbcheck" ] || { echo "FAIL: $zbcheck was not built (scripts/build.sh builds it)"; exit 1; }

segments=$(readelf -lW "$zbcheck") || { echo "FAIL: readelf cannot read $zbcheck"; exit 1; }
dynamic=$(readelf -dW "$zbcheck")
grep -q ' INTERP ' <<<"$segments" && fail "zbcheck names a program interpreter"
grep -q '(NEEDED)' <<<"$dynamic" && fail "zbcheck needs shared libraries: $(echo "$dynamic" | grep NEEDED)"
grep -q ' GNU_RELRO ' <<<"$segments" || fail "zbcheck has no GNU_RELRO segment"
grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" || fail "zbcheck is not bound now (partial RELRO)"
stack=$(echo "$segments" | awk '$1 == "GNU_STACK" { print $(NF - 1) }')
[ "$stack" = RW ] || fail "zbcheck's stack is \"${stack:-not declared}\", not RW"
grep -q 'Type: *DYN' <<<"$(readelf -hW "$zbcheck")" || echo "note: zbcheck is static but not position-independent"

root=$out/root
rm -rf "$out"
mkdir -p "$root"
cp "$zbcheck" "$root/zbcheck"
printf 'func console\nfunc Window.new\n' >"$root/script.zb"
if [ "$(id -u)" -eq 0 ]; then enter=(chroot "$root"); else enter=(unshare -r chroot "$root"); fi
"${enter[@]}" /zbcheck --format=gcc /script.zb >"$out/output" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "zbcheck in an empty root exited with $status, not 1 (one warning): $(cat "$out/output")"
grep -q '^/script.zb:2:1: warning: .*\[ZB001\]$' "$out/output" ||
  fail "zbcheck in an empty root printed: $(cat "$out/output")"
[ "$failures" -eq 0 ] && echo "static zbcheck: runs alone in an empty root; no interpreter, full RELRO, stack RW"
exit "$failures"
