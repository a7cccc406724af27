#!/usr/bin/env bash
# Fuzzes the directive scanner and the checker's reading of it, or the
# checker's language server, natively (clang, libFuzzer, ASan, UBSan) for
# a bounded time and fails on any finding.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET]
#     SECONDS    length of the pass (default 60); 3600 is the long run
#     BUILD_DIR  where the fuzzer, its growing corpus and any crash files go
#                (default: $ZEMBRA_FUZZ_DIR, else build/fuzz)
#     TARGET     scan (default): the scanner and the checker;
#                lsp: the language server's message reader and what it serves
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out=${2:-${ZEMBRA_FUZZ_DIR:-$root/build/fuzz}}
target=${3:-scan}
if [ "$target" = lsp ]; then
  out=$out/lsp
fi
mkdir -p "$out/corpus" "$out/artifacts"

cxx=$(command -v clang++-14 || command -v clang++ || true)
[ -n "$cxx" ] || { echo "fuzz: clang++ not found (scripts/deps.sh installs clang and libclang-rt-dev)"; exit 2; }

# The scanner is compiled with the sanitizers too, so that a read past its
# stack line buffer is caught, not only faults in the harness.
# The checker's analysis is every unit of checker/ but the program's own
# (its command line, output formats and standard handles); the language
# server's units (text, lsp*) only for its target.
checker_units=()
for unit in "$root"/checker/*.cpp; do
  case ${unit##*/} in
    zbcheck.cpp | output_*.cpp | lsp_stdio.cpp) ;;
    text.cpp | lsp*.cpp) [ "$target" = lsp ] && checker_units+=("$unit") ;;
    *) checker_units+=("$unit") ;;
  esac
done
if [ "$target" = lsp ]; then
  # Without exceptions, as shipped: the JSON library aborts where it would throw.
  harness=$root/tests/fuzz/lsp_fuzz.cpp dict=$root/tests/fuzz/lsp.dict seeds=$root/tests/fuzz/lsp-corpus
  flags=(-fno-exceptions)
else
  harness=$root/tests/fuzz/scan_fuzz.cpp dict=$root/tests/fuzz/scan.dict seeds=$root/tests/fuzz/corpus
  flags=()
fi
fuzzer=$out/${target}_fuzz
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer "${flags[@]}" \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/engine" -I "$root/checker" "$root/engine/scan.cpp" "${checker_units[@]}" \
  "$harness" -o "$fuzzer"

# Crash files of an earlier pass would hide whether this one found anything.
rm -f "$out/artifacts/"*
log="$out/fuzz.log"
status=0
# One process (no -jobs/-workers); new inputs go to the build dir's corpus,
# the seeds in the tree are only read.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
"$fuzzer" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict="$dict" -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" \
  "$out/corpus" "$seeds" >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
units=$(ls "$out/corpus" | wc -l)
findings=$(ls "$out/artifacts" | wc -l)
echo "fuzz ($target): ${seconds}s, ${execs:-?} executions (${rate:-?}/s), corpus $units inputs, $findings findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); the end of $log:"
  tail -n 60 "$log"
  ls -l "$out/artifacts"
  exit 1
fi
