#!/usr/bin/env bash
# Builds everything and runs a bundled example script in the engine under
# Wine. Without a display it runs on a virtual one and saves a screenshot.
#   scripts/demo.sh [script.zb]     (default: examples/hello.zb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
script=$(realpath "${1:-$root/examples/hello.zb}")
"$root/scripts/deps.sh"
build=${ZEMBRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build"

engine="$build/engine/Zembra.exe"
echo
echo "Engine:        $engine"
[ -f "$build/installer/installer.exe" ] && echo "Setup program: $build/installer/installer.exe"
echo "Script:        $script"

if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  echo "Close the script window to end the demo."
  WINEDEBUG=-all wine "$engine" "$script" || true
  exit 0
fi

# No display: a virtual one, a fresh prefix, and a picture of the window.
source "$root/scripts/wine-env.sh"
wine_env_start
shot="$build/demo.png"
wine "$engine" "$script" &
engine_pid=$!
title=$(sed -n 's/.*func window\.new.*Title = "\([^"]*\)".*/\1/p' "$script" | tail -n 1)
geometry=""
for _ in $(seq 1 100); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep -F "\"${title:-Zembra App}\"" \
             | grep -o '[0-9]*x[0-9]*+[0-9-]*+[0-9-]*' | head -n 1) || true
  [ -n "$geometry" ] && break
  sleep 0.1
done
if [ -z "$geometry" ]; then
  echo "The script window did not appear." >&2
  exit 1
fi
sleep 1  # let the first paint land
import -window root -crop "$geometry" +repage "$shot"
wineserver -k >/dev/null 2>&1 || true
wait "$engine_pid" 2>/dev/null || true
echo "Screenshot of the script window: $shot"
