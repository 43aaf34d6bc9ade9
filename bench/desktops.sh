#!/usr/bin/env bash
# Two builds of the clock side by side on three desktops: sway (headless, the compositor draws
# the frame), Weston (headless, libdecor's plugin draws it) and X11 (Xvfb and openbox); prints
# figures, asserts nothing.
#   RSS        from /proc/PID/status, 10 s after the start
#   CPU        of the client per minute of steady ticking (schedstat)
#   wakeups    voluntary context switches of the client per second over the same period
#   plugin     whether libdecor's decoration plugin is mapped into the client
# Usage: bench/desktops.sh BEFORE [AFTER] [SECONDS]   (AFTER: build/release/bin/zegar; 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."

before=${1:?usage: bench/desktops.sh BEFORE [AFTER] [SECONDS]}
after=${2:-build/release/bin/zegar}
period=${3:-60}

fail() {
  echo "bench: $*" >&2
  exit 1
}
source bench/proc.sh
plugin() { grep -q '/libdecor/plugins' "/proc/$1/maps" && echo yes || echo no; }

# measure NAME RUNNER...: both builds at once under RUNNER; a line per build.
measure() {
  local name=$1 a b
  shift
  "$@" "$before_copy" 2>/dev/null &
  a=$!
  "$@" "$after_copy" 2>/dev/null &
  b=$!
  sleep 10
  local ra rb ca cb va vb
  ra=$(rss_kb $a) rb=$(rss_kb $b) ca=$(cpu_ns $a) cb=$(cpu_ns $b) va=$(voluntary $a) vb=$(voluntary $b)
  sleep "$period"
  printf '%-8s before: RSS %6s KiB, CPU %6.2f ms/min, %.2f wakeups/s, plugin %s\n' "$name" "$ra" \
    "$(awk -v d=$(($(cpu_ns $a) - ca)) -v s="$period" 'BEGIN { print d / 1e6 * 60 / s }')" \
    "$(awk -v d=$(($(voluntary $a) - va)) -v s="$period" 'BEGIN { print d / s }')" "$(plugin $a)"
  printf '%-8s after:  RSS %6s KiB, CPU %6.2f ms/min, %.2f wakeups/s, plugin %s\n' "$name" "$rb" \
    "$(awk -v d=$(($(cpu_ns $b) - cb)) -v s="$period" 'BEGIN { print d / 1e6 * 60 / s }')" \
    "$(awk -v d=$(($(voluntary $b) - vb)) -v s="$period" 'BEGIN { print d / s }')" "$(plugin $b)"
  kill $a $b 2>/dev/null || true
  wait $a $b 2>/dev/null || true
}

source tests/e2e/sway_session.sh
new_session
start_sway 1800x400
# Copies that user can run, under names of their own (both builds are called zegar).
before_copy=$SESSION_DIR/zegar-before after_copy=$SESSION_DIR/zegar-after
cp "$before" "$before_copy"
cp "$after" "$after_copy"
chmod 755 "$before_copy" "$after_copy"
measure sway "${AS_USER[@]}" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
stop_session

before_copy=$before after_copy=$after
source tests/e2e/w_session.sh
start_weston headless --width=1800 --height=400
measure Weston env
stop_weston
unset WAYLAND_DISPLAY

source tests/e2e/x_session.sh
start_x_session 1800x1024
measure X11 env WAYLAND_DISPLAY=
