#!/usr/bin/env bash
# Measures Zembra.exe under Wine against the floors it is held to and prints
# a table with the goals beside the figures. A benchmark, not a test: it
# judges nothing and fails only when it cannot measure.
#   scripts/bench.sh [BUILD_DIR]   (default: $ZEMBRA_BENCH_DIR, else build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-${ZEMBRA_BENCH_DIR:-$root/build/bench}}
start_rounds=61   # start-up pairs; each run takes a fraction of a second
scan_rounds=7     # 256 MiB pairs; each run takes seconds
memory_rounds=5   # 1 KiB runs for the peak working set
script_bytes=$((256 << 20))
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

echo "bench: building (release) into $out"
cmake -S "$root" -B "$out/product" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_TESTS=OFF >/dev/null
cmake --build "$out/product" --target Zembra -j"$(nproc)" >/dev/null
cmake -S "$root/tests/bench" -B "$out/programs" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/programs" -j"$(nproc)" >/dev/null
engine="$out/product/engine/Zembra.exe"
trivial="$out/programs/trivial.exe"
fgets_loop="$out/programs/fgets_loop.exe"
runner="$out/programs/runner.exe"
figures="$out/figures"
rm -rf "$figures"
mkdir -p "$figures"

# Size and imports need no Wine.
system_dlls='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|MSVCRT|COMCTL32)\.DLL$'
dlls=$(x86_64-w64-mingw32-objdump -p "$engine" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
nonsystem=$(for d in $dlls; do echo "$d" | tr a-z A-Z | grep -Eqv "$system_dlls" && echo "$d"; done | tr '\n' ' ' || true)
printf '%s\n%s\n%s\n' "$(stat -c %s "$engine")" "$dlls" "$nonsystem" >"$figures/size.txt"

tmp=$(mktemp -d /tmp/zembra-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
source "$root/scripts/wine-env.sh"
WINE_ENV_DIR="$tmp/wine"
echo "bench: starting Wine"
# Its own log: what it leaves running must not hold this script's output.
wine_env_start >"$tmp/wine-env.log" 2>&1
# wine_env_start traps EXIT for its own stop; the scripts must go too.
trap 'wine_env_stop; rm -rf "$tmp"' EXIT

echo "bench: writing a $((script_bytes >> 20)) MiB script"
python3 "$root/tests/bench/make_script.py" "$tmp/small.zb" 1024
python3 "$root/tests/bench/make_script.py" "$tmp/big.zb" "$script_bytes"
# Read once so that every run finds it in the page cache.
cat "$tmp/big.zb" >/dev/null

w() { winepath -w "$1" 2>/dev/null; }
small_w=$(w "$tmp/small.zb") big_w=$(w "$tmp/big.zb")
engine_w=$(w "$engine") trivial_w=$(w "$trivial") fgets_w=$(w "$fgets_loop")
# Output to a file, not a pipe: a system process that Wine starts on the way
# would inherit a pipe and keep its reader waiting.
run() {
  local to=$1
  shift
  wine "$runner" "$@" >"$to.raw" 2>>"$figures/runner.err" ||
    { echo "bench: the runner failed:"; cat "$figures/runner.err"; exit 1; }
  tr -d '\r' <"$to.raw" >"$to"
}

# One start of each first: the prefix's first process starts pay for
# loading Wine's DLLs from disk.
run "$figures/warm-up.txt" 1 exit "\"$engine_w\" \"$small_w\"" "\"$trivial_w\" \"$small_w\""
echo "bench: start-up, $start_rounds pairs"
run "$figures/start.txt" "$start_rounds" exit "\"$engine_w\" \"$small_w\"" "\"$trivial_w\" \"$small_w\""
echo "bench: scan, $scan_rounds pairs"
run "$figures/scan.txt" "$scan_rounds" exit "\"$engine_w\" \"$big_w\"" "\"$fgets_w\" \"$big_w\""
# Wine forgets a process's memory counters once it has ended, so the runner
# samples them while it runs.
echo "bench: peak working set"
run "$figures/memory-small.txt" "$memory_rounds" sample "\"$engine_w\" \"$small_w\"" "\"$trivial_w\" \"$small_w\""
run "$figures/memory-big.txt" 1 sample "\"$engine_w\" \"$big_w\""

echo
echo "Zembra benchmark: $(wine --version), $(date -u '+%Y-%m-%d %H:%M UTC'), medians; MB = 10^6 bytes"
python3 "$root/tests/bench/report.py" "$figures" "$script_bytes"
