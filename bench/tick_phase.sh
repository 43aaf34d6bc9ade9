#!/usr/bin/env bash
# Two builds of the clock side by side, on X11 (Xvfb and openbox) and on a headless Weston:
# where in the second its face changes, and what ticking costs; prints figures, asserts nothing.
#   phase      the first request the client sends in each second (writev to the X server,
#              sendmsg to the compositor), from `strace -tt` attached for the period: its
#              offset from the start of the second, median and maximum
#   CPU        of the client per minute of steady ticking (schedstat), without strace
#   wakeups    voluntary context switches of the client per second, without strace
#
# Usage: bench/tick_phase.sh BEFORE [AFTER] [SECONDS]
# BEFORE and AFTER are builds of the clock (AFTER defaults to build/release/bin/zegar); each
# period lasts SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

before=${1:?usage: bench/tick_phase.sh BEFORE [AFTER] [SECONDS]}
after=${2:-build/release/bin/zegar}
period=${3:-60}
command -v strace >/dev/null || { echo "strace is missing (Debian package strace)" >&2; exit 1; }

source bench/proc.sh
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Offsets into the second of the first call in each second, the first two seconds left out.
phase() {
  awk '{ split($1, t, "."); s = t[1]; if (s != last) { n++; last = s; if (n > 2) print t[2] / 1000 } }' "$1" |
    sort -n | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "no calls"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "median %.1f ms, max %.1f ms over %d s", m, v[NR], NR }'
}

# measure SYSCALL: both builds at once; prints a line per build.
measure() {
  local call=$1 a b
  "$before" 2>/dev/null &
  a=$!
  "$after" 2>/dev/null &
  b=$!
  sleep 5
  local ca cb va vb
  ca=$(cpu_ns $a) cb=$(cpu_ns $b) va=$(voluntary $a) vb=$(voluntary $b)
  sleep "$period"
  local cost_a cost_b
  cost_a=$(awk -v d=$(($(cpu_ns $a) - ca)) -v w=$(($(voluntary $a) - va)) -v s="$period" \
    'BEGIN { printf "CPU %.2f ms per minute, %.2f wakeups per second", d / 1e6 * 60 / s, w / s }')
  cost_b=$(awk -v d=$(($(cpu_ns $b) - cb)) -v w=$(($(voluntary $b) - vb)) -v s="$period" \
    'BEGIN { printf "CPU %.2f ms per minute, %.2f wakeups per second", d / 1e6 * 60 / s, w / s }')
  local la lb sa sb
  la=$(mktemp) lb=$(mktemp)
  strace -tt -e trace="$call" -o "$la" -p $a 2>/dev/null &
  sa=$!
  strace -tt -e trace="$call" -o "$lb" -p $b 2>/dev/null &
  sb=$!
  sleep "$period"
  stop $sa
  stop $sb
  stop $a
  stop $b
  echo "  before: $cost_a; phase $(phase "$la")"
  echo "  after:  $cost_b; phase $(phase "$lb")"
  rm -f "$la" "$lb"
}

source tests/e2e/x_session.sh
start_x_session 1280x1024
echo "X11 (Xvfb, openbox):"
WAYLAND_DISPLAY= measure writev
stop_x_session

source tests/e2e/w_session.sh
start_weston headless --width=1024 --height=400
echo "Wayland (headless Weston):"
measure sendmsg
stop_weston
