#!/usr/bin/env bash
# Starts the Windows zbcheck.exe under Wine many times at once, beside the
# native zbcheck on the same fixtures, and counts the starts whose exit code
# or output differ: a start that the runtime cannot finish shows here long
# before it shows in a CI run, which starts Wine a few thousand times.
# Prints the figures and Wine's own complaint for each failed start.
#
#   scripts/stress-starts.sh [-n LOOPS] [-t SECONDS] [-B BUILD] [-o DIR]
#     -n  loops at once (default: twice the cores)
#     -t  how long (default 300)
#     -B  the build (default build/, made by scripts/build.sh)
#     -o  where the logs go (default: a new temp dir, kept)
#
# It runs in a bench of its own (scripts/wine-env.sh); WINE_ENV_RANDOMIZE=1
# starts that bench as it was before its layout was fixed, for a figure to
# compare. Pin it to measure a small machine: taskset -c 0,1 ...
# Exit status 0 when every start gave what the native program gives.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
loops=$((2 * $(nproc))) seconds=300 build=$root/build out=
while getopts "n:t:B:o:" opt; do
  case $opt in
  n) loops=$OPTARG ;;
  t) seconds=$OPTARG ;;
  B) build=$(cd "$OPTARG" && pwd) ;;
  o) out=$OPTARG ;;
  *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
exe=$build/checker/zbcheck.exe native=$build/native/zbcheck
for program in "$exe" "$native"; do
  [ -f "$program" ] || { echo "stress-starts: $program was not built (run scripts/build.sh)"; exit 2; }
done
[ -n "$out" ] || out=$(mktemp -d /tmp/zembra-starts.XXXXXX)
mkdir -p "$out/files" "$out/want"
cp "$root"/tests/checker/fixtures/* "$out/files/"

# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
WINE_ENV_DIR=$out/bench wine_env_start

cd "$out/files" || exit 2
for name in *; do
  "$native" "$name" >"$out/want/$name.out" 2>/dev/null
  echo $? >"$out/want/$name.rc"
done

# One loop: every fixture in turn until the time is up; a line per start in
# its log, and the failed start's output and standard error kept.
loop() {
  local id=$1 end=$2 n=0 name rc
  while [ "$SECONDS" -lt "$end" ]; do
    for name in *; do
      WINEDEBUG=err+all wine "$exe" "$name" >"$out/$id.out" 2>"$out/$id.err"
      rc=$?
      n=$((n + 1))
      if [ "$rc" != "$(cat "$out/want/$name.rc")" ] || ! cmp -s "$out/$id.out" "$out/want/$name.out"; then
        {
          echo "start $n of loop $id, $name: exit code $rc (native $(cat "$out/want/$name.rc")), $(wc -c <"$out/$id.out") bytes (native $(wc -c <"$out/want/$name.out"))"
          grep -v -e 'wine32' -e 'multiarch' -e 'dpkg --add' -e 'apt-get install' "$out/$id.err" | head -n 5 | sed 's/^/    /'
        } >>"$out/failed.$id"
      fi
    done
  done
  echo "$n" >"$out/count.$id"
}

echo "stress-starts: $loops loops for $seconds s on $(nproc) cores$([ "${WINE_ENV_RANDOMIZE:-0}" = 1 ] && echo ", address randomization kept"); logs in $out"
end=$((SECONDS + seconds))
pids=()
for ((i = 1; i <= loops; i++)); do
  loop "$i" "$end" &
  pids+=($!)
done
wait "${pids[@]}"
total=0
for count in "$out"/count.*; do total=$((total + $(cat "$count"))); done
failed=$(cat "$out"/failed.* 2>/dev/null | grep -c '^start ')
echo "stress-starts: $total starts, $failed failed"
cat "$out"/failed.* 2>/dev/null
[ "$failed" -eq 0 ]
