# Sourced by the session scripts: an Xvfb on a free display, and the stopping of a session's
# processes.
#   start_xvfb LOG WIDTHxHEIGHTxDEPTH [XVFB_ARG...]   sets DISPLAY and XVFB_STARTED_PID
#   stop_pids PID...                                  ends each that still runs, and waits

start_xvfb() {
  local log=$1 screen=$2 display_fd number=""
  shift 2
  # Xvfb picks a free display itself and writes its number to the pipe when it is ready.
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "$screen" -nolisten tcp -noreset "$@" >"$log" 2>&1 &
  XVFB_STARTED_PID=$!
  if ! read -r -t 20 number <&"$display_fd" || [[ -z $number ]]; then
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  exec {display_fd}<&-
  export DISPLAY=":$number"
}

stop_pids() {
  local pid
  for pid in "$@"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
