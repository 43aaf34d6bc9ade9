#!/usr/bin/env bash
# What the screen's density costs the clock: for each scale, the client's RSS and PSS 10 s after
# the start, its CPU per minute of steady ticking, and on X11 the bytes it sent the X server in
# its first 10 s (/proc/PID/io wchar: its only writes go there). X11: an Xvfb of 3840x2160 with
# openbox, the scale set by Xft.dpi (96, 144, 192). Wayland: a headless Weston whose output has
# the scale (1, 2), and KWin (nested, QPainter) at the fractional scale 1.5 where it is
# installed. Prints figures, asserts nothing.
#
# Usage: bench/scale_cost.sh [--quick]
# Builds what it needs unless given: ZEGAR (the shipped program) and PROBE (x11_probe).
set -euo pipefail
cd "$(dirname "$0")/.."

steady=60
if [[ ${1:-} == --quick ]]; then steady=10; fi

source bench/proc.sh
bench_build


rows=()
# steady LABEL PID: one row of figures, the process having run for 10 s.
steady() {
  local label=$1 pid=$2 rss pss bytes c0 c1
  rss=$(rollup_kb "$pid" Rss)
  pss=$(rollup_kb "$pid" Pss)
  bytes=$(written "$pid")
  c0=$(cpu_ns "$pid")
  sleep "$steady"
  c1=$(cpu_ns "$pid")
  rows+=("$(printf '%-22s %10s %10s %14s %16s' "$label" "$rss" "$pss" \
    "$(awk -v d=$((c1 - c0)) -v s="$steady" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')" \
    "$bytes")")
  echo "$label measured" >&2
}

(
  source tests/e2e/x_session.sh
  start_x_session 3840x2160
  for dpi in 96 144 192; do
    echo "Xft.dpi: $dpi" | xrdb -override
    launched=$(WAYLAND_DISPLAY= "$PROBE" launch "$ZEGAR")
    pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
    sleep 10
    steady "X11, Xft.dpi $dpi" "$pid"
    stop "$pid"
  done
  printf '%s\n' "${rows[@]}" >"${TMPDIR:-/tmp}/zegar-scale-x11.$$"
)
mapfile -t rows <"${TMPDIR:-/tmp}/zegar-scale-x11.$$"
rm -f "${TMPDIR:-/tmp}/zegar-scale-x11.$$"

source tests/e2e/w_session.sh
for scale in 1 2; do
  start_weston headless --width=1920 --height=1080 --scale="$scale"
  "$ZEGAR" 2>/dev/null &
  pid=$!
  sleep 10
  steady "Wayland, scale $scale" "$pid"
  stop "$pid"
  stop_weston
done

(
  source tests/e2e/kwin_session.sh
  if start_kwin 1.5; then
    "$ZEGAR" 2>/dev/null &
    pid=$!
    sleep 10
    steady "Wayland (KWin), 1.5" "$pid"
    stop "$pid"
    printf '%s\n' "${rows[@]: -1}" >"${TMPDIR:-/tmp}/zegar-scale-kwin.$$"
  fi
)
if [[ -s ${TMPDIR:-/tmp}/zegar-scale-kwin.$$ ]]; then
  rows+=("$(cat "${TMPDIR:-/tmp}/zegar-scale-kwin.$$")")
fi
rm -f "${TMPDIR:-/tmp}/zegar-scale-kwin.$$"

printf '\n%-22s %10s %10s %14s %16s\n' "" "RSS (KiB)" "PSS (KiB)" "CPU/min (ms)" "bytes in 10 s"
printf '%s\n' "${rows[@]}"
echo "(bytes: everything the client wrote; on Wayland the pixels go through shared memory)"
