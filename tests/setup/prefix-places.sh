#!/usr/bin/env bash
# Makes (or removes) two places in the test prefix that the setup and
# removal programs meet on users' machines:
#   C:\locked  an empty folder whose permissions cannot be changed: Wine
#              sets a folder's access list by changing its mode bits, and
#              this folder is immutable (chattr +i, root only), with a mode
#              that the setup program's list would change
#   Y:         a drive of its own, linked in dosdevices, whose root can
#              hold an installation
#   prefix-places.sh make | prefix-places.sh remove
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set: run under scripts/wine-env.sh}"
locked=$WINEPREFIX/drive_c/locked
drive=$WINEPREFIX/drive_y
link=$WINEPREFIX/dosdevices/y:

undo() {
  if [ -d "$locked" ]; then chattr -i "$locked"; rmdir "$locked"; fi
  rm -f "$link"
  rm -rf "$drive"
}

case $1 in
make)
  undo
  mkdir -m 0700 "$locked"
  chattr +i "$locked"
  mkdir "$drive"
  ln -s ../drive_y "$link"
  ;;
remove)
  undo
  ;;
*)
  echo "usage: $0 make | remove" >&2
  exit 2
  ;;
esac
