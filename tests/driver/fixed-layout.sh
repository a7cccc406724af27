#!/usr/bin/env bash
# The bench starts Wine without address randomization (scripts/wine-env.sh
# says why), and the processes that Wine programs start inherit that: while
# a program and its child wait, every Wine process of this prefix but the
# server has the ADDR_NO_RANDOMIZE bit (0x0040000) in its personality.
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set: run under scripts/wine-env.sh}"
if [ "${WINE_ENV_RANDOMIZE:-0}" = 1 ]; then
  echo "skipped: WINE_ENV_RANDOMIZE=1 keeps the randomization"
  exit 77
fi
if ! setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
  echo "skipped: this machine does not let a process turn address randomization off"
  exit 77
fi
work=$(mktemp -d /tmp/zembra-layout.XXXXXX)
mkfifo "$work/in"
cleanup() {
  [ -n "${hold:-}" ] && exec {hold}>&-
  [ -n "${waiter:-}" ] && wait "$waiter" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# cmd.exe starts a second cmd.exe, which waits for a line on standard input.
wine cmd.exe /c cmd.exe /c "set /p line=" <"$work/in" >/dev/null 2>&1 &
waiter=$!
exec {hold}>"$work/in"

# This prefix's Wine processes (the loader's image), the server left out.
bench_processes() {
  local dir exe
  for dir in /proc/[0-9]*; do
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    case ${exe##*/} in wine | wine64 | wine-preloader | wine64-preloader) ;; *) continue ;; esac
    # Searched as a here-string: a grep -q that ends early would kill tr
    # with SIGPIPE, and pipefail would make the match a miss.
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$({ tr '\0' '\n' <"$dir/environ"; } 2>/dev/null)" &&
      echo "${dir#/proc/}"
  done
}
count_waiting() {
  local pid n=0
  for pid in $(bench_processes); do
    grep -q 'set /p line=' <<<"$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)" && n=$((n + 1))
  done
  echo "$n"
}
for _ in $(seq 1 300); do
  [ "$(count_waiting)" -ge 2 ] && break
  sleep 0.1
done
[ "$(count_waiting)" -ge 2 ] || { echo "FAIL: the two waiting cmd.exe did not start within 30 s"; exit 1; }

failures=0 checked=0
for pid in $(bench_processes); do
  personality=$(cat "/proc/$pid/personality" 2>/dev/null) || continue
  name=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-70)
  checked=$((checked + 1))
  if (((16#$personality & 16#0040000) == 0)); then
    echo "FAIL: process $pid ($name): personality $personality, address randomization on"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "fixed layout: all $checked Wine processes of the bench run without address randomization"
exit "$failures"
