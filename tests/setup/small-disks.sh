#!/usr/bin/env bash
# Mounts (or unmounts) two tiny tmpfs folders in the test prefix, as real
# full disks for the setup program (root only):
#   C:\tiny   8 KiB: not even the engine fits
#   C:\small  room for the engine but not for the script-file icon
#   small-disks.sh mount ENGINE_FILE ICON_FILE | small-disks.sh unmount
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set: run under scripts/wine-env.sh}"
tiny=$WINEPREFIX/drive_c/tiny
small=$WINEPREFIX/drive_c/small

case $1 in
mount)
  engine_size=$(stat -c %s "$2")
  icon_size=$(stat -c %s "$3")
  page=4096
  small_size=$(( (engine_size + page - 1) / page * page + page ))
  if [ "$icon_size" -le $((small_size - engine_size)) ]; then
    echo "the icon ($icon_size bytes) would fit beside the engine in $small_size bytes" >&2
    exit 1
  fi
  for dir in "$tiny" "$small"; do
    mountpoint -q "$dir" && umount "$dir"
    mkdir -p "$dir"
  done
  mount -t tmpfs -o size=8k tmpfs "$tiny"
  mount -t tmpfs -o size=$small_size tmpfs "$small"
  ;;
unmount)
  for dir in "$tiny" "$small"; do
    if mountpoint -q "$dir"; then umount "$dir" || umount -l "$dir"; fi
    rmdir "$dir" 2>/dev/null || true
  done
  ;;
*)
  echo "usage: $0 mount ENGINE ICON | unmount" >&2
  exit 2
  ;;
esac
