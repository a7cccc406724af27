#!/usr/bin/env bash
# Mounts (or unmounts) four tiny tmpfs folders in the test prefix, as real
# full disks for the setup program (root only):
#   C:\tiny    8 KiB: not even the engine fits
#   C:\small   room for the engine but not for the script-file icon
#   C:\medium  room for the engine and the icon but not for the removal
#              program
#   C:\tail    room for the engine and for all of the icon but its last
#              partial block: the C runtime writes the whole 4 KiB blocks at
#              once and holds the rest back until fclose, so only the close
#              fails
#   small-disks.sh mount ENGINE_FILE ICON_FILE UNINSTALLER_FILE | small-disks.sh unmount
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set: run under scripts/wine-env.sh}"
tiny=$WINEPREFIX/drive_c/tiny
small=$WINEPREFIX/drive_c/small
medium=$WINEPREFIX/drive_c/medium
tail=$WINEPREFIX/drive_c/tail

page=4096
pages() { echo $(( ($1 + page - 1) / page * page )); }

case $1 in
mount)
  engine_size=$(stat -c %s "$2")
  icon_size=$(stat -c %s "$3")
  uninstaller_size=$(stat -c %s "$4")
  small_size=$(( $(pages "$engine_size") + page ))
  if [ "$icon_size" -le $((small_size - engine_size)) ]; then
    echo "the icon ($icon_size bytes) would fit beside the engine in $small_size bytes" >&2
    exit 1
  fi
  medium_size=$(( $(pages "$engine_size") + $(pages "$icon_size") + page ))
  if [ "$uninstaller_size" -le $((medium_size - engine_size - icon_size)) ]; then
    echo "the removal program ($uninstaller_size bytes) would fit beside the engine and the" \
      "icon in $medium_size bytes" >&2
    exit 1
  fi
  tail_size=$(( $(pages "$engine_size") + icon_size / page * page ))
  if [ $((icon_size % page)) -eq 0 ]; then
    echo "the icon ($icon_size bytes) has no partial last block to hold back" >&2
    exit 1
  fi
  for dir in "$tiny" "$small" "$medium" "$tail"; do
    mountpoint -q "$dir" && umount "$dir"
    mkdir -p "$dir"
  done
  mount -t tmpfs -o size=8k tmpfs "$tiny"
  mount -t tmpfs -o size=$small_size tmpfs "$small"
  mount -t tmpfs -o size=$medium_size tmpfs "$medium"
  mount -t tmpfs -o size=$tail_size tmpfs "$tail"
  ;;
unmount)
  for dir in "$tiny" "$small" "$medium" "$tail"; do
    if mountpoint -q "$dir"; then umount "$dir" || umount -l "$dir"; fi
    rmdir "$dir" 2>/dev/null || true
  done
  ;;
*)
  echo "usage: $0 mount ENGINE ICON UNINSTALLER | unmount" >&2
  exit 2
  ;;
esac
