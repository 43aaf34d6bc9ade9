#!/usr/bin/env bash
# The clock, xclock and dclock over a slow link, side by side: Xvfb and openbox here, each
# program connected to them through the same kind of hop at RATE each way with a one-way
# LATENCY. The hops (HOPS, space-separated; all three by default):
#   exact    the relay (tests/e2e/throttle_relay.cpp, built as throttle_relay), reading only as
#            fast as it passes bytes on, so that the program's own socket fills
#   buffer   the same relay reading ahead up to 64 KB, as a TCP hop with its buffers does
#   ssh      a real ssh -X to an sshd of the benchmark's own on 127.0.0.1, the buffering relay
#            between ssh and sshd (tests/e2e/ssh_link.sh); times run from ssh's exec, so they
#            hold its connection's set-up, the same for every program
# For each build of the clock, xclock and dclock, hop, rate and latency, from exec:
#   mapped   the window mapped (x11_probe launch)
#   face     the whole face shown: for the clock a face the probe reads, of any time; for the
#            others the window drawn (more than one colour)
#   right    the first right tick: for the clock the first face read that is the time of the
#            second its read began or the one before (the wall clock is faked from 12:00:00 at
#            the clock's exec); for the others the first change of its picture after the face,
#            a tick drawn
#   bytes    what the server received from the program in its first 10 s (through ssh: what
#            the hop carried from sshd to ssh, ssh's own bytes with it)
#   lag      for the clock, how many seconds behind the time of its read the most outdated face
#            read in the first 20 s was (from the first face on; 1 is a face read just before
#            its tick came)
# Times in ms; "-" where it did not come within the run's limit. Prints figures, asserts
# nothing.
#
# Usage: bench/x11_slow_link.sh [--quick] CLOCK...
# CLOCK: builds of the clock (e.g. a build of main's, then build/release/bin/zegar). --quick
# measures only 0 ms latency and ends each run sooner. RATES, LATENCIES and HOPS
# (space-separated) choose others; PEERS the other programs (default "xclock dclock"), SCREEN
# the X server's size (1280x1024), DPI the server's Xft.dpi for every program (144 shows the
# clock at 1.5x; none by default). PROBE and RELAY default to the release build's.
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
command -v dclock >/dev/null || { echo "dclock is missing (Debian package dclock)" >&2; exit 1; }
zegar=${clocks[0]}  # clock_run.sh wants it
source tests/e2e/clock_run.sh
source tests/e2e/x_session.sh
source tests/e2e/ssh_link.sh

# kbit/s each way.
read -ra rates <<<"${RATES:-10000 1000 256 100 56}"
read -ra latencies <<<"${LATENCIES:-0 40}"
read -ra hops <<<"${HOPS:-exact buffer ssh}"
read -ra peers <<<"${PEERS:-xclock dclock}"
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
  stop_ssh_link
  rm -rf "$work"
  stop_x_session
}
start_x_session "${SCREEN:-1280x1024}" 24
trap cleanup EXIT
# The desktop's density, as the server tells every client; a wrapper of the clock would hide
# its ELF from the time faker.
if [[ -n ${DPI:-} ]]; then echo "Xft.dpi: $DPI" | xrdb -merge; fi
server_socket=/tmp/.X11-unix/X${DISPLAY#:}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# bytes_up WAY: the bytes the relay has delivered that way (up: toward the X server).
bytes_up() {
  rm -f "$work/counts"
  kill -USR1 "$relay_pid"
  local i
  for ((i = 0; i < 200; i++)); do
    if [[ -s $work/counts ]]; then
      awk -v way="$1" '$1 == way { print $2 }' "$work/counts"
      return
    fi
    sleep 0.02
  done
  echo "?"
}

# measure NAME HOP RATE LATENCY COMMAND...: one line of figures.
measure() {
  local name=$1 hop=$2 rate=$3 latency=$4 port started launched window mapped ref toward=up
  shift 4
  # Through ssh the program runs on sshd's side: its requests come back from sshd to ssh.
  if [[ $hop == ssh ]]; then toward=down; fi
  rm -f "$work/start" "$work/remote.pid"
  if [[ $hop == ssh ]]; then
    start_ssh_link "$work/ssh" "$relay" $((rate * 1000 / 8)) "$latency" "$work/counts"
    relay_pid=$SSH_RELAY_PID
    started=$(date +%s%N)
    # The remote side tells when the program starts: the clock's faked wall clock starts then.
    launched=$("$probe" launch "${SSH_LINK[@]}" \
      "date +%s%N >$work/start && echo \$\$ >$work/remote.pid && exec $(printf '%q ' "$@")")
  else
    local ahead=()
    if [[ $hop == buffer ]]; then ahead=(--buffer 65536); fi
    "$relay" "${ahead[@]}" 0 "$server_socket" $((rate * 1000 / 8)) "$latency" "$work/counts" \
      >"$work/port" &
    relay_pid=$!
    until [[ -s $work/port ]]; do sleep 0.01; done
    port=$(<"$work/port")
    started=$(date +%s%N)
    launched=$("$probe" launch env DISPLAY="127.0.0.1:$((port - 6000))" "$@")
  fi
  run_pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  window=$(awk '$1 == "window" { print $2 }' <<<"$launched")
  mapped=$(ms_since "$started")
  ref=$started
  if [[ -s $work/start ]]; then ref=$(<"$work/start"); fi
  local face="-" right="-" bytes="-" lag="-" shot first="" now shown t
  while (($(ms_since "$started") < limit * 1000)); do
    now=$(ms_since "$ref")
    if (($(ms_since "$started") >= 10000)) && [[ $bytes == - ]]; then bytes=$(bytes_up "$toward"); fi
    if [[ $name == xclock || $name == dclock ]]; then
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
      { [[ $name == xclock || $name == dclock ]] || (($(ms_since "$started") >= 20000)); }; then
      break
    fi
  done
  [[ $bytes == - ]] && bytes=$(bytes_up "$toward")
  printf '%-28s %-6s %6s kbit/s %3s ms  mapped %6s  face %6s  right %6s  bytes %8s  lag %3s\n' \
    "$name" "$hop" "$rate" "$latency" "$mapped" "$face" "$right" "$bytes" "$lag"
  if [[ -s $work/remote.pid ]]; then kill "$(<"$work/remote.pid")" 2>/dev/null || true; fi
  kill "$run_pid" 2>/dev/null || true
  if [[ $hop == ssh ]]; then
    stop_ssh_link
  else
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  run_pid="" relay_pid=""
  rm -rf "$work/port" "$work/ssh"
}

for latency in "${latencies[@]}"; do
  for rate in "${rates[@]}"; do
    for hop in "${hops[@]}"; do
      for build in "${clocks[@]}"; do
        measure "$build" "$hop" "$rate" "$latency" env TZ=UTC LD_PRELOAD="$(faketime_lib)" \
          FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME="@2026-12-15 12:00:00" "$(realpath "$build")"
      done
      for peer in "${peers[@]}"; do
        case $peer in
          xclock) measure xclock "$hop" "$rate" "$latency" xclock -update 1 ;;
          dclock) measure dclock "$hop" "$rate" "$latency" dclock -seconds ;;
        esac
      done
    done
  done
done
