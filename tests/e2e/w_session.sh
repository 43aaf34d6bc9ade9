# Sourced by the Wayland end-to-end tests and the benchmark: a Weston of our own in a private
# runtime directory, stopped by PID when the calling script exits.
#   start_weston headless [WESTON_ARGS...]   headless output, no input devices
#   start_weston x11 [WESTON_ARGS...]        on an Xvfb of its own, so that xdotool can drive
#                                            its pointer; sets DISPLAY to that Xvfb
#   Both set XDG_RUNTIME_DIR, WAYLAND_DISPLAY, WESTON_PID and W_SESSION_DIR.
#   stop_weston                              also run by the exit trap

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

WESTON_PID=""
W_XVFB_PID=""
W_SESSION_DIR=""

stop_weston() {
  stop_pids "$WESTON_PID" "$W_XVFB_PID"
  WESTON_PID=""
  W_XVFB_PID=""
  if [[ -n $W_SESSION_DIR ]]; then rm -rf "$W_SESSION_DIR"; fi
  W_SESSION_DIR=""
}

start_weston() {
  local kind=$1
  shift
  W_SESSION_DIR=$(mktemp -d)
  chmod 700 "$W_SESSION_DIR"
  trap stop_weston EXIT
  export XDG_RUNTIME_DIR=$W_SESSION_DIR
  export WAYLAND_DISPLAY=zegar-e2e-$$
  unset WAYLAND_SOCKET
  local backend=headless-backend.so
  if [[ $kind == x11 ]]; then
    start_xvfb "$W_SESSION_DIR/xvfb.log" 1280x1024x24
    W_XVFB_PID=$XVFB_STARTED_PID
    backend=x11-backend.so
  else
    unset DISPLAY
  fi
  # No fade-in of the desktop nor zoom of a new window: the output shows exactly what the
  # clients drew as soon as they drew it.
  printf '[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n' \
    >"$W_SESSION_DIR/weston.ini"
  # --debug: the screenshooter serves any client only in debug mode.
  weston --config="$W_SESSION_DIR/weston.ini" --backend="$backend" --use-pixman \
    --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug "$@" >"$W_SESSION_DIR/weston.log" 2>&1 &
  WESTON_PID=$!
  # Ready once the desktop shell has put up its panel and background (the scene graph that
  # --debug lets weston-debug print lists them): a window that came before would be placed as
  # if the panel were not there.
  local scene deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    if [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]; then
      scene=$(timeout 10 weston-debug scene-graph 2>/dev/null || true)
      if [[ $scene == *"panel for output"* && $scene == *"background for output"* ]]; then
        return 0
      fi
    fi
    sleep 0.05
  done
  echo "Weston did not start:" >&2
  cat "$W_SESSION_DIR/weston.log" >&2
  exit 1
}
