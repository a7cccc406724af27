#!/usr/bin/env bash
# The engine's real window for a script under Wine: its client area as X
# shows Wine's window (Wine draws no frame without a window manager: the X
# window is the client area), once painted, into PNG; prints its caption.
# Runs inside the bench (scripts/wine-env.sh).
#   engine-window.sh ZEMBRA.EXE SCRIPT PNG
set -euo pipefail
engine_exe=$1 script=$2 png=$3
: "${WINEPREFIX:?WINEPREFIX is not set: run under scripts/wine-env.sh}"
title=$(sed -n 's/^func window.new Title = "\(.*\)"$/\1/p' "$script" | head -n 1)
[ -n "$title" ] || { echo "engine-window.sh: $script sets no caption to find the window by" >&2; exit 1; }
wine "$engine_exe" "$(winepath -w "$script")" >/dev/null 2>&1 &
engine=$!
trap 'kill "$engine" 2>/dev/null || true' EXIT
id=
for _ in $(seq 120); do
  id=$(xwininfo -root -tree | awk -v t="\"$title\": (\"zembra.exe\"" 'index($0, t) {print $1; exit}')
  [ -n "$id" ] && break
  sleep 0.25
done
[ -n "$id" ] || { echo "the engine's window did not appear" >&2; exit 1; }
# Painted when the background shows at the bottom left and the text's row
# holds dark pixels: the screen shows the paint a moment after it.
painted=false
for _ in $(seq 80); do
  import -window "$id" "$png"
  corner=$(convert "$png" -format '%[pixel:p{2,300}]' info:)
  dark=$(convert "$png" -crop 200x24+30+40 -threshold 50% -negate -format '%[fx:mean]' info:)
  if [[ $corner =~ ^(gray\(245\)|s?rgba?\(245,245,245) ]] && awk -v d="$dark" 'BEGIN { exit !(d > 0.02) }'; then
    painted=true
    break
  fi
  sleep 0.25
done
$painted || { echo "the engine's window did not paint (corner $corner, ink $dark)" >&2; exit 1; }
xwininfo -id "$id" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p'
