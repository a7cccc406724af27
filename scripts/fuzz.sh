#!/usr/bin/env bash
# Fuzzes the directive scanner and the checker's reading of it, or the
# checker's language server, natively (clang, libFuzzer, ASan, UBSan) and
# fails on any finding.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET]
#     the open-ended pass: SECONDS of fuzzing (default 60; 1800 or more is a
#     long run) from the seeds in the tree and the build dir's own corpus,
#     which keeps what each pass finds and so grows from pass to pass
#   scripts/fuzz.sh --runs N [--seed S] [BUILD_DIR] [TARGET]
#     the fixed pass that the tests run: N inputs with random seed S
#     (default 1) from the seeds in the tree alone, nothing kept; the same
#     commit gives the same pass, execution for execution
#     BUILD_DIR  where the fuzzer, the grown corpus and any crash files go
#                (default: $ZEMBRA_FUZZ_DIR, else build/fuzz)
#     TARGET     scan (default): the scanner and the checker;
#                lsp: the language server's message reader and what it serves
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=
seed=1
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -n "$runs" ]; then
  seconds=
  out=${1:-${ZEMBRA_FUZZ_DIR:-$root/build/fuzz}}
  target=${2:-scan}
else
  seconds=${1:-60}
  out=${2:-${ZEMBRA_FUZZ_DIR:-$root/build/fuzz}}
  target=${3:-scan}
fi
if [ "$target" = lsp ]; then
  out=$out/lsp
fi
mkdir -p "$out/artifacts"
[ -n "$runs" ] || mkdir -p "$out/corpus"

cxx=$(command -v clang++-14 || command -v clang++ || true)
[ -n "$cxx" ] || { echo "fuzz: clang++ not found (scripts/deps.sh installs clang and libclang-rt-dev)"; exit 2; }

# The scanner is compiled with the sanitizers too, so that a read past its
# stack line buffer is caught, not only faults in the harness.
# The checker's analysis is every unit of checker/analysis/; the language
# server's (checker/lsp/ but its standard handles, checker/text/, which it
# shares with the output formats, and checker/config/, for each document's
# configuration file) only for its target.
checker_units=("$root"/checker/analysis/*.cpp)
checker_includes=(-I "$root/checker/analysis")
if [ "$target" = lsp ]; then
  for unit in "$root"/checker/lsp/*.cpp "$root"/checker/text/*.cpp "$root"/checker/config/*.cpp; do
    [ "${unit##*/}" = lsp_stdio.cpp ] || checker_units+=("$unit")
  done
  checker_includes+=(-I "$root/checker/lsp" -I "$root/checker/text" -I "$root/checker/config")
fi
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
  -I "$root/engine" "${checker_includes[@]}" "$root/engine/scan.cpp" "${checker_units[@]}" \
  "$harness" -o "$fuzzer"

# Crash files of an earlier pass would hide whether this one found anything.
rm -f "$out/artifacts/"*
log="$out/fuzz.log"
status=0
common=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -dict="$dict"
        -print_final_stats=1 -artifact_prefix="$out/artifacts/")
if [ -n "$runs" ]; then
  # The seeds by name in one fixed order, not in the order the file system
  # lists them, and no corpus directory: nothing is read from earlier passes
  # or written back, and nothing reloaded. No comparison operands guide the
  # mutations (-use_cmp=0): some of them are addresses, which address
  # randomization moves from run to run.
  seed_list="$out/seeds.txt"
  (cd "$seeds" && LC_ALL=C ls | sed "s|^|$seeds/|" | paste -sd, -) >"$seed_list"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  "$fuzzer" -seed="$seed" -runs="$runs" -reload=0 -use_cmp=0 -seed_inputs=@"$seed_list" \
    "${common[@]}" >"$log" 2>&1 || status=$?
  what="seed $seed, $runs runs"
  units=$(sed -n 's/^#[0-9]*[[:space:]]*DONE .* corp: \([0-9]*\)\/.*/\1/p' "$log" | tail -n 1)
else
  # One process (no -jobs/-workers); new inputs go to the build dir's corpus,
  # the seeds in the tree are only read.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  "$fuzzer" -max_total_time="$seconds" "${common[@]}" \
    "$out/corpus" "$seeds" >"$log" 2>&1 || status=$?
  what="${seconds}s"
  units=$(ls "$out/corpus" | wc -l)
fi

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
final=$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed 's/ exec\/s:.*//' || true)
findings=$(ls "$out/artifacts" | wc -l)
echo "fuzz ($target): $what, ${execs:-?} executions (${rate:-?}/s), corpus ${units:-?} inputs, $findings findings"
[ -z "$final" ] || echo "fuzz: ${final}"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); the end of $log:"
  tail -n 60 "$log"
  ls -l "$out/artifacts"
  exit 1
fi
