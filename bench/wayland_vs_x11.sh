#!/usr/bin/env bash
# The clock as a Wayland client of a headless Weston beside the same binary on X11 (Xvfb and
# openbox), one at a time; prints figures, asserts nothing.
#   start      Wayland: exec to the first content buffer committed, read from the client's
#              protocol log (WAYLAND_DEBUG=client, whose own cost is in the figure); X11: exec
#              to the window mapped (x11_probe launch); median of five starts each
#   RSS, PSS   from /proc/PID/smaps_rollup, 10 s after the start
#   CPU        of the client and of the server (Weston or Xvfb) per minute of steady ticking
#   wakeups    voluntary context switches of the client per second over the same period
# With X11_ONLY set to a build of the clock without the Wayland backend, the X11 figures of
# that build come beside: what linking the Wayland libraries costs the X11 path. With
# WAYLAND_BEFORE set to another build of the clock, its Wayland figures come beside too, measured
# on the same Weston: a change's before and after in one run.
#
# Usage: bench/wayland_vs_x11.sh [--quick]
# Builds what it needs unless given: ZEGAR (the shipped program) and PROBE (x11_probe).
set -euo pipefail
cd "$(dirname "$0")/.."

steady=60
starts=5
if [[ ${1:-} == --quick ]]; then
  steady=10
  starts=3
fi

source bench/proc.sh
bench_build


# steady PID SERVER_PID: sets RSS_KB PSS_KB CPU_MS SERVER_CPU_MS WAKEUPS, the process having
# run for 10 s.
steady() {
  local pid=$1 server=$2
  RSS_KB=$(rollup_kb "$pid" Rss)
  PSS_KB=$(rollup_kb "$pid" Pss)
  local c0 s0 v0 c1 s1 v1
  c0=$(cpu_ns "$pid") s0=$(cpu_ns "$server") v0=$(voluntary "$pid")
  sleep "$steady"
  c1=$(cpu_ns "$pid") s1=$(cpu_ns "$server") v1=$(voluntary "$pid")
  CPU_MS=$(awk -v d=$((c1 - c0)) -v s="$steady" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  SERVER_CPU_MS=$(awk -v d=$((s1 - s0)) -v s="$steady" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  WAKEUPS=$(awk -v d=$((v1 - v0)) -v s="$steady" 'BEGIN { printf "%.2f", d / s }')
}

# The protocol log's stamps are microseconds of the real-time clock, cut to 32 bits, printed
# as milliseconds.
wayland_start_ms() {
  local log t0 stamp
  log=$(mktemp)
  t0=$(date +%s%N)
  WAYLAND_DEBUG=client "$1" 2>"$log" &
  local pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    stamp=$(grep -E -m 1 -- '-> wl_surface[@#][0-9]*\.damage_buffer\(0, 0, (780, 149|1, 1)\)' "$log" |
      sed 's/^\[ *\([0-9.]*\)\].*/\1/') || true
    [[ -n $stamp ]] && break
    sleep 0.05
  done
  stop "$pid"
  rm -f "$log"
  awk -v t0="$t0" -v s="$stamp" 'BEGIN {
    us0 = (t0 / 1000) % 4294967296; us = s * 1000; d = us - us0; if (d < 0) d += 4294967296
    printf "%.1f", d / 1000 }'
}

# measure_wayland ZEGAR: sets START_MS and the steady figures.
measure_wayland() {
  local i starts_ms=()
  for ((i = 0; i < starts; i++)); do starts_ms+=("$(wayland_start_ms "$1")"); done
  START_MS=$(printf '%s\n' "${starts_ms[@]}" | median)
  "$1" 2>/dev/null &
  local pid=$!
  sleep 10
  steady "$pid" "$WESTON_PID"
  stop "$pid"
}

# measure_x11 ZEGAR: the same on X11.
measure_x11() {
  local i starts_ms=() launched pid
  for ((i = 0; i < starts; i++)); do
    launched=$(WAYLAND_DISPLAY= "$PROBE" launch "$1")
    starts_ms+=("$(awk '$1 == "mapped_ms" { print $2 }' <<<"$launched")")
    stop "$(awk '$1 == "pid" { print $2 }' <<<"$launched")"
  done
  START_MS=$(printf '%s\n' "${starts_ms[@]}" | median)
  launched=$(WAYLAND_DISPLAY= "$PROBE" launch "$1")
  pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  sleep 10
  steady "$pid" "$XVFB_PID"
  stop "$pid"
}

source tests/e2e/w_session.sh
start_weston headless --width=1024 --height=400
measure_wayland "$ZEGAR"
w=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$SERVER_CPU_MS" "$WAKEUPS")
echo "Wayland measured" >&2
b=()
if [[ -n ${WAYLAND_BEFORE:-} ]]; then
  measure_wayland "$WAYLAND_BEFORE"
  b=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$SERVER_CPU_MS" "$WAKEUPS")
  echo "the other Wayland build measured" >&2
fi
stop_weston
unset WAYLAND_DISPLAY

source tests/e2e/x_session.sh
start_x_session 1280x1024
measure_x11 "$ZEGAR"
x=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$SERVER_CPU_MS" "$WAKEUPS")
echo "X11 measured" >&2
o=()
if [[ -n ${X11_ONLY:-} ]]; then
  measure_x11 "$X11_ONLY"
  o=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$SERVER_CPU_MS" "$WAKEUPS")
  echo "X11-only build measured" >&2
fi

labels=("start (ms, median)" "RSS after 10 s (KiB)" "PSS after 10 s (KiB)"
  "client CPU per minute (ms)" "server CPU per minute (ms)" "wakeups per second")
printf '\n%-30s %14s %14s' "figure" "Wayland/Weston" "X11/Xvfb"
[[ ${#o[@]} -gt 0 ]] && printf ' %14s' "X11, no Wayland"
[[ ${#b[@]} -gt 0 ]] && printf ' %14s' "Wayland, other"
printf '\n'
for i in "${!labels[@]}"; do
  printf '%-30s %14s %14s' "${labels[$i]}" "${w[$i]}" "${x[$i]}"
  [[ ${#o[@]} -gt 0 ]] && printf ' %14s' "${o[$i]}"
  [[ ${#b[@]} -gt 0 ]] && printf ' %14s' "${b[$i]}"
  printf '\n'
done
echo "(steady period ${steady} s; ${starts} starts each)"
