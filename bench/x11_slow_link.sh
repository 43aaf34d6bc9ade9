#!/usr/bin/env bash
# Two builds of the clock over a slow link: Xvfb and openbox here, the clock connected to them
# through a relay on the loopback that passes RATE kbit/s each way (bench/slow_link.py). For each
# build and rate, from exec: the window mapped (x11_probe launch), the face shown and the icon
# set (polled by the probe, which starts a few ms before the exec: the icon only once the face is
# shown, so an icon set earlier counts then; openbox puts a 48x48 icon of its own on a window
# that has none, so the icon counts once the 256x256 one is there). Prints figures, asserts
# nothing.
#
# Usage: bench/x11_slow_link.sh BEFORE [AFTER [RATE_KBIT...]]
# AFTER defaults to build/release/bin/zegar, the rates to 1000 and 100; PROBE to
# build/release/bin/x11_probe.
set -euo pipefail
cd "$(dirname "$0")/.."

before=${1:?usage: bench/x11_slow_link.sh BEFORE [AFTER [RATE_KBIT...]]}
after=${2:-build/release/bin/zegar}
shift $(($# > 2 ? 2 : $#))
rates=("$@")
if [[ ${#rates[@]} == 0 ]]; then rates=(1000 100); fi
probe=${PROBE:-build/release/bin/x11_probe}
frm=resources/okno.frm
zegar=$after  # clock_run.sh wants it
source tests/e2e/clock_run.sh
source tests/e2e/x_session.sh

relay_pid=""
clock_pid=""
cleanup() {
  local pid
  for pid in "$clock_pid" "$relay_pid"; do
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  stop_x_session
}
start_x_session 1280x1024 24 -listen tcp
trap cleanup EXIT
x_port=$((6000 + ${DISPLAY#:}))

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# measure BUILD RATE_KBIT: prints one line of figures.
measure() {
  local build=$1 rate=$2 port launched window started
  exec {relay_out}< <(exec python3 bench/slow_link.py $((rate * 1000)) "$x_port")
  relay_pid=$!
  read -r port <&"$relay_out"
  started=$(date +%s%N)
  # The wall clock starts at 12:00:00 (faked as in the end-to-end tests); the face counts once
  # it shows any time from then on whole, however late.
  launched=$("$probe" launch env DISPLAY="127.0.0.1:$((port - 6000))" TZ=UTC \
    LD_PRELOAD="$(faketime_lib)" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME="@2026-12-15 12:00:00" \
    "$build")
  clock_pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  local mapped face_ms icon_ms
  mapped=$(awk '$1 == "mapped_ms" { printf "%.0f", $2 }' <<<"$launched")
  window=$("$probe" find "$clock_pid" 300)
  until "$probe" face "$window" "$frm" 12:00:00 $(($(ms_since "$started") / 1000 + 2)) \
    >/dev/null 2>&1; do :; done
  face_ms=$(ms_since "$started")
  until [[ $("$probe" icon "$window" 2>/dev/null) == 256x256* ]]; do sleep 0.02; done
  icon_ms=$(ms_since "$started")
  printf '%-40s %5d kbit/s   mapped %6d ms   face %6d ms   icon %6d ms\n' "$build" "$rate" \
    "$mapped" "$face_ms" "$icon_ms"
  kill "$clock_pid" "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  clock_pid="" relay_pid=""
  exec {relay_out}<&-
}

for rate in "${rates[@]}"; do
  measure "$before" "$rate"
  measure "$after" "$rate"
done
