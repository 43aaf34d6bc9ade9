#!/usr/bin/env bash
# End-to-end tests of the clock on Wayland: the real program under a Weston of its own, its
# face read off the compositor's output by wayland_probe, its requests from its own protocol
# log (WAYLAND_DEBUG=client). Usage: wayland_e2e.sh CASE ZEGAR PROBE WINDOW_DESCRIPTION
#   close_button       07:05:03 on a Weston on Xvfb: face, seconds advancing, title, app id,
#                      fixed size, no maximise or fullscreen; its close button, clicked with
#                      xdotool, ends the clock with 0 and nothing on stderr
#   hour_change        09:59:57 at output scale 2: every pixel doubled, across the hour
#   midnight           23:59:57: across midnight
#   compositor_killed  Weston dies: one line and a non-zero exit
#   no_compositor      WAYLAND_DISPLAY names nothing and there is no X display either: one line
#                      and a non-zero exit
#   wayland_socket     started as a launcher does, with a connected socket in WAYLAND_SOCKET and
#                      neither WAYLAND_DISPLAY nor DISPLAY: its face on that compositor
set -euo pipefail

case_name=$1
zegar=$2
probe=$3
frm=$4
here=$(dirname "$0")

source "$here/clock_run.sh"

# What the clock wrote to stderr apart from its protocol log.
own_lines() { grep -v '^\[' "$CLOCK_ERR" || true; }

# expect_face HH:MM:SS SLACK SCALE: waits until the output shows HH:MM:SS + k s for
# 0 <= k <= SLACK; prints "k x y", the face's top-left corner in output pixels.
expect_face() {
  local found
  found=$("$probe" face "$frm" "$1" "$2" "$3") || fail "the output does not show $1 + 0..$2 s"
  echo "face: $1 + ${found%% *} s" >&2
  echo "$found"
}

# The arguments of the clock's last logged request NAME to an xdg_toplevel.
toplevel_request() {
  grep -- "-> xdg_toplevel@[0-9]*\.$1(" "$CLOCK_ERR" | tail -n 1 | sed 's/.*(\(.*\))$/\1/'
}

case_close_button() {
  source "$here/w_session.sh"
  start_weston x11 --width=1024 --height=400
  start_clock_at 07:05:03 WAYLAND_DEBUG=client
  local k x y k2
  read -r k x y <<<"$(expect_face 07:05:03 3 1)"
  read -r k2 _ _ <<<"$(expect_face "$(printf '07:05:%02d' $((3 + k + 1)))" 3 1)"

  [[ $(toplevel_request set_title) == '"Zegar cyfrowy"' ]] || fail "title: $(toplevel_request set_title)"
  [[ $(toplevel_request set_app_id) == '"io.github.zegar.Zegar"' ]] ||
    fail "app id: $(toplevel_request set_app_id)"
  local min max w h
  min=$(toplevel_request set_min_size)
  max=$(toplevel_request set_max_size)
  [[ -n $min && $min == "$max" ]] || fail "min size '$min', max size '$max'"
  IFS=', ' read -r w h <<<"$min"
  ((w >= 780 && h >= 149)) || fail "min size $min is smaller than the content"
  ! grep -qE -- '-> xdg_toplevel@[0-9]*\.set_(maximized|fullscreen)\(' "$CLOCK_ERR" ||
    fail "the clock asked to be maximised or made fullscreen"
  if grep -q '"zxdg_decoration_manager_v1"' "$CLOCK_ERR"; then
    grep -q -- '-> zxdg_toplevel_decoration_v1@[0-9]*\.set_mode(2)' "$CLOCK_ERR" ||
      fail "server-side decoration offered but not asked for"
  else
    grep -q -- '-> wl_subcompositor@[0-9]*\.get_subsurface(' "$CLOCK_ERR" ||
      fail "no decoration of its own where the compositor draws none"
  fi

  # The close button is the rightmost of the title bar above the content; Weston's X window
  # sits at the top-left corner of the Xvfb. The pointer then leaves for a corner.
  xdotool mousemove $((x + 780 - 16)) $((y - 12)) sleep 0.2 click 1 sleep 0.2 mousemove 1020 396
  wait_clock 10
  [[ $CLOCK_CODE == 0 ]] || fail "closing ended with $CLOCK_CODE: $(own_lines)"
  [[ -z $(own_lines) ]] || fail "unexpected output: $(own_lines)"
}

case_hour_change() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400 --scale=2
  # Three seconds before the hour: a screenshot of a doubled output and the search in it take
  # a while.
  start_clock_at 09:59:57
  expect_face 09:59:57 2 2 >/dev/null
  expect_face 10:00:00 2 2 >/dev/null
  kill "$CLOCK_PID"
  wait_clock 10
}

case_midnight() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  start_clock_at 23:59:57
  expect_face 23:59:57 2 1 >/dev/null
  expect_face 00:00:00 2 1 >/dev/null
  kill "$CLOCK_PID"
  wait_clock 10
}

case_compositor_killed() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  start_clock_at 12:00:00
  expect_face 12:00:00 3 1 >/dev/null
  local killed_at
  killed_at=$(date +%s%N)
  kill -KILL "$WESTON_PID"
  wait_clock 10
  echo "the clock ended $((($(date +%s%N) - killed_at) / 1000000)) ms after the compositor, code $CLOCK_CODE"
  [[ $CLOCK_CODE != 0 ]] || fail "exit code 0 after losing the compositor"
  [[ $(wc -l <"$CLOCK_ERR") == 1 ]] || fail "stderr: $(cat "$CLOCK_ERR")"
  grep -q "connection to the Wayland compositor \"$WAYLAND_DISPLAY\" lost" "$CLOCK_ERR" ||
    fail "stderr: $(cat "$CLOCK_ERR")"
}

case_no_compositor() {
  local err code runtime
  err=$(mktemp)
  runtime=$(mktemp -d)
  code=0
  env -u DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=zegar-nobody-here \
    "$zegar" 2>"$err" || code=$?
  echo "exit $code: $(cat "$err")"
  [[ $code != 0 ]] || fail "exit code 0 without a compositor or a display"
  [[ $(wc -l <"$err") == 1 ]] || fail "stderr: $(cat "$err")"
  grep -qF '"zegar-nobody-here"' "$err" || fail "the message does not name the compositor: $(cat "$err")"
  rm -rf "$err" "$runtime"
}

case_wayland_socket() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  CLOCK_RUNNER=("$probe" with-socket "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
  start_clock_at 08:15:30
  "$probe" face "$frm" 08:15:30 5 1 >/dev/null ||
    fail "no face on the compositor of the socket; the clock said: $(cat "$CLOCK_ERR")"
  kill "$CLOCK_PID"
  wait_clock 10
}

"case_$case_name"
echo "PASS: $case_name"
