#!/usr/bin/env bash
# The clock on Wayland seen from outside: what a steady tick costs through waypipe (Wayland's
# remote protocol), and the shared memory its buffers take. Prints figures, asserts nothing.
#   waypipe   bytes per second both ways between waypipe's halves (a counting relay between
#             them), once every digit of the seconds has shown, with lz4, zstd and none; and
#             the bytes of the start before that
#   56 kbit/s the time from the start to the first face that shows the time it is (or a second
#             less, as a screenshot takes a while), through waypipe (lz4) and a relay that
#             passes 7000 bytes a second each way
#   memory    the clock's wl_shm pools (its memfd mappings in /proc/PID/smaps) 15 s after the
#             start, on a headless Weston at 1 and 2 and on KWin at 1.5 (where installed)
#
# Usage: bench/wayland_remote.sh [--quick | --memory]   (--memory: the shared memory alone)
# Builds what it needs unless given: ZEGAR (the shipped program), PROBE (wayland_probe) and
# RELAY (throttle_relay).
set -euo pipefail
cd "$(dirname "$0")/.."

steady=60
memory_only=0
if [[ ${1:-} == --quick ]]; then steady=20; fi
if [[ ${1:-} == --memory ]]; then memory_only=1; fi

if [[ -z ${ZEGAR:-} || -z ${PROBE:-} || -z ${RELAY:-} ]]; then
  cmake --preset release-test >/dev/null
  cmake --build --preset release-test --target zegar wayland_probe throttle_relay >/dev/null
fi
zegar=${ZEGAR:-build/release-test/bin/zegar}
probe=${PROBE:-build/release-test/bin/wayland_probe}
relay=${RELAY:-build/release-test/bin/throttle_relay}
frm=resources/okno.frm
command -v waypipe >/dev/null || { echo "waypipe is missing (Debian package waypipe)" >&2; exit 1; }
here=tests/e2e
source "$here/clock_run.sh"
source bench/proc.sh


if ((!memory_only)); then
echo "through waypipe, steady over ${steady} s once 12:00:11 shows:"
for compression in lz4 zstd none; do
  (
    source "$here/w_session.sh"
    source "$here/waypipe_link.sh"
    start_weston headless --width=1024 --height=400
    trap 'stop_pids "$CLOCK_PID"; stop_waypipe_link; stop_weston' EXIT
    start_waypipe_link "$compression"
    start_clock_at 12:00:00
    "$probe" face "$frm" 12:00:11 60 1 >/dev/null || fail "no face through waypipe"
    before=$(waypipe_bytes)
    sleep "$steady"
    after=$(waypipe_bytes)
    printf '  %-5s %8.1f B/s  (start: %d B)\n' "$compression" \
      "$(awk -v d=$((after - before)) -v s="$steady" 'BEGIN { print d / s }')" "$before"
  )
done

(
  source "$here/w_session.sh"
  source "$here/waypipe_link.sh"
  start_weston headless --width=1024 --height=400
  trap 'stop_pids "$CLOCK_PID"; stop_waypipe_link; stop_weston' EXIT
  start_waypipe_link lz4 7000
  start_clock_at 12:00:00
  deadline=$((SECONDS + 120))
  while ((SECONDS < deadline)); do
    read -r shown _ <<<"$(timeout 60 "$probe" time "$frm" 1 || true)"
    [[ -n $shown ]] || continue
    now_ns=$(date +%s%N)
    it_is=$((CLOCK_FAKE_START + (now_ns - CLOCK_LAUNCHED_NS) / 1000000000))
    shown_at=$(date -u -d "2026-12-15 $shown" +%s)
    if ((it_is - shown_at <= 1 && shown_at <= it_is)); then
      printf 'first right face through waypipe (lz4) at 56 kbit/s: %.1f s after the start\n' \
        "$(awk -v d=$((now_ns - CLOCK_LAUNCHED_NS)) 'BEGIN { print d / 1e9 }')"
      exit 0
    fi
  done
  echo "first right face through waypipe (lz4) at 56 kbit/s: none within 120 s"
)
fi

echo "shared memory 15 s after the start:"
for scale in 1 2; do
  (
    source "$here/w_session.sh"
    start_weston headless --width=1024 --height=400 --scale="$scale"
    "$zegar" 2>/dev/null &
    pid=$!
    trap 'stop "$pid"; stop_weston' EXIT
    sleep 15
    echo "  Weston at $scale: $(shm_of "$pid")"
  )
done
(
  source "$here/kwin_session.sh"
  started=0
  start_kwin 1.5 || started=$?
  if ((started != 0)); then
    echo "  KWin at 1.5: not measured (KWin did not start: $started)"
    exit 0
  fi
  "$zegar" 2>/dev/null &
  CLOCK_PID=$!
  sleep 15
  echo "  KWin at 1.5: $(shm_of "$CLOCK_PID")"
)
