#!/usr/bin/env bash
# The clock and xclock over a slow link, side by side: Xvfb and openbox here, each program
# connected to them through the same relay (tests/e2e/throttle_relay.cpp, built as
# throttle_relay) that passes RATE each way with a one-way LATENCY. For each build of the clock,
# xclock, rate and latency, from exec:
#   mapped   the window mapped (x11_probe launch)
#   face     the whole face shown: for the clock a face the probe reads, of any time; for
#            xclock the window drawn (more than one colour)
#   right    the first right tick: for the clock the first face read that is the time of the
#            second its read began or the one before (the wall clock is faked from 12:00:00 at
#            exec); for xclock the first change of its picture after the face, a tick drawn
#   bytes    what the server received from the program in its first 10 s
#   lag      for the clock, how many seconds behind the time of its read the most outdated face
#            read in the first 20 s was (from the first face on; 1 is a face read just before
#            its tick came)
# Times in ms; "-" where it did not come within the run's limit. Prints figures, asserts
# nothing.
#
# Usage: bench/x11_slow_link.sh [--quick] CLOCK...
# CLOCK: builds of the clock (e.g. a build of main's, then build/release/bin/zegar). --quick
# measures only 0 ms latency and ends each run sooner. RATES and LATENCIES (space-separated)
# choose others, SCREEN the X server's size (1280x1024). PROBE and RELAY default to the release
# build's.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
fi
(($# > 0)) || { echo "usage: bench/x11_slow_link.sh [--quick] CLOCK..." >&2; exit 2; }
clocks=("$@")
probe=${PROBE:-build/release-test/bin/x11_probe}
relay=${RELAY:-build/release-test/bin/throttle_relay}
frm=resources/okno.frm
command -v xclock >/dev/null || { echo "xclock is missing (Debian package x11-apps)" >&2; exit 1; }
zegar=${clocks[0]}  # clock_run.sh wants it
source tests/e2e/clock_run.sh
source tests/e2e/x_session.sh

# kbit/s each way.
read -ra rates <<<"${RATES:-10000 1000 256 100}"
read -ra latencies <<<"${LATENCIES:-0 40}"
if ((quick)); then latencies=(0); fi
# How long a run waits for the first right tick, in s.
limit=$((quick ? 60 : 120))

relay_pid=""
run_pid=""
work=$(mktemp -d)
cleanup() {
  local pid
  for pid in "$run_pid" "$relay_pid"; do
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
  stop_x_session
}
start_x_session "${SCREEN:-1280x1024}" 24
trap cleanup EXIT
server_socket=/tmp/.X11-unix/X${DISPLAY#:}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# The bytes the server has received through the relay.
bytes_up() {
  rm -f "$work/counts"
  kill -USR1 "$relay_pid"
  local i
  for ((i = 0; i < 200; i++)); do
    if [[ -s $work/counts ]]; then
      awk '$1 == "up" { print $2 }' "$work/counts"
      return
    fi
    sleep 0.02
  done
  echo "?"
}

# measure NAME RATE LATENCY COMMAND...: one line of figures.
measure() {
  local name=$1 rate=$2 latency=$3 port started launched window mapped
  shift 3
  "$relay" 0 "$server_socket" $((rate * 1000 / 8)) "$latency" "$work/counts" >"$work/port" &
  relay_pid=$!
  until [[ -s $work/port ]]; do sleep 0.01; done
  port=$(<"$work/port")
  started=$(date +%s%N)
  launched=$("$probe" launch env DISPLAY="127.0.0.1:$((port - 6000))" "$@")
  run_pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  window=$(awk '$1 == "window" { print $2 }' <<<"$launched")
  mapped=$(ms_since "$started")
  local face="-" right="-" bytes="-" lag="-" shot first="" now shown t
  while (($(ms_since "$started") < limit * 1000)); do
    now=$(ms_since "$started")
    if ((now >= 10000)) && [[ $bytes == - ]]; then bytes=$(bytes_up); fi
    if [[ $name == xclock ]]; then
      shot=$("$probe" shot "$window" 2>/dev/null) || { sleep 0.02; continue; }
      if [[ $face == - ]]; then
        if [[ $(awk '$1 == "colours" { print $2 }' <<<"$shot") -ge 2 ]]; then
          face=$(ms_since "$started")
          first=$shot
        fi
      elif [[ $right == - && $shot != "$first" ]]; then
        right=$(ms_since "$started")
      fi
    else
      # One face at most every 200 ms: each read waits for a whole face, up to 30 s.
      shown=$(timeout 5 "$probe" time "$window" "$frm" 2>/dev/null) || continue
      [[ $face == - ]] && face=$(ms_since "$started")
      t=$((10#${shown:3:2} * 60 + 10#${shown:6:2}))
      if ((now < 20000)); then
        if [[ $lag == - ]] || ((now / 1000 - t > lag)); then lag=$((now / 1000 - t)); fi
      fi
      if [[ $right == - ]] && ((t >= now / 1000 - 1 && t <= now / 1000 + 2)); then
        right=$(ms_since "$started")
      fi
      sleep 0.2
    fi
    if [[ $right != - && $bytes != - ]] &&
      { [[ $name == xclock ]] || (($(ms_since "$started") >= 20000)); }; then
      break
    fi
  done
  [[ $bytes == - ]] && bytes=$(bytes_up)
  printf '%-32s %6s kbit/s %3s ms  mapped %6s  face %6s  right %6s  bytes %8s  lag %3s\n' \
    "$name" "$rate" "$latency" "$mapped" "$face" "$right" "$bytes" "$lag"
  kill "$run_pid" "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  run_pid="" relay_pid=""
  rm -f "$work/port"
}

for latency in "${latencies[@]}"; do
  for rate in "${rates[@]}"; do
    for build in "${clocks[@]}"; do
      measure "$build" "$rate" "$latency" env TZ=UTC LD_PRELOAD="$(faketime_lib)" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME="@2026-12-15 12:00:00" "$build"
    done
    measure xclock "$rate" "$latency" xclock -update 1
  done
done
