#!/usr/bin/env bash
# How soon the clock shows a changed time zone, and what looking for a change costs at each
# tick, under Xvfb and openbox; prints figures, asserts nothing.
#   follow     from the zone file's replacement (a new file renamed over the one TZ names, at a
#              random point of the second) to the first face of the new zone, as x11_probe reads
#              it off the screen, which looks every 20 ms; each run and the median
#   syscalls   of each build per minute of steady ticking, from `strace -c -f` attached for the
#              period: all of them, and the stat family's
#   CPU        of each build per minute of steady ticking (schedstat), without strace
# Both costs are taken for the two common settings side by side: TZ unset (/etc/localtime) and
# TZ naming a zone (Europe/Warsaw).
#
# Usage: bench/zone_follow.sh BEFORE [AFTER] [SECONDS] [RUNS]
# BEFORE and AFTER are builds of the clock (AFTER defaults to build/release/bin/zegar); each
# period lasts SECONDS (default 60); RUNS replacements are timed (default 5). PROBE (x11_probe)
# is the release build's, or built unless given.
set -euo pipefail
cd "$(dirname "$0")/.."

before=${1:?usage: bench/zone_follow.sh BEFORE [AFTER] [SECONDS] [RUNS]}
after=${2:-build/release/bin/zegar}
period=${3:-60}
runs=${4:-5}
frm=resources/okno.frm
command -v strace >/dev/null || { echo "strace is missing (Debian package strace)" >&2; exit 1; }

source bench/proc.sh
if [[ -z ${PROBE:-} && -x build/release-test/bin/x11_probe ]]; then PROBE=build/release-test/bin/x11_probe; fi
ZEGAR=$after bench_build

source tests/e2e/x_session.sh
start_x_session 1280x1024
export WAYLAND_DISPLAY=

# The window of process PID, waited for.
window_of() { "$PROBE" find "$1" 30; }

# follow: the after build with TZ naming a file of ours, its zone swapped RUNS times.
dir=$(mktemp -d)
cp /usr/share/zoneinfo/Etc/UTC "$dir/zone"
TZ="$dir/zone" "$after" 2>/dev/null &
clock=$!
window=$(window_of $clock)
"$PROBE" time "$window" "$frm" >/dev/null
zone=UTC
times=()
for ((run = 1; run <= runs; run++)); do
  [[ $zone == UTC ]] && next=Asia/Tokyo || next=UTC
  cp "/usr/share/zoneinfo/$next" "$dir/zone.new"
  # The probe waits for the new zone's face of this second or the next few, ready before the
  # change.
  "$PROBE" face "$window" "$frm" "$(TZ=$next date -d "@$(date +%s)" +%T)" 10 >/dev/null &
  probe=$!
  sleep "0.$(printf '%03d' $((300 + RANDOM % 700)))"
  mv "$dir/zone.new" "$dir/zone"
  changed=$(date +%s%N)
  wait $probe || { echo "run $run: the probe did not see $next's face" >&2; exit 1; }
  shown=$(date +%s%N)
  times+=($(((shown - changed) / 1000000)))
  zone=$next
  sleep 1
done
stop $clock
rm -rf "$dir"
echo "replacement to the new zone's face (ms): ${times[*]}; median $(printf '%s\n' "${times[@]}" | median)"

# cost TZ_SETTING: both builds at once with TZ unset (the empty argument) or set; a line each.
cost() {
  local tz=$1 a b
  if [[ -z $tz ]]; then
    env -u TZ "$before" 2>/dev/null &
    a=$!
    env -u TZ "$after" 2>/dev/null &
    b=$!
  else
    TZ=$tz "$before" 2>/dev/null &
    a=$!
    TZ=$tz "$after" 2>/dev/null &
    b=$!
  fi
  window_of $a >/dev/null
  window_of $b >/dev/null
  sleep 3
  local ca cb
  ca=$(cpu_ns $a) cb=$(cpu_ns $b)
  sleep "$period"
  local cpu_a cpu_b
  cpu_a=$(awk -v d=$(($(cpu_ns $a) - ca)) -v s="$period" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  cpu_b=$(awk -v d=$(($(cpu_ns $b) - cb)) -v s="$period" 'BEGIN { printf "%.2f", d / 1e6 * 60 / s }')
  local la lb sa sb
  la=$(mktemp) lb=$(mktemp)
  strace -c -f -o "$la" -p $a 2>/dev/null &
  sa=$!
  strace -c -f -o "$lb" -p $b 2>/dev/null &
  sb=$!
  sleep "$period"
  kill -INT $sa $sb
  wait $sa $sb 2>/dev/null || true
  stop $a
  stop $b
  # strace -c: the calls column is the fourth; the total line has no errors column filled.
  local calls='
    $NF == "total" { total = $4 }
    $NF ~ /^(newfstatat|statx|stat|fstatat64|lstat)$/ { stats += $4 }
    END { printf "%.0f syscalls per minute, %.0f of them stat", total * 60 / s, stats * 60 / s }'
  echo "  before: CPU $cpu_a ms per minute; $(awk -v s="$period" "$calls" "$la")"
  echo "  after:  CPU $cpu_b ms per minute; $(awk -v s="$period" "$calls" "$lb")"
  rm -f "$la" "$lb"
}

echo "TZ unset (/etc/localtime):"
cost ""
echo "TZ=Europe/Warsaw:"
cost Europe/Warsaw
