#!/usr/bin/env bash
# The clock on KWin (nested in an Xvfb) at fractional scales, seen from outside; prints figures,
# asserts nothing. Per scale, with the clock alone on the compositor:
#   CPU        of the client and of KWin per minute of steady ticking
#   wakeups    voluntary context switches of the client per second over the same period
#   memory     the client's wl_shm pools (its memfd mappings in /proc/PID/smaps)
# With WAYLAND_BEFORE set to another build of the clock, its figures come beside, measured on
# the same KWin in turns with this one's (after, before, after, before): a change's before and
# after in one run.
#
# Usage: bench/wayland_kwin.sh [--quick]   (KWIN_SCALES: the output scales, default "1.5 1.25";
# WARMUP: seconds from the start before the figures are taken, default 10; the cells' buffers
# are all made once the seconds have run through their pairs of digits, 70 s)
# Builds what it needs unless given: ZEGAR (the shipped program).
set -euo pipefail
cd "$(dirname "$0")/.."

steady=60
rounds=2
if [[ ${1:-} == --quick ]]; then
  steady=30
fi
if [[ -z ${ZEGAR:-} ]]; then
  cmake --preset release-test >/dev/null
  cmake --build --preset release-test --target zegar >/dev/null
fi
zegar=${ZEGAR:-build/release-test/bin/zegar}
source bench/proc.sh
source tests/e2e/clock_run.sh


# measure ZEGAR: one line of figures for a clock run on the KWin started.
measure() {
  "$1" 2>/dev/null &
  local pid=$!
  sleep "${WARMUP:-10}"
  local c0 k0 v0 c1 k1 v1 memory
  c0=$(cpu_ns "$pid") k0=$(cpu_ns "$KWIN_PID") v0=$(voluntary "$pid")
  sleep "$steady"
  c1=$(cpu_ns "$pid") k1=$(cpu_ns "$KWIN_PID") v1=$(voluntary "$pid")
  memory=$(shm_of "$pid")
  stop "$pid"
  awk -v c=$((c1 - c0)) -v k=$((k1 - k0)) -v v=$((v1 - v0)) -v s="$steady" -v m="$memory" \
    'BEGIN { printf "client %6.2f ms/min  KWin %7.2f ms/min  wakeups %5.2f/s  shm %s\n",
             c / 1e6 * 60 / s, k / 1e6 * 60 / s, v / s, m }'
}

for scale in ${KWIN_SCALES:-1.5 1.25}; do
  (
    source tests/e2e/kwin_session.sh
    started=0
    start_kwin "$scale" || started=$?
    if ((started != 0)); then
      echo "KWin at $scale: not measured (KWin did not start: $started)"
      exit 0
    fi
    trap 'stop_kwin' EXIT
    echo "KWin at $scale, steady over ${steady} s:"
    for ((round = 0; round < rounds; round++)); do
      echo "  this build:   $(measure "$zegar")"
      [[ -n ${WAYLAND_BEFORE:-} ]] && echo "  before:       $(measure "$WAYLAND_BEFORE")"
    done
  )
done
