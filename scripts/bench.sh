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
checker_rounds=5        # pairs of the engine's and the checker's runs on prose
prose_bytes=100000000   # the checker's prose file, 100 MB
kind_bytes=20000000     # each file of one kind of line
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

echo "bench: building (release) into $out"
cmake -S "$root" -B "$out/product" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_TESTS=OFF >/dev/null
cmake --build "$out/product" --target Zembra zbcheck -j"$(nproc)" >/dev/null
cmake -S "$root/checker" -B "$out/native" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/native" -j"$(nproc)" >/dev/null
cmake -S "$root/tests/bench" -B "$out/programs" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/programs" -j"$(nproc)" >/dev/null
engine="$out/product/engine/Zembra.exe"
checker="$out/product/checker/zbcheck.exe"
checker_native="$out/native/zbcheck"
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

echo "bench: writing the checker's inputs ($((prose_bytes / 1000000)) MB of prose, $((kind_bytes / 1000000)) MB of each kind of line)"
python3 "$root/tests/bench/make_checker_inputs.py" "$tmp" "$prose_bytes" "$kind_bytes"
cat "$tmp"/prose.zb "$tmp"/dashes.zb "$tmp"/funcs.zb "$tmp"/quotes.zb "$tmp"/nuls.zb >/dev/null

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

# The checker beside the engine on the same prose file, in the same rounds;
# then each kind of line. Its output goes nowhere: only the time counts.
checker_w=$(w "$checker") prose_w=$(w "$tmp/prose.zb")
echo "bench: checker on prose, $checker_rounds pairs"
run "$figures/checker.txt" "$checker_rounds" exit "\"$engine_w\" \"$prose_w\"" \
  "\"$checker_w\" --format=gcc \"$prose_w\""
kinds=()
for kind in dashes funcs quotes nuls; do kinds+=("\"$checker_w\" --format=gcc \"$(w "$tmp/$kind.zb")\""); done
echo "bench: checker on each kind of line, $checker_rounds rounds"
run "$figures/checker-kinds.txt" "$checker_rounds" exit "${kinds[@]}"
# The native program, timed from here in the same form.
python3 - "$checker_native" "$checker_rounds" "$tmp" >"$figures/checker-native.txt" <<'PY'
import subprocess, sys, time
program, rounds, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for _ in range(rounds):
    for index, kind in enumerate(["prose", "dashes", "funcs", "quotes", "nuls"]):
        start = time.perf_counter()
        code = subprocess.run([program, "--format=gcc", f"{folder}/{kind}.zb"], stdout=subprocess.DEVNULL).returncode
        print(index, time.perf_counter() - start, 0, code)
PY

echo
echo "Zembra benchmark: $(wine --version), $(date -u '+%Y-%m-%d %H:%M UTC'), medians; MB = 10^6 bytes"
python3 "$root/tests/bench/report.py" "$figures" "$script_bytes"
echo
python3 "$root/tests/bench/checker_report.py" "$figures" "$prose_bytes" "$kind_bytes"
