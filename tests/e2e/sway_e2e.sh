#!/usr/bin/env bash
# End-to-end tests of the clock on wlroots compositors: the real program under a headless sway
# or cage of its own, its face read off grim's screenshots by wayland_probe, its requests from
# its own protocol log (WAYLAND_DEBUG=client).
# Usage: sway_e2e.sh CASE ZEGAR PROBE WINDOW_DESCRIPTION
#   sway_scale_change   10:00:00 on sway: the face at scale 1, then after a live change of the
#                       output to scale 2 a later face with every pixel doubled; every buffer
#                       scale committed with a buffer of that scale (or, where sway says
#                       fractional scales, every buffer of the scale said last)
#   sway_decoration     the frame is the compositor's (xdg-decoration mode 2) and no
#                       decoration plugin is loaded
#   sway_fullscreen     made fullscreen, a size the window must obey: the face centred (halves
#                       toward zero) on black over the whole output
#   sway_tiled          two clocks tiled side by side on a sway of 1200x400, each 600 wide:
#                       each shows its whole face shrunk to 600/780, centred (halves toward
#                       zero) in its tile, every cell within 2 per channel of the whole face
#                       resampled at once; the window answers the tiled configure with a
#                       buffer of the tile's size
#   cage_maximised      cage configures the window maximised to its whole output: the clock
#                       answers with a buffer of that size (cage 0.1.4 draws such a window
#                       shifted by its own reckoning, so the pixels are checked on sway)
#   cage_client_frame   cage without -d offers xdg-decoration but answers client-side: the clock
#                       starts its window again with libdecor's frame (its parts are subsurfaces)
set -euo pipefail

case_name=$1
zegar=$2
probe=$3
frm=$4
here=$(dirname "$0")

source "$here/clock_run.sh"
source "$here/sway_session.sh"

readonly app_id=io.github.zegar.Zegar

# HH:MM:SS + N s, as HH:MM:SS.
later() {
  local h m s t
  IFS=: read -r h m s <<<"$1"
  t=$((10#$h * 3600 + 10#$m * 60 + 10#$s + $2))
  printf '%02d:%02d:%02d' $((t / 3600 % 24)) $((t / 60 % 60)) $((t % 60))
}

# shown_face HH:MM:SS SCALE [CHECK]: waits (at most 30 s, and the faces allow for that) until
# a screenshot shows HH:MM:SS + k s with every pixel SCALE x SCALE and CHECK, given the probe's
# "k x y width height not_black", accepts it (printing why not otherwise); prints those fields.
shown_face() {
  local time=$1 scale=$2 check=${3:-} shot=$SESSION_DIR/shot.png found why="no screenshot"
  local end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    if screenshot "$shot" 2>/dev/null; then
      if found=$("$probe" face-in "$frm" "$time" 35 "$scale" "$shot" 2>&1); then
        if [[ -z $check ]] || why=$("$check" $found); then
          echo "face: $time + ${found%% *} s at scale $scale: $found" >&2
          echo "$found"
          return 0
        fi
      else
        why=$found
      fi
    fi
    sleep 0.1
  done
  fail "$time + 0..35 s at scale $scale: $why"
}

# Every buffer scale committed on the window's surface comes with a buffer of that scale:
# a commit that sets a scale N also attaches a buffer, and every commit holding a buffer holds
# one of WIDTH*N x HEIGHT*N. Where the compositor says fractional scales (sway 1.9 on), the
# buffer scale stays 1 and every buffer committed after a preferred scale P (in 120ths) is
# round(WIDTH*P/120) x round(HEIGHT*P/120), halves up; before any, WIDTH x HEIGHT. One pixel
# of the ground at buffer scale 1 is stretched to WIDTH x HEIGHT by the surface's viewport.
# Buffer sizes come from the create_buffer requests (ids are reused: the latest creation before
# the attach counts).
check_scale_with_buffer() {
  local width=$1 height=$2 line number=0 surface="" problems=()
  local scale=1 set_scale="" attached=false buffer="" pending="" preferred=""
  local -A widths heights
  local re_surface='-> xdg_wm_base[@#][0-9]+\.get_xdg_surface\(new id xdg_surface[@#][0-9]+, (wl_surface[@#][0-9]+)\)'
  local re_buffer='-> wl_shm_pool[@#][0-9]+\.create_buffer\(new id wl_buffer[@#]([0-9]+), -?[0-9]+, ([0-9]+), ([0-9]+),'
  local re_preferred='wp_fractional_scale_v1[@#][0-9]+\.preferred_scale\(([0-9]+)\)'
  local re_pixel='-> wp_single_pixel_buffer_manager_v1[@#][0-9]+\.create_u32_rgba_buffer\(new id wl_buffer[@#]([0-9]+),'
  while IFS= read -r line; do
    number=$((number + 1))
    if [[ $line =~ $re_surface ]]; then
      surface=${BASH_REMATCH[1]}
    elif [[ $line =~ $re_buffer ]]; then
      widths[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      heights[${BASH_REMATCH[1]}]=${BASH_REMATCH[3]}
    elif [[ $line =~ $re_pixel ]]; then
      widths[${BASH_REMATCH[1]}]=1
      heights[${BASH_REMATCH[1]}]=1
    elif [[ $line =~ $re_preferred && $line != *"->"* ]]; then
      preferred=${BASH_REMATCH[1]}
    elif [[ -n $surface && $line == *"-> $surface."* ]]; then
      if [[ $line =~ \.set_buffer_scale\(([0-9]+)\) ]]; then
        set_scale=${BASH_REMATCH[1]}
      elif [[ $line =~ \.attach\(wl_buffer[@#]([0-9]+), ]]; then
        pending=${widths[${BASH_REMATCH[1]}]:-?}x${heights[${BASH_REMATCH[1]}]:-?}
        attached=true
      elif [[ $line =~ \.attach\(nil, ]]; then
        pending=""
        attached=true
      elif [[ $line == *".commit()"* ]]; then
        [[ -z $set_scale ]] || scale=$set_scale
        ! $attached || buffer=$pending
        local want="$((width * scale))x$((height * scale))"
        if [[ -n $preferred ]]; then
          want="$(((2 * width * preferred + 120) / 240))x$(((2 * height * preferred + 120) / 240))"
        fi
        if [[ -n $set_scale ]] && ! $attached; then
          problems+=("line $number: scale $set_scale committed without a buffer")
        elif [[ $buffer == 1x1 && $scale == 1 ]]; then
          grep -qE -- "-> wp_viewport[@#][0-9]+\.set_destination\($width, $height\)" "$CLOCK_ERR" ||
            problems+=("line $number: one pixel committed, and no viewport of ${width}x${height}")
        elif [[ -n $buffer && $buffer != "$want" ]]; then
          problems+=("line $number: scale ${preferred:+$preferred/120 }${preferred:-$scale} committed with a buffer of $buffer")
        fi
        set_scale=""
        attached=false
      fi
    fi
  done <"$CLOCK_ERR"
  [[ -n $surface ]] || fail "no xdg_surface in the protocol log"
  if [[ -n $preferred ]] && grep -qE -- "-> $surface\.set_buffer_scale\(([02-9]|[1-9][0-9])" "$CLOCK_ERR"; then
    problems+=("a buffer scale other than 1 where the compositor says fractional scales")
  fi
  if [[ ${#problems[@]} -gt 0 ]]; then
    printf '%s\n' "${problems[@]}" >&2
    fail "buffer scale apart from its buffer, as above (the log: $CLOCK_ERR)"
  fi
}

# The clock at 10:00:00 on a sway of SIZE (1800x400: wide enough for the face at scale 2),
# logging.
clock_on_sway() {
  new_session
  start_sway "${1:-1800x400}"
  zegar=$(session_copy "$zegar")
  CLOCK_RUNNER=("${AS_USER[@]}")
  start_clock_at 10:00:00 WAYLAND_DEBUG=client
}

case_sway_scale_change() {
  clock_on_sway
  local found
  found=$(shown_face 10:00:00 1)
  sway_msg output HEADLESS-1 scale 2
  # The floating window keeps its place in the layout, now partly beyond the halved output.
  sway_msg "[app_id=\"$app_id\"] move position center"
  shown_face "$(later 10:00:00 $((${found%% *} + 1)))" 2 >/dev/null
  check_scale_with_buffer 780 149
  rm -f "$CLOCK_ERR"
}

case_sway_decoration() {
  clock_on_sway
  shown_face 10:00:00 1 >/dev/null
  local problems=() mode plugins
  grep -q -- '-> zxdg_toplevel_decoration_v1[@#][0-9]*\.set_mode(2)' "$CLOCK_ERR" ||
    problems+=("server-side decoration not asked for")
  mode=$(grep -o 'zxdg_toplevel_decoration_v1[@#][0-9]*\.configure([0-9]*)' "$CLOCK_ERR" | tail -n 1)
  [[ $mode == *".configure(2)" ]] || problems+=("decoration configured: '$mode'")
  plugins=$(grep -E '/libdecor/|libdecor-[a-z]+\.so' "/proc/$CLOCK_PID/maps" |
    awk '{print $6}' | sort -u | tr '\n' ' ') || true
  [[ -z $plugins ]] || problems+=("a decoration plugin is loaded: $plugins")
  if [[ ${#problems[@]} -gt 0 ]]; then fail "$(printf '%s; ' "${problems[@]}")"; fi
  rm -f "$CLOCK_ERR"
}

# centred K X Y WIDTH HEIGHT NOT_BLACK: the face in the middle of the output, all else black.
centred() {
  local want_x=$((($4 - 780) / 2)) want_y=$((($5 - 149) / 2))
  if ((($2 != want_x || $3 != want_y))); then
    echo "the face is at $2,$3 of $4x$5, not at $want_x,$want_y"
    return 1
  fi
  if (($6 != 0)); then
    echo "$6 pixels outside the face are not black"
    return 1
  fi
}

# The size the window's own surface shows last in the protocol log FILE, as WIDTHxHEIGHT: the
# buffer attached to it last, or where that is one pixel of the ground stretched through the
# viewport, the viewport's size (cells' buffers on subsurfaces do not count).
last_buffer() {
  awk '
    match($0, /get_xdg_surface\(new id xdg_surface[@#][0-9]+, wl_surface[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#,( ]+/); surface = f[7]
    }
    match($0, /create_buffer\(new id wl_buffer[@#][0-9]+, -?[0-9]+, [0-9]+, [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#,( ]+/); size[f[5]] = f[7] "x" f[8]
    }
    match($0, /create_u32_rgba_buffer\(new id wl_buffer[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#]/); size[f[2]] = "1x1"
    }
    match($0, /get_viewport\(new id wp_viewport[@#][0-9]+, wl_surface[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#,( ]+/); viewport_of[f[7]] = f[5]
    }
    match($0, /-> wp_viewport[@#][0-9]+\.set_destination\([0-9]+, [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#.(, ]+/); destination[f[3]] = f[5] "x" f[6]
    }
    match($0, /-> wl_surface[@#][0-9]+\.attach\(wl_buffer[@#][0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[@#.(]+/)
      if (f[2] == surface) last = size[f[5]]
    }
    END {
      stretched = destination[viewport_of[surface]]
      print (last == "1x1" && stretched != "" ? stretched : last)
    }' "$1"
}

# Sway centres a smaller window on black too, so the window's own buffer must fill the output.
case_sway_fullscreen() {
  clock_on_sway
  shown_face 10:00:00 1 >/dev/null
  sway_msg "[app_id=\"$app_id\"] fullscreen enable"
  shown_face 10:00:00 1 centred >/dev/null
  local buffer
  buffer=$(last_buffer "$CLOCK_ERR")
  [[ $buffer == 1800x400 ]] || fail "fullscreen on 1800x400, the window shows a buffer of $buffer"
  rm -f "$CLOCK_ERR"
}

# Whether the protocol log FILE holds a configure of WIDTH x HEIGHT and the buffer attached last
# is of that size.
shows_size() {
  grep -qE "xdg_toplevel[@#][0-9]+\.configure\($2, $3, array\[" "$1" && [[ $(last_buffer "$1") == "$2x$3" ]]
}

case_sway_tiled() {
  clock_on_sway 1200x400
  OTHER_CLOCK_PID=$CLOCK_PID
  local other_log=$CLOCK_ERR
  trap 'kill "$OTHER_CLOCK_PID" 2>/dev/null || true; stop_session' EXIT
  start_clock_at 10:00:00 WAYLAND_DEBUG=client
  local end=$((SECONDS + 30))
  until [[ -n $(last_buffer "$other_log") && -n $(last_buffer "$CLOCK_ERR") ]]; do
    ((SECONDS < end)) || fail "the two clocks do not both show a window"
    sleep 0.1
  done
  # Each asks for its own fixed size, so sway floats it until told otherwise; tiled, they share
  # the output side by side.
  sway_msg "[app_id=\"$app_id\"] floating disable"
  end=$((SECONDS + 30))
  until shows_size "$other_log" 600 400 && shows_size "$CLOCK_ERR" 600 400; do
    ((SECONDS < end)) || fail "not both tiled at 600x400: buffers $(last_buffer "$other_log")" \
      "and $(last_buffer "$CLOCK_ERR")"
    sleep 0.1
  done
  local shot=$SESSION_DIR/shot.png x found why
  for x in 0 600; do
    end=$((SECONDS + 30))
    until screenshot "$shot" 2>/dev/null &&
      found=$("$probe" fitted "$frm" 10:00:00 35 600/780 "$shot" "$x" 0 600 400 2>&1); do
      why=$found
      ((SECONDS < end)) || fail "the tile at $x,0 600x400 shows no whole face at 600/780: $why"
      sleep 0.1
    done
    echo "tile at $x,0: k x y width height most mean: $found" >&2
    local fx fy fw fh
    read -r _ fx fy fw fh _ <<<"$found"
    ((fx == x + (600 - fw) / 2 && fy == (400 - fh) / 2)) ||
      fail "the face in the tile at $x,0 is at $fx,$fy, not centred"
  done
  rm -f "$CLOCK_ERR" "$other_log"
}

case_cage_maximised() {
  new_session
  zegar=$(session_copy "$zegar")
  start_cage env LD_PRELOAD="$(faketime_lib)" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC \
    FAKETIME="@2026-12-15 10:00:00" WAYLAND_DEBUG=client "$zegar"
  local log=$SESSION_DIR/cage.log configured="" buffer="" end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    configured=$(grep -oE 'xdg_toplevel[@#][0-9]+\.configure\([1-9][0-9]*, [1-9][0-9]*' "$log" |
      tail -n 1 | sed -E 's/.*\(([0-9]+), ([0-9]+)/\1x\2/') || true
    buffer=$(last_buffer "$log")
    [[ -n $configured && $buffer == "$configured" ]] && break
    sleep 0.1
  done
  [[ -n $configured ]] || fail "cage never configured the window to a size"
  [[ $buffer == "$configured" ]] ||
    fail "configured maximised to $configured, the window still shows a buffer of $buffer"
  echo "configured $configured, buffer $buffer" >&2
}

case_cage_client_frame() {
  new_session
  zegar=$(session_copy "$zegar")
  start_compositor "$SESSION_DIR/cage.log" cage -- env WAYLAND_DEBUG=client "$zegar"
  local log=$SESSION_DIR/cage.log end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    grep -qE 'wl_subcompositor[@#][0-9]+\.get_subsurface' "$log" && break
    sleep 0.1
  done
  grep -qE 'zxdg_toplevel_decoration_v1[@#][0-9]+\.configure\(1\)' "$log" ||
    fail "cage did not answer client-side"
  grep -qE 'wl_subcompositor[@#][0-9]+\.get_subsurface' "$log" ||
    fail "the window has no frame of libdecor's after the client-side answer"
  ! grep -q '^zegar: ' "$log" || fail "the clock said: $(grep '^zegar: ' "$log")"
  echo "client-side answered; libdecor's frame made" >&2
}

"case_$case_name"
echo "PASS: $case_name"
