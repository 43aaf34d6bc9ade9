# Sourced by the end-to-end tests: starting the clock at a faked wall-clock time and waiting
# for it to end. Needs $zegar.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The wall clock is faked, the monotonic and boot-time ones are not, so the timer runs in real
# time. The library is preloaded directly (not through the faketime wrapper, which forks) so
# that the clock keeps its own PID. It must be the library of the clock's own architecture: where
# another one's is installed too (i386 beside amd64, for Wine), the loader refuses that preload
# and the clock would show the real time.
faketime_lib() {
  local lib want
  want=$(elf_machine "$zegar")
  for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    if [[ -e $lib && $(elf_machine "$lib") == "$want" ]]; then
      echo "$lib"
      return
    fi
  done
  fail "no libfaketime for the architecture of $zegar is installed"
}

# An ELF file's class (32 or 64 bits), byte order and machine, as hex bytes of its header.
elf_machine() {
  od -An -tx1 -j4 -N2 "$1" | tr -d ' \n'
  od -An -tx1 -j18 -N2 "$1" | tr -d ' \n'
}

CLOCK_PID=""
CLOCK_ERR=""
# What the faked wall clock can read: CLOCK_FAKE_START (seconds since the epoch) when the clock
# was launched at CLOCK_LAUNCHED_NS (real time) or later, then on in real time; shown in
# CLOCK_TZ. Set by the start functions below, or by a case that sets the faker itself.
CLOCK_FAKE_START=""
CLOCK_LAUNCHED_NS=""
CLOCK_TZ=UTC

# start_clock_at HH:MM:SS [ENV=VALUE...]: the wall clock reads 2026-12-15 HH:MM:SS UTC as the
# clock starts.
start_clock_at() {
  local at=$1
  shift
  CLOCK_LAUNCHED_NS=$(date +%s%N)
  CLOCK_FAKE_START=$(date -u -d "2026-12-15 $at" +%s)
  CLOCK_TZ=UTC
  start_clock_faked TZ=UTC FAKETIME="@2026-12-15 $at" "$@"
}

# start_clock_from 'YYYY-MM-DD HH:MM:SS' ZONE [ENV=VALUE...]: the wall clock reads that UTC time
# as the clock starts, which shows it in time zone ZONE.
start_clock_from() {
  local when=$1 zone=$2
  shift 2
  CLOCK_LAUNCHED_NS=$(date +%s%N)
  CLOCK_FAKE_START=$(date -u -d "$when" +%s)
  CLOCK_TZ=$zone
  start_clock_faked TZ="$zone" FAKETIME="$(offset_to "$when")" "$@"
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

# The latest second the faked wall clock can read now.
fake_now_max() {
  echo $((CLOCK_FAKE_START + ($(date +%s%N) - CLOCK_LAUNCHED_NS) / 1000000000 + 1))
}

# The second of HH:MM:SS on the day the clock started, from its start on.
second_of_day() {
  local at
  at=$(date -u -d "$(date -u -d "@$CLOCK_FAKE_START" +%F) $1" +%s)
  ((at >= CLOCK_FAKE_START)) || at=$((at + 86400))
  echo "$at"
}

# The local time of SECOND (since the epoch) as the clock shows it.
local_time() {
  TZ=$CLOCK_TZ date -d "@$1" +%T
}

# shown_second HH:MM:SS FROM: the first second from FROM to the latest the faked wall clock can
# read now whose local time is HH:MM:SS. There is none when the clock shows a time it cannot
# have: too early, ahead of its wall clock, or wrong.
shown_second() {
  local shown=$1 from=$2 to second
  to=$(fake_now_max)
  second=$(seq "$from" "$to" | sed 's/^/@/' | TZ=$CLOCK_TZ date -f - '+%T %s' |
    awk -v t="$shown" '$1 == t { print $2; exit }')
  [[ -n $second ]] ||
    fail "shows $shown, the time of no second from $(local_time "$from") to $(local_time "$to")"
  echo "$second"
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
