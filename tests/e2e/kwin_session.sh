# Sourced by the end-to-end tests and the benchmarks: Debian's KWin nested in an Xvfb of its own,
# drawing with QPainter (no GL here), its output at a given scale, in a private runtime
# directory; stopped by PID when the calling script exits.
#   start_kwin SCALE   (output KWIN_WIDTH x KWIN_HEIGHT logical pixels, 1200 x 600 unless set)
#                      sets XDG_RUNTIME_DIR, WAYLAND_DISPLAY, KWIN_PID, KWIN_DIR and DISPLAY (the
#                      Xvfb, where screenshots of the output come from); fails when KWin does not
#                      start; returns 77 where kwin_wayland is not installed
#   stop_kwin          also run by the exit trap (and stops CLOCK_PID when set)

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

KWIN_PID=""
KWIN_XVFB_PID=""
KWIN_DIR=""
stop_kwin() {
  stop_pids "${CLOCK_PID:-}" "$KWIN_PID" "$KWIN_XVFB_PID"
  KWIN_PID=""
  KWIN_XVFB_PID=""
  if [[ -n $KWIN_DIR ]]; then rm -rf "$KWIN_DIR"; fi
  KWIN_DIR=""
}

start_kwin() {
  local scale=$1 installed=/usr/bin/kwin_wayland
  if [[ ! -x $installed ]]; then return 77; fi
  KWIN_DIR=$(mktemp -d)
  chmod 700 "$KWIN_DIR"
  trap stop_kwin EXIT
  # KWin 6 makes its window --scale times as large.
  start_xvfb "$KWIN_DIR/xvfb.log" 1920x1080x24
  KWIN_XVFB_PID=$XVFB_STARTED_PID
  # The installed binary carries file capabilities, which a sandbox that may not grant them
  # refuses to run; a copy carries none.
  cp "$installed" "$KWIN_DIR/kwin_wayland"
  export XDG_RUNTIME_DIR=$KWIN_DIR WAYLAND_DISPLAY=zegar-kwin-$$
  unset WAYLAND_SOCKET
  # KWin 5 takes the output's scale from --scale, KWin 6 from its output configuration, kept in
  # the session's own directory.
  mkdir -p "$KWIN_DIR/config"
  cat >"$KWIN_DIR/config/kwinoutputconfig.json" <<JSON
[{"name": "outputs", "data": [{"connectorName": "X11-1", "scale": $scale}]},
 {"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": true,
  "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}]
JSON
  HOME=$KWIN_DIR XDG_CONFIG_HOME=$KWIN_DIR/config KWIN_COMPOSE=Q \
    "$KWIN_DIR/kwin_wayland" --x11-display "$DISPLAY" --socket "$WAYLAND_DISPLAY" \
    --width "${KWIN_WIDTH:-1200}" --height "${KWIN_HEIGHT:-600}" --scale "$scale" --no-lockscreen >"$KWIN_DIR/kwin.log" 2>&1 &
  KWIN_PID=$!
  local deadline=$((SECONDS + 30))
  until [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$KWIN_PID" 2>/dev/null; then
      echo "kwin_wayland did not start: $(cat "$KWIN_DIR/kwin.log")" >&2
      return 1
    fi
    sleep 0.05
  done
}
