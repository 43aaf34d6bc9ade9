# Sourced by the Wayland end-to-end tests and benchmarks: the clock through waypipe (Wayland's
# remote protocol) to the session's compositor, with a relay between waypipe's two halves that
# counts the bytes each way (throttle_relay, at a rate no link would limit). Needs $relay, and
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR of the compositor.
#   start_waypipe_link COMPRESSION [BYTES_PER_SECOND]
#                                    waypipe client, the relay (passing at most that many bytes
#                                    a second each way), and CLOCK_RUNNER set so that the clock
#                                    starts under waypipe server
#   waypipe_bytes                    prints the bytes the relay has passed, both ways together
#   stop_waypipe_link                also run by the exit trap
WAYPIPE_CLIENT_PID=""
WAYPIPE_RELAY_PID=""
WAYPIPE_DIR=""

stop_waypipe_link() {
  stop_pids "$WAYPIPE_RELAY_PID" "$WAYPIPE_CLIENT_PID"
  WAYPIPE_RELAY_PID=""
  WAYPIPE_CLIENT_PID=""
  if [[ -n $WAYPIPE_DIR ]]; then rm -rf "$WAYPIPE_DIR"; fi
  WAYPIPE_DIR=""
}

wait_for_socket() {
  local deadline=$((SECONDS + 20))
  until [[ -S $1 ]]; do
    ((SECONDS < deadline)) || fail "nothing listens at $1"
    sleep 0.05
  done
}

start_waypipe_link() {
  local compression=$1 rate=${2:-1000000000}
  WAYPIPE_DIR=$(mktemp -d)
  waypipe --compress "$compression" --socket "$WAYPIPE_DIR/client.sock" client \
    >"$WAYPIPE_DIR/client.log" 2>&1 &
  WAYPIPE_CLIENT_PID=$!
  wait_for_socket "$WAYPIPE_DIR/client.sock"
  "$relay" "$WAYPIPE_DIR/relay.sock" "$WAYPIPE_DIR/client.sock" "$rate" 0 \
    "$WAYPIPE_DIR/counts" >"$WAYPIPE_DIR/relay.log" 2>&1 &
  WAYPIPE_RELAY_PID=$!
  wait_for_socket "$WAYPIPE_DIR/relay.sock"
  CLOCK_RUNNER=(waypipe --compress "$compression" --socket "$WAYPIPE_DIR/relay.sock" server --)
}

waypipe_bytes() {
  local deadline=$((SECONDS + 20)) up down
  rm -f "$WAYPIPE_DIR/counts"
  kill -USR1 "$WAYPIPE_RELAY_PID"
  until [[ -s $WAYPIPE_DIR/counts ]] && grep -q '^turns' "$WAYPIPE_DIR/counts"; do
    ((SECONDS < deadline)) || fail "the relay wrote no counts"
    sleep 0.05
  done
  up=$(sed -n 's/^up //p' "$WAYPIPE_DIR/counts")
  down=$(sed -n 's/^down //p' "$WAYPIPE_DIR/counts")
  echo $((up + down))
}
