#!/usr/bin/env bash
# End-to-end tests of the clock on Wayland: the real program under a Weston of its own, its
# face read off the compositor's output by wayland_probe, its requests from its own protocol
# log (WAYLAND_DEBUG=client). Usage: wayland_e2e.sh CASE ZEGAR PROBE WINDOW_DESCRIPTION [RELAY]
#   close_button       07:05:03 on a Weston on Xvfb: face, seconds advancing, title, app id,
#                      fixed size, no maximise or fullscreen; its close button, clicked with
#                      xdotool, ends the clock with 0 and nothing on stderr
#   hour_change        09:59:55 at output scale 2: every pixel doubled, across the hour
#   midnight           23:59:55: across midnight
#   compositor_killed  Weston dies: one line and a non-zero exit
#   gtk_frame          as close_button on a GNOME desktop with libdecor's GTK plugin, the one
#                      libdecor picks there: that plugin draws the frame (skipped where it is not
#                      installed, as on Debian 12)
#   no_compositor      WAYLAND_DISPLAY names nothing and there is no X display either: one line
#                      and a non-zero exit
#   wayland_socket     started as a launcher does, with a connected socket in WAYLAND_SOCKET and
#                      neither WAYLAND_DISPLAY nor DISPLAY: its face on that compositor
#   no_plugin          no decoration plugin where the compositor draws no frames (the plugin
#                      directory hidden in a mount namespace of its own; needs root): one line
#                      saying so, and the face all the same
#   kwin_fractional    10:00:00 on KWin (Debian's kwin_wayland, nested in an Xvfb, QPainter)
#                      at output scale 1.5: every buffer the window's surface shows is
#                      1170x224 (or the ground's one pixel beneath the cells) at buffer scale
#                      1, shown through a viewport of 780x149, and the Xvfb shows the face
#                      resampled at 3/2 (skipped where kwin_wayland is not installed)
#   kwin_fractional_5_4, kwin_fractional_7_4
#                      the same face at 1.25 and 1.75, where the cells' grid is of 5 and 7
#                      device pixels
#   waypipe_steady     12:00:00 through waypipe (lz4) to a headless Weston, a counting relay
#                      (RELAY, throttle_relay) between waypipe's halves: once every digit has
#                      shown, a tick costs at most 600 bytes both ways (each picture is sent
#                      once; a tick only attaches one) and the face reads right (skipped where
#                      waypipe is not installed)
# Faces are read as the output shows them and checked against the faked wall clock: each the
# time of a second from what must already have passed to the latest it can read now.
set -euo pipefail

case_name=$1
zegar=$2
probe=$3
frm=$4
relay=${5:-}
here=$(dirname "$0")

source "$here/clock_run.sh"

# What the clock wrote to stderr apart from its protocol log, and apart from what the toolkit of
# libdecor's GTK plugin writes on a compositor without a seat (a headless Weston; every desktop
# has one).
own_lines() {
  grep -v -e '^\[' -e '^$' -e "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed" \
    "$CLOCK_ERR" || true
}

# read_face SCALE [FROM [OTHER]]: waits for a whole face (other than HH:MM:SS OTHER) and checks it
# against the faked wall clock from second FROM (its start); prints the time, its second and
# the face's top-left corner in output pixels.
read_face() {
  local scale=$1 from=${2:-$CLOCK_FAKE_START} other=${3:-} shown x y second
  read -r shown x y <<<"$("$probe" time "$frm" "$scale" ${other:+"$other"})"
  [[ -n $y ]] || fail "the output shows no face${other:+ other than $other}"
  echo "face: $shown" >&2
  second=$(shown_second "$shown" "$from") || exit 1
  echo "$shown $second $x $y"
}

# Reads the first face, then follows it across second CARRY: the face of CARRY or of one of the
# two minutes after then shows the faked wall clock's time with every digit carried. The first
# face may already be past it when starting took long; it has then been checked as it is.
expect_carry() {
  local scale=$1 carry=$2 face start k shown
  face=$(read_face "$scale") || exit 1
  read -r _ face _ _ <<<"$face"
  if ((face >= carry)); then
    echo "the first face is already past $(local_time "$carry")" >&2
    return
  fi
  start=$(local_time "$carry")
  k=$("$probe" face "$frm" "$start" 120 "$scale") ||
    fail "the output does not show $start or a time up to 120 s later"
  shown=$(local_time $((carry + ${k%% *})))
  echo "face: $shown" >&2
  shown_second "$shown" "$carry" >/dev/null || exit 1
}

# Waits up to `limit` seconds for `count` lines of the clock's protocol log to match `pattern`.
wait_for_log_count() {
  local pattern=$1 count=$2 limit=$3 deadline=$((SECONDS + $3))
  until (($(grep -cE -- "$pattern" "$CLOCK_ERR" || true) >= count)); do
    ((SECONDS < deadline)) || fail "not $count lines of the protocol log match $pattern in $limit s"
    sleep 0.05
  done
}

# The arguments of the clock's last logged request NAME to an xdg_toplevel.
toplevel_request() {
  grep -- "-> xdg_toplevel[@#][0-9]*\.$1(" "$CLOCK_ERR" | tail -n 1 | sed 's/.*(\(.*\))$/\1/'
}

# The decoration plugin that must draw the frame (libdecor-NAME.so mapped by the clock), if any.
expected_plugin=

case_close_button() {
  source "$here/w_session.sh"
  start_weston x11 --width=1024 --height=400
  start_clock_at 07:05:03 WAYLAND_DEBUG=client
  local face shown second x y
  face=$(read_face 1)
  read -r shown second x y <<<"$face"
  read_face 1 $((second + 1)) "$shown" >/dev/null
  if [[ -n $expected_plugin ]]; then
    grep -q "/libdecor-$expected_plugin\.so$" "/proc/$CLOCK_PID/maps" ||
      fail "the frame is not drawn by libdecor's $expected_plugin plugin; mapped:" \
        "$(grep -o '[^/]*libdecor[^/]*$' "/proc/$CLOCK_PID/maps" | sort -u | tr '\n' ' ')"
  fi

  [[ $(toplevel_request set_title) == '"Zegar cyfrowy"' ]] || fail "title: $(toplevel_request set_title)"
  [[ $(toplevel_request set_app_id) == '"io.github.zegar.Zegar"' ]] ||
    fail "app id: $(toplevel_request set_app_id)"
  local min max w h
  min=$(toplevel_request set_min_size)
  max=$(toplevel_request set_max_size)
  [[ -n $min && $min == "$max" ]] || fail "min size '$min', max size '$max'"
  IFS=', ' read -r w h <<<"$min"
  ((w >= 780 && h >= 149)) || fail "min size $min is smaller than the content"
  ! grep -qE -- '-> xdg_toplevel[@#][0-9]*\.set_(maximized|fullscreen)\(' "$CLOCK_ERR" ||
    fail "the clock asked to be maximised or made fullscreen"
  if grep -q '"zxdg_decoration_manager_v1"' "$CLOCK_ERR"; then
    grep -q -- '-> zxdg_toplevel_decoration_v1[@#][0-9]*\.set_mode(2)' "$CLOCK_ERR" ||
      fail "server-side decoration offered but not asked for"
  else
    grep -q -- '-> wl_subcompositor[@#][0-9]*\.get_subsurface(' "$CLOCK_ERR" ||
      fail "no decoration of its own where the compositor draws none"
  fi

  # Where the close button is: the frame's geometry as the clock last told the compositor
  # (relative to its content, whose corner the probe found on the output) includes the title
  # bar above the content, and the button is the rightmost square of that bar. The output's
  # corner on the Xvfb is where xdotool finds Weston's window.
  local gx gy gw gh ox oy bar
  IFS=', ' read -r gx gy gw gh <<<"$(grep -- '-> xdg_surface[@#][0-9]*\.set_window_geometry(' \
    "$CLOCK_ERR" | tail -n 1 | sed 's/.*(\(.*\))$/\1/')"
  [[ -n $gh ]] || fail "the clock told the compositor no window geometry"
  bar=$((-gy))
  ((bar > 0 && gx <= 0 && gx + gw >= 780 && gh >= bar + 149)) ||
    fail "window geometry $gx $gy $gw $gh: no title bar above the 780 x 149 content"
  local output
  output=$(timeout 30 xdotool search --sync --limit 1 --class '^Weston Compositor$' \
    getwindowgeometry --shell) || fail "no window of Weston's on its Xvfb"
  ox=$(sed -n 's/^X=//p' <<<"$output")
  oy=$(sed -n 's/^Y=//p' <<<"$output")
  local click_x=$((ox + x + gx + gw - bar / 2)) click_y=$((oy + y + gy + bar / 2))
  echo "window geometry $gx $gy $gw $gh, content at $x $y, output at $ox $oy:" \
    "close button at $click_x $click_y"
  # The click once the clock has heard that the pointer is over it and has moved there, as a
  # hand moves it (the GTK plugin finds the button under the pointer from its motion, not from
  # where it entered). The pointer then leaves.
  local entered moved
  entered=$(grep -c -- 'wl_pointer[@#][0-9]*\.enter(' "$CLOCK_ERR" || true)
  xdotool mousemove $((click_x - 1)) "$click_y"
  wait_for_log_count 'wl_pointer[@#][0-9]*\.enter\(' $((entered + 1)) 30
  moved=$(grep -c -- 'wl_pointer[@#][0-9]*\.motion(' "$CLOCK_ERR" || true)
  xdotool mousemove "$click_x" "$click_y"
  wait_for_log_count 'wl_pointer[@#][0-9]*\.motion\(' $((moved + 1)) 30
  xdotool click 1 mousemove $((ox + 1020)) $((oy + 396))
  wait_clock 30
  [[ $CLOCK_CODE == 0 ]] || fail "closing ended with $CLOCK_CODE: $(own_lines)"
  [[ -z $(own_lines) ]] || fail "unexpected output: $(own_lines)"
}

case_gtk_frame() {
  local plugins
  plugins=$(pkg-config --variable=libdir libdecor-0)/libdecor/plugins-1
  if [[ ! -e $plugins/libdecor-gtk.so ]]; then
    echo "SKIP: libdecor's GTK plugin is not installed"
    exit 77
  fi
  export XDG_CURRENT_DESKTOP=GNOME
  expected_plugin=gtk
  case_close_button
}

case_hour_change() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400 --scale=2
  # Five seconds before the hour: a screenshot of a doubled output and the search in it take
  # a while.
  start_clock_at 09:59:55
  expect_carry 2 "$(second_of_day 10:00:00)"
  kill "$CLOCK_PID"
  wait_clock 30
}

case_midnight() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  start_clock_at 23:59:55
  expect_carry 1 "$(second_of_day 00:00:00)"
  kill "$CLOCK_PID"
  wait_clock 30
}

case_compositor_killed() {
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  start_clock_at 12:00:00
  read_face 1 >/dev/null
  local killed_at
  killed_at=$(date +%s%N)
  kill -KILL "$WESTON_PID"
  wait_clock 30
  echo "the clock ended $((($(date +%s%N) - killed_at) / 1000000)) ms after the compositor, code $CLOCK_CODE"
  [[ $CLOCK_CODE != 0 ]] || fail "exit code 0 after losing the compositor"
  [[ $(own_lines | wc -l) == 1 ]] || fail "stderr: $(cat "$CLOCK_ERR")"
  own_lines | grep -q "connection to the Wayland compositor \"$WAYLAND_DISPLAY\" lost" ||
    fail "stderr: $(cat "$CLOCK_ERR")"
}

# Each with the runtime directory as it is set (a fresh one, none, a relative path) and what the
# one line says besides naming the compositor.
case_no_compositor() {
  local err code runtime setting cause
  err=$(mktemp)
  runtime=$(mktemp -d)
  for setting in "XDG_RUNTIME_DIR=$runtime|, and DISPLAY is not set" \
    "-u XDG_RUNTIME_DIR|(XDG_RUNTIME_DIR, the directory of its socket, is not set)" \
    "XDG_RUNTIME_DIR=run/user|(XDG_RUNTIME_DIR, the directory of its socket, is not an absolute path)"; do
    cause=${setting#*|}
    code=0
    # shellcheck disable=SC2086 # the setting is an option or an assignment, split on purpose
    env -u DISPLAY -u WAYLAND_SOCKET ${setting%%|*} WAYLAND_DISPLAY=zegar-nobody-here \
      "$zegar" 2>"$err" || code=$?
    echo "${setting%%|*}: exit $code: $(cat "$err")"
    [[ $code != 0 ]] || fail "exit code 0 without a compositor or a display"
    [[ $(wc -l <"$err") == 1 ]] || fail "stderr: $(cat "$err")"
    grep -qF '"zegar-nobody-here"' "$err" || fail "the message does not name the compositor: $(cat "$err")"
    grep -qF "$cause" "$err" || fail "the message does not say \"$cause\": $(cat "$err")"
  done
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

case_no_plugin() {
  if [[ $(id -u) != 0 ]]; then
    echo "SKIP: hiding the plugin directory needs root"
    exit 77
  fi
  source "$here/w_session.sh"
  start_weston headless --width=1024 --height=400
  local plugins
  plugins=$(pkg-config --variable=libdir libdecor-0)/libdecor/plugins-1
  [[ -d $plugins ]] || fail "no plugin directory at $plugins"
  CLOCK_RUNNER=(unshare --mount sh -c "mount -t tmpfs none '$plugins' && exec \"\$@\"" sh)
  start_clock_at 12:00:00
  read_face 1 >/dev/null
  kill "$CLOCK_PID"
  wait_clock 30
  [[ $(wc -l <"$CLOCK_ERR") == 1 ]] || fail "stderr: $(cat "$CLOCK_ERR")"
  grep -q "^zegar: no decoration plugin" "$CLOCK_ERR" || fail "stderr: $(cat "$CLOCK_ERR")"
  echo "$(cat "$CLOCK_ERR")"
}

# The sizes of the buffers attached to the window's surface, one WIDTHxHEIGHT a line, in order.
attached_buffers() {
  awk '
    match($0, /get_xdg_surface\(new id xdg_surface[@#][0-9]+, wl_surface[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#, ]+/); surface = f[6]
    }
    match($0, /create_buffer\(new id wl_buffer[@#][0-9]+, -?[0-9]+, [0-9]+, [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#,( ]+/); size[f[5]] = f[7] "x" f[8]
    }
    match($0, /create_u32_rgba_buffer\(new id wl_buffer[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#,( ]+/); size[f[5]] = "1x1"
    }
    surface != "" && match($0, "-> wl_surface[@#]" surface "\\.attach\\(wl_buffer[@#][0-9]+") {
      split(substr($0, RSTART, RLENGTH), f, /[@#]/); print size[f[3]]
    }' "$1"
}

case_waypipe_steady() {
  if ! command -v waypipe >/dev/null; then
    echo "SKIP: waypipe is not installed (package waypipe)"
    exit 77
  fi
  [[ -n $relay ]] || fail "no relay given"
  source "$here/w_session.sh"
  source "$here/waypipe_link.sh"
  start_weston headless --width=1024 --height=400
  trap 'stop_waypipe_link; stop_weston' EXIT
  start_waypipe_link lz4
  start_clock_at 12:00:00
  # Every digit of the seconds' cell has shown by 12:00:10; the tens' by a minute, which the
  # count leaves out as it leaves out the rest of the start.
  local face first last bytes_first bytes_last ticks per_tick
  "$probe" face "$frm" 12:00:11 60 1 >/dev/null ||
    fail "no face of 12:00:11 or up to a minute later; waypipe: $(cat "$WAYPIPE_DIR/client.log")"
  face=$(read_face 1) || exit 1
  read -r _ first _ _ <<<"$face"
  bytes_first=$(waypipe_bytes)
  sleep 20
  face=$(read_face 1 "$first") || exit 1
  read -r _ last _ _ <<<"$face"
  bytes_last=$(waypipe_bytes)
  ticks=$((last - first))
  ((ticks > 0)) || fail "no tick between $first and $last"
  per_tick=$(((bytes_last - bytes_first) / ticks))
  echo "through waypipe (lz4): $((bytes_last - bytes_first)) bytes in $ticks ticks,"     "$per_tick a tick; $bytes_first before" >&2
  ((per_tick <= 600)) || fail "a tick costs $per_tick bytes through waypipe"
  kill "$CLOCK_PID"
  wait_clock 30
}

# KWin 6's settings for its one output (identified by no EDID, as a nested output has none).
source "$here/kwin_session.sh"

case_kwin_fractional() {
  local started=0
  start_kwin 1.5 || started=$?
  if ((started == 77)); then
    echo "SKIP: kwin_wayland is not installed (package kwin-wayland)"
    exit 77
  fi
  ((started == 0)) || fail "KWin did not start"
  start_clock_at 10:00:00 WAYLAND_DEBUG=client
  local found="" why=""
  deadline=$((SECONDS + 30))
  until found=$("$probe" fitted "$frm" 10:00:00 35 3/2 x11: 2>&1); do
    why=$found
    ((SECONDS < deadline)) || fail "no face at scale 3/2 on the Xvfb: $why"
    sleep 0.2
  done
  echo "face: 10:00:00 + k s, k x y width height most mean: $found" >&2
  kill "$CLOCK_PID"
  wait_clock 30

  grep -qE -- '-> wp_fractional_scale_manager_v1[@#][0-9]+\.get_fractional_scale\(' "$CLOCK_ERR" ||
    fail "no fractional scale asked for"
  grep -qE 'wp_fractional_scale_v1[@#][0-9]+\.preferred_scale\(180\)' "$CLOCK_ERR" ||
    fail "KWin did not say the scale 1.5"
  local sizes destinations
  sizes=$(attached_buffers "$CLOCK_ERR" | sort | uniq -c | awk '{print $2 " (" $1 ")"}' | tr '\n' ' ')
  # Beneath the cells the window's surface shows its buffer of the face, or the one pixel of
  # the ground where the cells show all of the face.
  [[ -n $sizes && -z $(echo "$sizes" | tr ' ' '\n' | grep -vE '^(1170x224|1x1|\([0-9]+\)|)$') ]] ||
    fail "buffers attached: $sizes; every one should be 1170x224 or the ground's pixel"
  # The window's surface is the last one made an xdg surface (KWin 6 without a decoration plugin
  # asks for a client frame, and the window starts again as libdecor's, whose frame has
  # surfaces of its own).
  local surface
  surface=$(grep -oE 'get_xdg_surface\(new id xdg_surface[@#][0-9]+, wl_surface[@#][0-9]+' \
    "$CLOCK_ERR" | tail -n 1 | sed 's/.*, //')
  ! grep -qE -- "-> $surface\.set_buffer_scale\(([02-9]|[1-9][0-9])" "$CLOCK_ERR" ||
    fail "a buffer scale other than 1: $(grep -E -- "-> $surface\.set_buffer_scale" "$CLOCK_ERR")"
  local viewport
  viewport=$(grep -oE "get_viewport\(new id wp_viewport[@#][0-9]+, $surface\)" "$CLOCK_ERR" |
    tail -n 1 | sed -E 's/.*new id ([^,]*),.*/\1/')
  [[ -n $viewport ]] || fail "no viewport for the window's surface $surface"
  destinations=$(grep -oE -- "-> $viewport\.set_destination\([0-9, -]+\)" "$CLOCK_ERR" |
    sed 's/.*(//; s/)//' | sort -u | tr '\n' ';')
  [[ $destinations == "780, 149;" ]] || fail "viewport destinations: $destinations"
  echo "buffers: $sizes; viewport: $destinations" >&2
}

# The face at SCALE on KWin, read as FRACTION.
kwin_face() {
  local scale=$1 fraction=$2 started=0
  start_kwin "$scale" || started=$?
  if ((started == 77)); then
    echo "SKIP: kwin_wayland is not installed (package kwin-wayland)"
    exit 77
  fi
  ((started == 0)) || fail "KWin did not start"
  start_clock_at 10:00:00
  local found="" why=""
  deadline=$((SECONDS + 30))
  until found=$("$probe" fitted "$frm" 10:00:00 35 "$fraction" x11: 2>&1); do
    why=$found
    ((SECONDS < deadline)) || fail "no face at scale $fraction on the Xvfb: $why"
    sleep 0.2
  done
  echo "face: 10:00:00 + k s, k x y width height most mean: $found" >&2
}
case_kwin_fractional_5_4() { kwin_face 1.25 5/4; }
# KWin 6 centres the window on an output of 1200 x 600 logical pixels at x = 210, which at 1.75
# lies between device pixels (367.5), and then draws the whole window resampled, whatever the
# client does (a client cannot place itself on Wayland). An output whose centre puts the window
# on the device grid (212 x 1.75 = 371 across, 244 x 1.75 = 427 down) shows the
# client's own pixels, which is what the case checks.
case_kwin_fractional_7_4() { KWIN_WIDTH=1204 KWIN_HEIGHT=601 kwin_face 1.75 7/4; }

"case_$case_name"
echo "PASS: $case_name"
