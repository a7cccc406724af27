#!/usr/bin/env bash
# Runs every test: builds, starts a virtual display and a fresh Wine prefix,
# runs the unit and end-to-end tests under Wine, then the native checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${ZEMBRA_BUILD_DIR:-$root/build}
# The editor test's tools (cached; a few minutes when cold) install while
# the build runs, so that no test's timeout pays for them.
mkdir -p "$build"
"$root/scripts/editor-tools.sh" >"$build/editor-tools.log" 2>&1 &
editor_tools=$!
"$root/scripts/build.sh" "$build"
wait "$editor_tools" || { echo "editor tools failed to install:"; tail -n 30 "$build/editor-tools.log"; }

source "$root/scripts/wine-env.sh"
wine_env_start
ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$(nproc)"
wine_env_stop
