#!/usr/bin/env bash
# Compares the clock with `xclock -digital -update 1` under Xvfb and openbox, one at a time,
# and prints the figures; it asserts nothing.
#   start      exec to the first top-level window mapped (x11_probe launch)
#   RSS, PSS   from /proc/PID/smaps_rollup, 10 s after the start
#   CPU        of the client and of the X server per minute of steady ticking (schedstat)
#   wakeups    voluntary context switches per second over the same period
#   X bytes    written by the client (/proc/PID/io wchar: its only writes go to the X server),
#              in the first 10 s and per second of steady ticking
#   drift      from a clock built with ZEGAR_TICK_LOG, which logs each tick's monotonic time
#
# Usage: bench/x11_vs_xclock.sh [--quick]
#        bench/x11_vs_xclock.sh --start [RUNS [LATE]]   only the start's cost at each scale, beside
#                                           a bare XCB client, dclock and xclock (see
#                                           bench/x11_start_cost.sh; 5 runs, late read at 70 s)
# Builds what it needs unless given: ZEGAR (the shipped program), ZEGAR_TICK_LOG_BIN (the
# logging build), PROBE (x11_probe) and BARE (bare_xcb). With --start, ZEGAR_BEFORE (another
# build of the clock) is measured beside in the same runs.
set -euo pipefail
cd "$(dirname "$0")/.."

steady=60   # seconds of steady ticking measured
drift_for=120
if [[ ${1:-} == --quick ]]; then
  steady=10
  drift_for=20
fi

source bench/proc.sh
bench_build

if [[ ${1:-} == --start ]]; then
  command -v dclock >/dev/null || { echo "dclock is missing (scripts/deps bench)" >&2; exit 1; }
  if [[ -z ${BARE:-} ]]; then
    cmake -S . -B build/bench-x11 -DZEGAR_BENCH=ON >/dev/null
    cmake --build build/bench-x11 --target bare_xcb >/dev/null
    BARE=build/bench-x11/bin/bare_xcb
  fi
  source bench/x11_start_cost.sh
  source tests/e2e/x_session.sh
  start_x_session 3840x2160
  plain=$DISPLAY
  start_xvfb "$X_SESSION_DIR/dense.log" 3840x2160x24
  dense_pid=$XVFB_STARTED_PID
  dense=$DISPLAY
  echo "Xft.dpi: 144" | xrdb -override
  export DISPLAY=$plain
  START_LATE=${3:-70}
  start_cost "${2:-5}" "$plain" "$dense"
  stop_pids "$dense_pid"
  exit 0
fi
if [[ -z ${ZEGAR_TICK_LOG_BIN:-} ]]; then
  cmake -S . -B build/bench-x11-ticklog -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEGAR_HARDEN=ON \
    -DZEGAR_TICK_LOG=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/bench-x11-ticklog --target zegar >/dev/null
  ZEGAR_TICK_LOG_BIN=build/bench-x11-ticklog/bin/zegar
fi
command -v xclock >/dev/null || { echo "xclock is missing (Debian package x11-apps)" >&2; exit 1; }

source tests/e2e/x_session.sh
start_x_session 1280x1024


# measure NAME COMMAND...: sets START_MS RSS_KB PSS_KB CPU_MS X_CPU_MS WAKEUPS START_BYTES BYTES_S
measure() {
  local name=$1 launched pid
  shift
  local t0
  t0=$(date +%s%N)
  launched=$("$PROBE" launch "$@")
  pid=$(awk '$1 == "pid" { print $2 }' <<<"$launched")
  START_MS=$(awk '$1 == "mapped_ms" { print $2 }' <<<"$launched")
  sleep "$(awk -v t0="$t0" -v now="$(date +%s%N)" 'BEGIN { s = 10 - (now - t0) / 1e9; print (s > 0 ? s : 0) }')"
  RSS_KB=$(rollup_kb "$pid" Rss)
  PSS_KB=$(rollup_kb "$pid" Pss)
  local c0 x0 v0 w0 c1 x1 v1 w1
  c0=$(cpu_ns "$pid") x0=$(cpu_ns "$XVFB_PID") v0=$(voluntary "$pid") w0=$(written "$pid")
  sleep "$steady"
  c1=$(cpu_ns "$pid") x1=$(cpu_ns "$XVFB_PID") v1=$(voluntary "$pid") w1=$(written "$pid")
  START_BYTES=$w0
  BYTES_S=$(awk -v d=$((w1 - w0)) -v s="$steady" 'BEGIN { printf "%.1f", d / s }')
  CPU_MS=$(awk -v d=$((c1 - c0)) -v s="$steady" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  X_CPU_MS=$(awk -v d=$((x1 - x0)) -v s="$steady" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  WAKEUPS=$(awk -v d=$((v1 - v0)) -v s="$steady" 'BEGIN { printf "%.2f", d / s }')
  kill "$pid"
  local i
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null && sleep 0.05; done
  echo "$name measured" >&2
}

measure zegar "$ZEGAR"
z=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$X_CPU_MS" "$WAKEUPS" "$START_BYTES" "$BYTES_S")
measure xclock xclock -digital -update 1
x=("$START_MS" "$RSS_KB" "$PSS_KB" "$CPU_MS" "$X_CPU_MS" "$WAKEUPS" "$START_BYTES" "$BYTES_S")

# Drift: tick N's lateness against the timer's start + N seconds, first and last.
log=$(mktemp)
"$ZEGAR_TICK_LOG_BIN" 2>"$log" &
ticker=$!
sleep "$drift_for"
sleep 0.5
kill "$ticker"
wait "$ticker" 2>/dev/null || true
drift=$(awk '
  $1 == "timer-start" { start = $2 }
  $1 == "tick" { n++; late = ($2 - start - n * 1e9) / 1e6; if (n == 1) first = late; last = late;
                 if (late > max) max = late }
  END { printf "%d ticks; lateness first %.3f ms, last %.3f ms, max %.3f ms; drift %.3f ms",
               n, first, last, max, last - first }' "$log")
rm -f "$log"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
printf '\n%-34s %12s %12s %8s\n' "figure" "zegar" "xclock" "ratio"
labels=("start, exec to mapped (ms)" "RSS after 10 s (KiB)" "PSS after 10 s (KiB)"
  "client CPU per minute (ms)" "X server CPU per minute (ms)" "wakeups per second"
  "bytes to the X server, first 10 s" "bytes to the X server per second")
for i in "${!labels[@]}"; do
  printf '%-34s %12s %12s %8s\n' "${labels[$i]}" "${z[$i]}" "${x[$i]}" "$(ratio "${z[$i]}" "${x[$i]}")"
done
echo "tick drift (zegar): $drift"
echo "(steady period ${steady} s; drift period ${drift_for} s)"
