# Sourced: wine_env_start gives this shell its own virtual display and a
# fresh Wine prefix; wine_env_stop (run on exit) ends both.
#   WINE_ENV_DIR  where the prefix and logs go (default: a new temp dir)

wine_env_start() {
  WINE_ENV_DIR=${WINE_ENV_DIR:-$(mktemp -d /tmp/zembra-wine.XXXXXX)}
  mkdir -p "$WINE_ENV_DIR"
  local n
  for n in $(seq 90 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$WINE_ENV_DIR/xvfb.log" 2>&1 &
  WINE_ENV_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.05
  done
  export DISPLAY=":$n"
  export WINEPREFIX="$WINE_ENV_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_env_stop EXIT
  wineboot -i >"$WINE_ENV_DIR/wineboot.log" 2>&1
  wineserver -w
  # A persistent wineserver keeps later starts fast.
  wineserver -p
}

wine_env_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}
