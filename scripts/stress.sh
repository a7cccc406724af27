#!/usr/bin/env bash
# Loads the Wine tests harder than a CI run does, to bring out failures that
# show only under load: several CTest runs at once, each in its own virtual
# display and Wine prefix (scripts/wine-env.sh) and each with -j(nproc) as
# CI uses, more runs than cores, in repeated rounds, beside busy loops that
# spin and start processes. Prints how many runs passed and which tests
# failed, with the lines of their output that say why.
#
#   scripts/stress.sh [-n RUNS] [-r ROUNDS] [-w WORKERS] [-m MINUTES]
#                     [-L LABELS | -R REGEX] [-B BUILD] [-o DIR]
#     -n  runs at once in each round (default: twice the cores)
#     -r  rounds (default 2)
#     -w  busy workers beside them (default: the cores)
#     -m  start no new round after this many minutes (default 15)
#     -L  CTest labels (default "e2e|checker"); -R a CTest name regex instead
#     -B  the build (default build/, made by scripts/build.sh)
#     -o  where each run's log goes (default: a new temp dir, kept)
#
# The cores are those this process may use, so pin it to measure a small
# machine:  taskset -c 0,1 scripts/stress.sh -n 4 -r 3
# Exit status 0 when every run passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
runs=$((2 * cores)) rounds=2 workers=$cores minutes=15
select=(-L "e2e|checker") build=$root/build out=
while getopts "n:r:w:m:L:R:B:o:" opt; do
  case $opt in
  n) runs=$OPTARG ;;
  r) rounds=$OPTARG ;;
  w) workers=$OPTARG ;;
  m) minutes=$OPTARG ;;
  L) select=(-L "$OPTARG") ;;
  R) select=(-R "$OPTARG") ;;
  B) build=$(cd "$OPTARG" && pwd) ;;
  o) out=$OPTARG ;;
  *) sed -n '2,21p' "$0"; exit 2 ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress: no build in $build (run scripts/build.sh)"; exit 2; }
[ -n "$out" ] || out=$(mktemp -d /tmp/zembra-stress.XXXXXX)
mkdir -p "$out"

busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null; done
  busy_pids=()
}
trap stop_busy EXIT

# Half the workers spin, half start short processes one after another.
start_busy() {
  local i
  for ((i = 0; i < workers; i++)); do
    if ((i % 2 == 0)); then
      bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do /bin/true; done' &
    fi
    busy_pids+=($!)
  done
}

# One CI-like run: its own display and prefix, and its own copy of the
# CTest files (so that CTest's logs of the runs do not mix); the test
# programs and fixtures are the build's.
run_one() {
  local dir=$1
  mkdir -p "$dir/tree"
  (cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$dir/tree/" \;)
  (
    # shellcheck source=scripts/wine-env.sh
    source "$root/scripts/wine-env.sh"
    wine_env_start
    ctest --test-dir "$dir/tree" "${select[@]}" -j"$cores" --output-on-failure --timeout 900 \
      >"$dir/ctest.log" 2>&1
    echo $? >"$dir/rc"
    wine_env_stop
  ) >"$dir/bench.log" 2>&1
}

started=$(date +%s)
total=0 passed=0
declare -A failed_count=()
echo "stress: $runs runs at once, $rounds rounds, $workers busy workers, on $cores cores; logs in $out"
for ((round = 1; round <= rounds; round++)); do
  if (($(date +%s) - started > minutes * 60)); then
    echo "stress: $minutes minutes are up; no round $round"
    break
  fi
  start_busy
  pids=()
  for ((k = 1; k <= runs; k++)); do
    run_one "$out/round$round/run$k" &
    pids+=($!)
    # 2 s apart, as the earlier figures were made (each bench now gets its
    # display from Xvfb itself, so this is no longer needed for that).
    sleep 2
  done
  wait "${pids[@]}"
  stop_busy
  for ((k = 1; k <= runs; k++)); do
    dir=$out/round$round/run$k
    total=$((total + 1))
    rc=$(cat "$dir/rc" 2>/dev/null || echo none)
    if [ "$rc" = 0 ]; then
      passed=$((passed + 1))
      continue
    fi
    names=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$dir/ctest.log" | tr '\n' ' ')
    [ -n "$names" ] || names="(exit $rc, no failed test named: see $dir)"
    echo "stress: round $round run $k failed: $names"
    grep -E '\[  FAILED  \] [^ ]+\.[^ ]+$|FAIL: |error [0-9]+|failed, error' "$dir/ctest.log" |
      sort -u | head -n 12 | sed 's/^/    /'
    for name in $names; do
      failed_count[$name]=$((${failed_count[$name]:-0} + 1))
    done
  done
  echo "stress: after round $round: $passed of $total runs passed ($(($(date +%s) - started)) s)"
done
echo "stress: $passed of $total runs passed"
for name in "${!failed_count[@]}"; do
  echo "stress: $name failed in ${failed_count[$name]} runs"
done
[ "$passed" -eq "$total" ]
