#!/usr/bin/env bash
# Benches that start at the same moment each get a display of their own
# (scripts/wine-env.sh, wine_env_display): four displays started at once
# are four live Xvfb servers on four different numbers, each answering on
# its own number. A bench that had lost the race for a number would run on
# another bench's display and lose it when that bench ends.
#   displays.sh WINE_ENV_SH
set -uo pipefail
wine_env_sh=${1:?usage: displays.sh WINE_ENV_SH}
work=$(mktemp -d /tmp/zembra-displays.XXXXXX)
trap 'rm -rf "$work"' EXIT
count=4

# One bench's display: writes its number and whether its own server lives
# and answers there, and holds that server until every bench has looked,
# so that no number is free again before.
one() {
  local dir=$work/bench$1 alive=no answers=no
  mkdir -p "$dir"
  # shellcheck source=scripts/wine-env.sh
  source "$wine_env_sh"
  WINE_ENV_DIR=$dir
  if ! wine_env_display 2>"$dir/error"; then
    echo "none" >"$dir/result.part"
    mv "$dir/result.part" "$dir/result"
    return
  fi
  kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null && alive=yes
  xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && answers=yes
  echo "$DISPLAY $alive $answers" >"$dir/result.part"
  mv "$dir/result.part" "$dir/result"
  while [ ! -e "$work/done" ]; do sleep 0.05; done
  kill "$WINE_ENV_XVFB_PID" 2>/dev/null
  wait "$WINE_ENV_XVFB_PID" 2>/dev/null
}

pids=()
for ((k = 1; k <= count; k++)); do
  one "$k" &
  pids+=($!)
done
for ((i = 0; i < 600; i++)); do
  ready=0
  for ((k = 1; k <= count; k++)); do
    [ -e "$work/bench$k/result" ] && ready=$((ready + 1))
  done
  [ "$ready" -eq "$count" ] && break
  sleep 0.05
done
touch "$work/done"
wait "${pids[@]}"

failed=0
declare -A seen=()
for ((k = 1; k <= count; k++)); do
  if [ ! -e "$work/bench$k/result" ]; then
    echo "FAIL: bench $k has no display after 30 s"
    failed=1
    continue
  fi
  read -r display alive answers <"$work/bench$k/result"
  if [ "$display" = none ]; then
    echo "FAIL: bench $k got no display: $(cat "$work/bench$k/error")"
    failed=1
    continue
  fi
  if [ "$alive" != yes ] || [ "$answers" != yes ]; then
    echo "FAIL: bench $k on $display: its Xvfb alive=$alive, answers there=$answers"
    failed=1
  fi
  if [ -n "${seen[$display]:-}" ]; then
    echo "FAIL: benches ${seen[$display]} and $k share display $display"
    failed=1
  fi
  seen[$display]=$k
done
[ "$failed" = 0 ] && echo "ok: $count benches started at once, on ${!seen[*]}"
exit "$failed"
