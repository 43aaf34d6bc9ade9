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
# Then the steady figures (CPU, wakeups) of the same builds on a headless sway, where the
# compositor draws the frame, and on KWin nested in an Xvfb where kwin_wayland is installed.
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

# measure_steady SERVER_PID ZEGAR RUNNER...: the steady figures alone, into the array named by
# STEADY_INTO, the clock run through RUNNER (as the compositor's user).
measure_steady() {
  local server=$1 program=$2
  shift 2
  "$@" "$program" 2>/dev/null &
  local pid=$!
  sleep 10
  steady "$pid" "$server"
  stop "$pid"
  local -n into=$STEADY_INTO
  into+=("$CPU_MS" "$SERVER_CPU_MS" "$WAKEUPS")
}

fail() {
  echo "bench: $*" >&2
  exit 1
}
# Each compositor's figures: this build's three, then the other build's.
sway_figures=() kwin_figures=()
(
  source tests/e2e/sway_session.sh
  new_session
  start_sway 1024x400
  runner=("${AS_USER[@]}" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
  STEADY_INTO=sway_figures
  measure_steady "$SESSION_PID" "$(session_copy "$ZEGAR")" "${runner[@]}"
  if [[ -n ${WAYLAND_BEFORE:-} ]]; then
    before_copy=$SESSION_DIR/zegar-before
    cp "$WAYLAND_BEFORE" "$before_copy"
    chmod 755 "$before_copy"
    measure_steady "$SESSION_PID" "$before_copy" "${runner[@]}"
  fi
  echo "${sway_figures[*]}"
) >"${TMPDIR:-/tmp}/zegar-bench-sway.$$"
read -r -a sway_figures <"${TMPDIR:-/tmp}/zegar-bench-sway.$$"
echo "sway measured" >&2
(
  source tests/e2e/kwin_session.sh
  started=0
  start_kwin 1 || started=$?
  ((started == 0 || started == 77)) || echo "KWin did not start" >&2
  if ((started == 0)); then
    STEADY_INTO=kwin_figures
    measure_steady "$KWIN_PID" "$ZEGAR" env
    [[ -n ${WAYLAND_BEFORE:-} ]] && measure_steady "$KWIN_PID" "$WAYLAND_BEFORE" env
  fi
  echo "${kwin_figures[*]}"
) >"${TMPDIR:-/tmp}/zegar-bench-kwin.$$"
read -r -a kwin_figures <"${TMPDIR:-/tmp}/zegar-bench-kwin.$$" || true
rm -f "${TMPDIR:-/tmp}/zegar-bench-sway.$$" "${TMPDIR:-/tmp}/zegar-bench-kwin.$$"
[[ ${#kwin_figures[@]} -gt 0 ]] && echo "KWin measured" >&2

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

# steady_row LABEL WESTON SWAY KWIN X11 [WESTON SWAY KWIN of the other build]: KWin's columns
# only where it was measured, the other build's only where it was given.
steady_row() {
  local label=$1 cells=("${@:2:4}") i
  [[ ${#b[@]} -gt 0 ]] && cells+=("${@:6:3}")
  printf '%-30s' "$label"
  for i in "${!cells[@]}"; do
    [[ ${#kwin_figures[@]} -eq 0 && ($i -eq 2 || $i -eq 6) ]] || printf ' %9s' "${cells[$i]}"
  done
  printf '\n'
}
k=("${kwin_figures[@]}" - - - - - -)
s=("${sway_figures[@]}" - - - - - -)
echo
steady_row "steady ticking" Weston sway KWin X11/Xvfb "Weston, o" "sway, o" "KWin, o"
steady_row "client CPU per minute (ms)" "${w[3]}" "${s[0]}" "${k[0]}" "${x[3]}" "${b[3]:-}" "${s[3]}" "${k[3]}"
steady_row "server CPU per minute (ms)" "${w[4]}" "${s[1]}" "${k[1]}" "${x[4]}" "${b[4]:-}" "${s[4]}" "${k[4]}"
steady_row "wakeups per second" "${w[5]}" "${s[2]}" "${k[2]}" "${x[5]}" "${b[5]:-}" "${s[5]}" "${k[5]}"
[[ ${#kwin_figures[@]} -gt 0 ]] || echo "(KWin: not measured, see above)"
[[ ${#b[@]} -gt 0 ]] && echo "(o: the other build, WAYLAND_BEFORE)"
echo "(steady period ${steady} s; ${starts} starts each)"
