#!/usr/bin/env bash
# Runs every test: builds, starts a virtual display and a fresh Wine prefix,
# runs the unit and end-to-end tests under Wine, then the native checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${ZEMBRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build"

source "$root/scripts/wine-env.sh"
wine_env_start
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$(nproc)"
wine_env_stop
