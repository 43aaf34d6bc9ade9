# Sourced by the X11 end-to-end tests and the benchmark: an Xvfb on a free display with openbox
# on it, both stopped by PID when the calling script exits.
#   start_x_session [WIDTHxHEIGHT [DEPTH [XVFB_ARG...]]]
#                                   sets DISPLAY, XVFB_PID and OPENBOX_PID; with
#                                   X_SESSION_NO_WM=1 there is no window manager
#   stop_x_session                  also run by the exit trap

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

XVFB_PID=""
OPENBOX_PID=""
X_SESSION_DIR=""

stop_x_session() {
  stop_pids "$OPENBOX_PID" "$XVFB_PID"
  OPENBOX_PID=""
  XVFB_PID=""
  if [[ -n $X_SESSION_DIR ]]; then rm -rf "$X_SESSION_DIR"; fi
  X_SESSION_DIR=""
}

start_x_session() {
  local size=${1:-1280x1024} depth=${2:-24}
  shift $(($# > 2 ? 2 : $#))
  X_SESSION_DIR=$(mktemp -d)
  trap stop_x_session EXIT
  start_xvfb "$X_SESSION_DIR/xvfb.log" "${size}x${depth}" "$@"
  XVFB_PID=$XVFB_STARTED_PID
  if [[ ${X_SESSION_NO_WM:-0} == 1 ]]; then return 0; fi

  openbox --sm-disable >"$X_SESSION_DIR/openbox.log" 2>&1 &
  OPENBOX_PID=$!
  # openbox owns the WM_S0 selection once it manages the screen.
  local i claimed=0
  for ((i = 0; i < 200; i++)); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      claimed=1
      break
    fi
    sleep 0.05
  done
  if ((claimed == 0)) || ! wait_for_openbox_loop; then
    echo "openbox did not start:" >&2
    cat "$X_SESSION_DIR/openbox.log" >&2
    exit 1
  fi
}

# openbox claims the screen long before its event loop runs, and a request that reaches it in
# between stays unhandled until some later event wakes it: a window mapped then (a clock
# started at once) is never shown. So the session is ready only once openbox has managed a
# window of ours; each try changes a root property, an event openbox listens for, to wake it.
wait_for_openbox_loop() {
  xmessage -name zegar-session-check ready >/dev/null 2>&1 &
  local check=$! managed=1 deadline=$((SECONDS + 20))
  until [[ $(xprop -root _NET_CLIENT_LIST 2>/dev/null) == *0x* ]]; do
    if ((SECONDS >= deadline)); then
      managed=0
      break
    fi
    xprop -root -f _ZEGAR_SESSION_CHECK 32c -set _ZEGAR_SESSION_CHECK "$SECONDS"
    sleep 0.05
  done
  kill "$check" 2>/dev/null || true
  wait "$check" 2>/dev/null || true
  xprop -root -remove _ZEGAR_SESSION_CHECK
  # The tests look at the clients of the session, so the check's window goes first.
  while ((managed == 1)) && [[ $(xprop -root _NET_CLIENT_LIST 2>/dev/null) == *0x* ]]; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.05
  done
  ((managed == 1))
}
