# shellcheck shell=bash
# Sourced: wine_env_start gives this shell its own virtual display and a
# fresh Wine prefix; wine_env_stop (run on exit) ends both.
#   WINE_ENV_DIR  where the prefix and logs go (default: a new temp dir,
#                 removed again on stop unless WINE_ENV_KEEP=1)
#   WINE_ENV_RANDOMIZE=1  keep the kernel's address randomization for Wine
#                 (see wine_env_fixed_layout), to measure what it costs

# bin/NAME: the command REAL without address randomization.
wine_env_shim() {
  local arch=$1 name=$2 real=$3
  [ -n "$real" ] || return 0
  printf '#!/bin/sh\nexec setarch %q --addr-no-randomize %q "$@"\n' "$arch" "$real" \
    >"$WINE_ENV_DIR/bin/$name"
  chmod +x "$WINE_ENV_DIR/bin/$name"
}

# Debian's Wine has no preloader, the part of Wine that holds the addresses
# Windows fixes (the shared user data at 0x7ffe0000) before anything else is
# mapped. Its loader is linked at 0x7d000000 and the kernel starts the
# loader's heap anywhere in the 1 GB above it, so about one Wine start in
# several thousand finds the heap on that page and ends with exit code 1
# ("failed to map the shared user data: c0000018") before the program runs;
# started by CreateProcess, it fails with ERROR_INTERNAL_ERROR. Without
# randomization the heap starts right after the loader. The personality is
# inherited, so the processes that Wine starts have it too.
wine_env_fixed_layout() {
  [ "${WINE_ENV_RANDOMIZE:-0}" = 1 ] && return 0
  local arch
  arch=$(uname -m)
  if ! setarch "$arch" --addr-no-randomize true 2>/dev/null; then
    echo "wine-env: address randomization cannot be turned off here; a Wine start may fail now and then" >&2
    return 0
  fi
  mkdir -p "$WINE_ENV_DIR/bin"
  # wine-stable is what wineboot and Wine's other commands start. The real
  # commands are looked up once, not again through an earlier bench's bin.
  : "${WINE_ENV_REAL_WINE:=$(command -v wine)}" "${WINE_ENV_REAL_WINE_STABLE:=$(command -v wine-stable)}"
  wine_env_shim "$arch" wine "$WINE_ENV_REAL_WINE"
  wine_env_shim "$arch" wine-stable "$WINE_ENV_REAL_WINE_STABLE"
  WINE_ENV_OLD_PATH=$PATH
  export PATH="$WINE_ENV_DIR/bin:$PATH"
}

# Starts this bench's Xvfb (WINE_ENV_XVFB_PID, log in WINE_ENV_DIR) and
# exports DISPLAY for it.
wine_env_display() {
  # Xvfb takes a free display number itself and writes it to a descriptor
  # once it accepts clients. A number picked here by looking for a lock
  # could be taken at the same moment by a bench starting beside this one:
  # its Xvfb would then fail, and its tests would run on the other bench's
  # display until that one ends.
  local n=''
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$WINE_ENV_DIR/display" >"$WINE_ENV_DIR/xvfb.log" 2>&1 &
  WINE_ENV_XVFB_PID=$!
  for _ in $(seq 1 200); do
    IFS= read -r n <"$WINE_ENV_DIR/display" && [ -n "$n" ] && break
    n=
    kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$n" ]; then
    echo "wine-env: Xvfb gave no display:" >&2
    cat "$WINE_ENV_DIR/xvfb.log" >&2
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null
    WINE_ENV_XVFB_PID=
    return 1
  fi
  export DISPLAY=":$n"
}

wine_env_start() {
  # A prefix takes about 700 MB: one this function made is removed again by
  # wine_env_stop (unless WINE_ENV_KEEP=1); a given WINE_ENV_DIR is the
  # caller's to remove.
  WINE_ENV_MADE_DIR=
  if [ -z "${WINE_ENV_DIR:-}" ]; then
    WINE_ENV_DIR=$(mktemp -d /tmp/zembra-wine.XXXXXX)
    WINE_ENV_MADE_DIR=$WINE_ENV_DIR
  fi
  mkdir -p "$WINE_ENV_DIR"
  wine_env_fixed_layout
  wine_env_display || return 1
  export WINEPREFIX="$WINE_ENV_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_env_stop EXIT
  wineboot -i >"$WINE_ENV_DIR/wineboot.log" 2>&1
  # A crashed program starts winedbg (AeDebug), which on a visible display
  # waits for someone to close its "Program Error" dialog. Without the
  # dialog it writes the backtrace to the program's output and ends the
  # program at once.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >>"$WINE_ENV_DIR/wineboot.log" 2>&1
  wineserver -w
  # A persistent wineserver keeps later starts fast.
  wineserver -p
  # A process that lives as long as the bench keeps the prefix's system
  # processes (services, rpcss, plugplay) running with the log file as their
  # standard handles. Otherwise the first test program restarts them, they
  # inherit its output pipe and CTest waits for that pipe until its timeout.
  # The keeper reads a FIFO whose writing end this shell holds open.
  mkfifo "$WINE_ENV_DIR/keeper.in"
  wine cmd.exe <"$WINE_ENV_DIR/keeper.in" >"$WINE_ENV_DIR/keeper.log" 2>&1 &
  exec {WINE_ENV_KEEPER_FD}>"$WINE_ENV_DIR/keeper.in"
  wine cmd.exe /c exit >>"$WINE_ENV_DIR/keeper.log" 2>&1
}

wine_env_stop() {
  if [ -n "${WINE_ENV_KEEPER_FD:-}" ]; then
    exec {WINE_ENV_KEEPER_FD}>&-
    WINE_ENV_KEEPER_FD=
  fi
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
  if [ -n "${WINE_ENV_OLD_PATH:-}" ]; then
    PATH=$WINE_ENV_OLD_PATH
    WINE_ENV_OLD_PATH=
  fi
  if [ -n "${WINE_ENV_MADE_DIR:-}" ] && [ "${WINE_ENV_KEEP:-0}" != 1 ]; then
    rm -rf "$WINE_ENV_MADE_DIR" 2>/dev/null || true
    WINE_ENV_MADE_DIR=
  fi
}
