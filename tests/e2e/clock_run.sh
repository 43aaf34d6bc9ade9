# Sourced by the end-to-end tests: starting the clock at a faked wall-clock time and waiting
# for it to end. Needs $zegar.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The wall clock is faked, the monotonic and boot-time ones are not, so the timer runs in real
# time. The library is preloaded directly (not through the faketime wrapper, which forks) so
# that the clock keeps its own PID.
faketime_lib() {
  local lib
  for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    if [[ -e $lib ]]; then
      echo "$lib"
      return
    fi
  done
  fail "libfaketime is not installed"
}

CLOCK_PID=""
CLOCK_ERR=""
# start_clock_at HH:MM:SS [ENV=VALUE...]
start_clock_at() {
  local at=$1
  shift
  start_clock_faked TZ=UTC FAKETIME="@2026-12-15 $at" "$@"
}

# start_clock_faked ENV=VALUE...: the clock with the faker preloaded and told by the variables,
# started through CLOCK_RUNNER when that is set: a command that execs its arguments, so that
# CLOCK_PID stays the clock's. The runner is not faked: the faker's shared memory is made by
# the first faked process, which must be the clock's user.
CLOCK_RUNNER=()
start_clock_faked() {
  CLOCK_ERR=$(mktemp)
  "${CLOCK_RUNNER[@]}" env LD_PRELOAD="$(faketime_lib)" FAKETIME_DONT_FAKE_MONOTONIC=1 "$@" \
    "$zegar" 2>"$CLOCK_ERR" &
  CLOCK_PID=$!
}

# The faker's offset, signed as it wants it, that makes the wall clock read UTC `when` now.
offset_to() {
  local offset=$(($(date -u -d "$1" +%s) - $(date +%s)))
  ((offset < 0)) && echo "$offset" || echo "+$offset"
}

# Waits for the clock to end (at most `limit` seconds) and sets CLOCK_CODE to its exit code.
# Not in a subshell: only this shell can wait for its child.
CLOCK_CODE=""
wait_clock() {
  local limit=$1 i
  for ((i = 0; i < limit * 20; i++)); do
    if ! kill -0 "$CLOCK_PID" 2>/dev/null; then
      CLOCK_CODE=0
      wait "$CLOCK_PID" || CLOCK_CODE=$?
      return
    fi
    sleep 0.05
  done
  kill "$CLOCK_PID" 2>/dev/null || true
  fail "the clock is still running after ${limit} s"
}
