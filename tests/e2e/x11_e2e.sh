#!/usr/bin/env bash
# End-to-end tests of the clock on X11: the real program under Xvfb and openbox, looked at
# through x11_probe. Usage: x11_e2e.sh CASE ZEGAR PROBE WINDOW_DESCRIPTION [ALLOC_FAILER]
#   leading_zeros  07:05:03: face, client size, frame position, size hints, title, icon,
#                  closing through the window manager ends with 0
#   hour_change    09:59:55: face before and after the hour changes; minimised and restored
#                  at the same place with the time gone on; a stopped process catches up
#   no_display     no DISPLAY, a display nobody serves, or a server refusing our authorisation
#                  (a wrong cookie, none): non-zero exit and one line, with the server's reason;
#                  a DISPLAY or WAYLAND_DISPLAY of 5 KB cut short in it
#   server_killed  the X server dies: the clock ends with a non-zero code
#   out_of_memory  large allocations fail (ALLOC_FAILER preloaded): non-zero exit and one line
#   window_refused  the server refuses the window, then its graphics context (PRELOAD, given as
#                  ALLOC_FAILER's argument, preloaded): non-zero exit and one line naming it
#   primary_monitor  two monitors side by side: centred on the primary one, left or right
#   depth_16, depth_30  the face on screens of those depths, each pixel the reference converted
#   depth_8        a screen with no visual of a depth the clock draws on: refused with one line
#                  naming that
#   window_destroyed  another client destroys the window, with and without a window manager:
#                  non-zero exit and one line
#   summer_time_ends  TZ=Europe/Warsaw, 03:00 summer time becoming 02:00: the face follows
# Faces are read as the window shows them and checked against the faked wall clock: each the
# time of a second from what must already have passed to the latest it can read now.
#   clock_stepped  the wall clock set 3 h 30 min on, then 10 min back, while the clock runs
#   zone_file_replaced  TZ=":FILE", FILE holding UTC; while the clock runs, a few seconds into a
#                  minute, Tokyo's renamed over it, New York's written into it, then it is
#                  deleted: each time the face shows the new zone's time from the next tick on
#   localtime_replaced  no TZ, /etc/localtime our file in a mount namespace of the clock's own
#                  (as root): written over in place, then another file mounted in its place;
#                  followed likewise
#   desktop_scale  the scale the desktop asks for (Xft.dpi 192 and 144, GDK_SCALE, xsettingsd's
#                  window scaling factor): the client's size, hints and centring, and the face
#                  at that scale (a whole scale exactly repeated, another resampled)
#   slow_link      through a link of 100 kbit/s (RELAY, given as ALLOC_FAILER's argument): once
#                  the face shows, every face read for 20 s is the time of the last few seconds,
#                  and the window has an icon by then
#   slow_link_budget  the same link: the face shows within 30 s, and the server has received at
#                  most 50 KB from the clock when it does
#   slow_link_buffered  through a link of 56 kbit/s that reads ahead up to 64 KB, as a TCP hop
#                  does: a right face within 20 s of the start, and every face read after it for
#                  20 s within 1 s of now
#   slow_link_scaled  through a link of 100 kbit/s that reads ahead, with Xft.dpi 144 (1.5x, whose
#                  pictures are resampled and built on the server as they are first shown): a
#                  right face within 20 s of the start, never the face of the start arriving
#                  late, and every face read after it for 20 s within 1 s of now
#   slow_link_ssh  as slow_link_buffered, through a real ssh -X to an sshd of the test's own, the link between
#                  ssh and sshd
#   scale_change   while the clock runs: Xft.dpi merged, a settings manager started and ended;
#                  the window follows each, centred, with the face at the new scale
set -euo pipefail

case_name=$1
zegar=$2
probe=$3
frm=$4
alloc_failer=${5:-}
here=$(dirname "$0")
# The clock takes Wayland when WAYLAND_DISPLAY names a compositor it can reach; this one names
# none, so every case here also shows that the program falls back to X11.
export WAYLAND_DISPLAY=zegar-no-compositor-$$

source "$here/clock_run.sh"

# read_face WINDOW [FROM [OTHER]]: waits for a whole face (other than HH:MM:SS OTHER) and checks
# it against the faked wall clock from second FROM (its start); prints the time and its second.
read_face() {
  local window=$1 from=${2:-$CLOCK_FAKE_START} other=${3:-} shown second
  shown=$("$probe" time "$window" "$frm" ${other:+"$other"}) ||
    fail "the window shows no face${other:+ other than $other}"
  echo "face: $shown" >&2
  second=$(shown_second "$shown" "$from") || exit 1
  echo "$shown $second"
}

# face_from WINDOW FROM: waits for the face of second FROM or of one of the two minutes after,
# checked likewise; prints the time and its second.
face_from() {
  local window=$1 from=$2 start k shown second
  start=$(local_time "$from")
  k=$("$probe" face "$window" "$frm" "$start" 120) ||
    fail "the window does not show $start or a time up to 120 s later"
  shown=$(local_time $((from + k)))
  echo "face: $shown" >&2
  second=$(shown_second "$shown" "$from") || exit 1
  echo "$shown $second"
}

# Reads the first face, then follows it across second CARRY: the face of CARRY or later then
# shows the faked wall clock's time with every digit carried. The first face may already be past
# it when starting took long; it has then been checked as it is.
expect_carry() {
  local window=$1 carry=$2 face
  face=$(read_face "$window") || exit 1
  if ((${face#* } >= carry)); then
    echo "the first face is already past $(local_time "$carry")" >&2
  else
    face_from "$window" "$carry" >/dev/null || exit 1
  fi
}

field() { awk -v key="$1" '$1 == key { print $2, $3 }'; }

case_leading_zeros() {
  source "$here/x_session.sh"
  start_x_session 1280x1024
  start_clock_at 07:05:03
  local window face
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  # The face read has the leading zeros (of the hour and minute at least, as it was not read
  # five minutes late), and the next one is a later second.
  face=$(read_face "$window")
  read_face "$window" $((${face#* } + 1)) "${face% *}" >/dev/null

  local geometry screen_w screen_h
  geometry=$("$probe" geometry "$window")
  [[ $(field client <<<"$geometry") == "780 149" ]] || fail "client size: $geometry"
  read -r screen_w screen_h <<<"$(field screen <<<"$geometry")"
  local want="$(((screen_w - 780) / 2)) $(((screen_h - 149) / 2))"
  [[ $(field frame <<<"$geometry") == "$want" ]] || fail "frame corner not at $want: $geometry"

  local hints
  hints=$("$probe" hints "$window")
  [[ $hints == $'min 780 149\nmax 780 149' ]] || fail "size hints: $hints"
  local title
  title=$("$probe" title "$window")
  [[ $title == $'WM_NAME=Zegar cyfrowy\n_NET_WM_NAME=Zegar cyfrowy' ]] || fail "title: $title"
  # The icon follows the face; until it lands openbox shows a 48x48 one of its own. Every size,
  # the smallest first: a local server takes them all at once.
  local icon i all="16x16 32x32 48x48 64x64 128x128 256x256"
  for ((i = 0; i < 200; i++)); do
    icon=$("$probe" icon "$window")
    [[ $icon == "$all" ]] && break
    sleep 0.05
  done
  [[ $icon == "$all" ]] || fail "icon sizes: $icon"
  # The tick timer counts time spent suspended (CLOCK_BOOTTIME is clock 7).
  grep -qx "clockid: 7" /proc/"$CLOCK_PID"/fdinfo/* 2>/dev/null ||
    fail "no timer on CLOCK_BOOTTIME among the clock's descriptors"

  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 ]] ||
    fail "closing through the window manager ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
  [[ ! -s $CLOCK_ERR ]] || fail "unexpected output: $(cat "$CLOCK_ERR")"
}

case_hour_change() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  start_clock_at 09:59:55
  local window face shown second
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  expect_carry "$window" "$(second_of_day 10:00:00)"

  # Minimised for three seconds, the count goes on; restored, the window is where it was.
  local before
  before=$("$probe" geometry "$window" | field frame)
  face=$(read_face "$window")
  "$probe" minimize "$window"
  "$probe" state "$window" iconic 30 || fail "the window was not minimised"
  sleep 3
  "$probe" restore "$window"
  "$probe" state "$window" normal 30 || fail "the window was not restored"
  face_from "$window" $((${face#* } + 3)) >/dev/null
  [[ $("$probe" geometry "$window" | field frame) == "$before" ]] ||
    fail "restored elsewhere than $before"

  # Held up for eight seconds, the clock shows the time at once when it goes on: the first face
  # that differs from the one it stopped at is eight seconds on or more. A clock that only
  # counted on would show the next second first.
  kill -STOP "$CLOCK_PID"
  face=$(read_face "$window")
  read -r shown second <<<"$face"
  sleep 8
  kill -CONT "$CLOCK_PID"
  read_face "$window" $((second + 8)) "$shown" >/dev/null

  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 ]] || fail "closing ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
}

# Runs the clock, which must fail at once with one line on stderr; LABEL names the run.
#   fails_with_one_line LABEL COMMAND...   sets FAILED_WITH to that line
fails_with_one_line() {
  local label=$1 err code=0 lines
  shift
  err=$(mktemp)
  timeout 20 "$@" 2>"$err" || code=$?
  lines=$(wc -l <"$err")
  [[ $code != 0 && $code != 124 ]] || fail "$label: exit code $code"
  [[ $lines == 1 ]] || fail "$label: $lines lines on stderr: $(cat "$err")"
  FAILED_WITH=$(cat "$err")
  echo "$label: exit $code: $FAILED_WITH"
  rm -f "$err"
}

# An authority file of one random MIT-MAGIC-COOKIE-1 for every display (family Wild, no
# address, no display number), written as Xau stores it.
write_cookie() {
  {
    printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'
    head -c 16 /dev/urandom
  } >"$1"
}

case_no_display() {
  # An unset DISPLAY, and a display that no server answers.
  fails_with_one_line "DISPLAY unset" env -u DISPLAY "$zegar"
  fails_with_one_line "DISPLAY=:4095" env DISPLAY=:4095 "$zegar"
  grep -qF '":4095"' <<<"$FAILED_WITH" || fail "the message does not name :4095: $FAILED_WITH"
  # Values of 5 KB are echoed cut short, the line kept readable.
  local long
  long=$(printf '9%.0s' {1..5000})
  fails_with_one_line "DISPLAY of 5 KB" env DISPLAY=":$long" "$zegar"
  [[ $FAILED_WITH == *"\":${long:0:63}...\""* && ${#FAILED_WITH} -lt 200 ]] ||
    fail "DISPLAY of 5 KB: not cut short: ${FAILED_WITH:0:300}"
  # With a runtime directory, where libwayland would make the socket's path and print it whole.
  fails_with_one_line "WAYLAND_DISPLAY of 5 KB" env -u DISPLAY XDG_RUNTIME_DIR=/tmp WAYLAND_DISPLAY="w$long" "$zegar"
  [[ $FAILED_WITH == *"\"w${long:0:63}...\""* && ${#FAILED_WITH} -lt 300 ]] ||
    fail "WAYLAND_DISPLAY of 5 KB: not cut short: ${FAILED_WITH:0:300}"

  # A server that takes only its own cookie: a wrong one, and none at all.
  source "$here/x_session.sh"
  local auth
  auth=$(mktemp -d)
  write_cookie "$auth/server"
  write_cookie "$auth/wrong"
  : >"$auth/none"
  X_SESSION_NO_WM=1 start_x_session 640x480 24 -auth "$auth/server"
  local file
  for file in wrong none; do
    fails_with_one_line "cookie $file" env XAUTHORITY="$auth/$file" "$zegar"
    [[ $FAILED_WITH == "zegar: the X server of display \"$DISPLAY\" refused the connection: "?* ]] ||
      fail "cookie $file: not the server's refusal: $FAILED_WITH"
  done
  [[ $FAILED_WITH == *"Authorization required"* ]] || fail "not the server's reason: $FAILED_WITH"
  rm -rf "$auth"
}

case_server_killed() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  start_clock_at 12:00:00
  "$probe" find "$CLOCK_PID" 30 >/dev/null || fail "no window appeared"
  local killed_at
  killed_at=$(date +%s%N)
  kill -KILL "$XVFB_PID"
  wait_clock 30
  echo "the clock ended $((($(date +%s%N) - killed_at) / 1000000)) ms after the server, code $CLOCK_CODE"
  [[ $CLOCK_CODE != 0 ]] || fail "exit code 0 after losing the server"
  [[ $(wc -l <"$CLOCK_ERR") == 1 ]] || fail "stderr: $(cat "$CLOCK_ERR")"
  grep -q "connection to the X server" "$CLOCK_ERR" || fail "stderr: $(cat "$CLOCK_ERR")"
}

case_out_of_memory() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  local err code=0
  err=$(mktemp)
  LD_PRELOAD=$alloc_failer timeout 20 "$zegar" 2>"$err" || code=$?
  echo "exit $code: $(cat "$err")"
  [[ $code != 0 && $code != 124 ]] || fail "exit code $code"
  [[ $(cat "$err") == "zegar: out of memory" ]] || fail "stderr: $(cat "$err")"
  rm -f "$err"
}

case_window_refused() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  local what want err code
  for what in "window:refused the window: " "gc:refused the window's graphics context: "; do
    want=${what#*:}
    err=$(mktemp)
    code=0
    ZEGAR_REFUSE=${what%%:*} LD_PRELOAD=$alloc_failer timeout 20 "$zegar" 2>"$err" || code=$?
    echo "${what%%:*} refused: exit $code: $(cat "$err")"
    [[ $code != 0 && $code != 124 ]] || fail "${what%%:*} refused: exit code $code"
    [[ $(wc -l <"$err") == 1 ]] || fail "${what%%:*} refused: stderr: $(cat "$err")"
    grep -qF "zegar: the X server of display \"$DISPLAY\" $want" "$err" ||
      fail "${what%%:*} refused: stderr: $(cat "$err")"
    rm -f "$err"
  done
}

case_primary_monitor() {
  source "$here/x_session.sh"
  start_x_session 3840x1080
  local layout want window left right
  # Left and right monitor as xrandr writes them (a '*' before the name makes it primary), and
  # where the frame goes.
  for layout in "*L 1920/508x1080/286+0+0 R 1920/508x1080/286+1920+0:570 465" \
    "L 1920/508x1080/286+0+0 *R 1920/508x1080/286+1920+0:2490 465" \
    "L 1280/338x1024/270+0+0 *R 2560/677x1080/286+1280+0:2170 465"; do
    want=${layout#*:}
    read -r -a monitors <<<"${layout%:*}"
    xrandr --setmonitor "${monitors[0]}" "${monitors[1]}" none &&
      xrandr --setmonitor "${monitors[2]}" "${monitors[3]}" none ||
      fail "cannot set the monitors ${layout%:*}"
    start_clock_at 12:00:00
    window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
    [[ $("$probe" geometry "$window" | field frame) == "$want" ]] ||
      fail "monitors ${layout%:*}: frame not at $want: $("$probe" geometry "$window")"
    echo "monitors ${layout%:*}: frame at $want"
    "$probe" close "$window"
    wait_clock 30
    xrandr --delmonitor "${monitors[0]#\*}" && xrandr --delmonitor "${monitors[2]#\*}"
  done
}

face_at_depth() {
  source "$here/x_session.sh"
  start_x_session 1024x768 "$1"
  start_clock_at 23:59:55
  local window
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared at depth $1"
  expect_carry "$window" "$(second_of_day 00:00:00)"
  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] || fail "ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
}
case_depth_16() { face_at_depth 16; }
case_depth_30() { face_at_depth 30; }

case_depth_8() {
  source "$here/x_session.sh"
  # Without Composite there is no 32-bit visual beside the 8-bit ones, TrueColor among them.
  start_x_session 1024x768 8 -extension Composite
  fails_with_one_line "depth 8" "$zegar"
  [[ $FAILED_WITH == "zegar: screen 0 of display \"$DISPLAY\" (depth 8) has no TrueColor visual of a depth the clock draws on (15, 16, 24, 30 or 32 bits)" ]] ||
    fail "stderr: $FAILED_WITH"
}

case_window_destroyed() {
  local wm window started
  for wm in 1 0; do
    (
      source "$here/x_session.sh"
      if [[ $wm == 0 ]]; then export X_SESSION_NO_WM=1; fi
      start_x_session 1024x768
      start_clock_at 12:00:00
      window=$(xdotool search --sync --onlyvisible --pid "$CLOCK_PID" --name "Zegar cyfrowy" |
        awk 'NR == 1') || fail "no window appeared"
      [[ -n $window ]] || fail "no window appeared"
      started=$(date +%s%N)
      xdotool windowclose "$window"
      wait_clock 30
      echo "window manager $wm: the clock ended $((($(date +%s%N) - started) / 1000000)) ms" \
        "after its window, code $CLOCK_CODE: $(cat "$CLOCK_ERR")"
      [[ $CLOCK_CODE != 0 ]] || fail "exit code 0 after the window was destroyed"
      [[ $(wc -l <"$CLOCK_ERR") == 1 ]] || fail "stderr: $(cat "$CLOCK_ERR")"
      grep -q "destroyed by another program" "$CLOCK_ERR" || fail "stderr: $(cat "$CLOCK_ERR")"
    )
  done
}

case_summer_time_ends() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  # 00:59:55 UTC is 02:59:55 summer time; at 01:00:00 UTC it is 02:00:00 winter time.
  start_clock_from "2026-10-25 00:59:55" Europe/Warsaw
  local window
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  expect_carry "$window" "$(date -u -d "2026-10-25 01:00:00" +%s)"
  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] || fail "ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
}

case_clock_stepped() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  # The faker reads its offset from this file again every second.
  local stamp offset window now
  stamp=$(mktemp)
  CLOCK_LAUNCHED_NS=$(date +%s%N)
  CLOCK_FAKE_START=$(date -u -d "2026-12-15 12:00:00" +%s)
  offset=$(offset_to "2026-12-15 12:00:00")
  echo "$offset" >"$stamp"
  start_clock_faked TZ=UTC FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_CACHE_DURATION=1
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  read_face "$window" >/dev/null
  # Each step is looked for from a second before the time the clock should now read, with
  # room for the faker and the tick to see it; the time before the step lies far outside.
  local step
  for step in 12600 -600; do
    offset=$((offset + step))
    now=$(date +%s)
    CLOCK_LAUNCHED_NS=${now}000000000
    CLOCK_FAKE_START=$((now + offset))
    ((offset < 0)) && echo "$offset" >"$stamp" || echo "+$offset" >"$stamp"
    face_from "$window" $((CLOCK_FAKE_START - 1)) >/dev/null
  done
  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] || fail "ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
  rm -f "$stamp"
}

# The first second from FROM to the latest the faked wall clock can read now whose time in ZONE
# is HH:MM:SS; nothing when there is none.
#   second_in ZONE HH:MM:SS FROM
second_in() {
  seq "$3" "$(fake_now_max)" | sed 's/^/@/' | TZ=$1 date -f - '+%T %s' |
    awk -v t="$2" '$1 == t { print $2; exit }'
}

# At a few seconds into a minute of the faked wall clock (at once if it is there now), at a
# random point of the real second: a clock that read the zone only as a minute began would
# show the old zone for most of a minute after a change made now.
wait_into_minute() {
  local now target
  now=$(fake_now_max)
  if ((now % 60 >= 4 && now % 60 <= 40)); then
    target=$now
  else
    target=$(((now + 56) / 60 * 60 + 4))
  fi
  sleep "$((target - now)).$(printf '%03d' $((RANDOM % 1000)))"
}

# zone_follows WINDOW ZONE COMMAND...: a few seconds into a minute, COMMAND changes the clock's
# zone to ZONE; then the faces are read until one shows ZONE's time. Each face of the zone
# before read meanwhile is of a second before the change's second + 2 (the change is seen by
# the next tick); prints the milliseconds from the change to the first face of ZONE read.
zone_follows() {
  local window=$1 zone=$2 before=$CLOCK_TZ changed_ns latest from shown second
  shift 2
  wait_into_minute
  "$@"
  changed_ns=$(date +%s%N)
  # The latest second the faked wall clock can have read at the change.
  latest=$((CLOCK_FAKE_START + (changed_ns - CLOCK_LAUNCHED_NS) / 1000000000 + 1))
  from=$((latest - 3))
  while (($(date +%s%N) - changed_ns < 30000000000)); do
    shown=$("$probe" time "$window" "$frm") || fail "the window shows no face"
    second=$(second_in "$zone" "$shown" "$from")
    if [[ -n $second ]]; then
      CLOCK_TZ=$zone
      echo "$zone: $shown shown $((($(date +%s%N) - changed_ns) / 1000000)) ms after the change" >&2
      echo $((($(date +%s%N) - changed_ns) / 1000000))
      return 0
    fi
    second=$(second_in "$before" "$shown" "$from")
    [[ -n $second ]] || fail "shows $shown, the time of neither $before nor $zone"
    ((second < latest + 2)) ||
      fail "shows $shown, $before's time, more than 2 s after the zone became $zone"
  done
  fail "30 s after the zone became $zone the window does not show its time"
}

# Ends the clock through the window manager; it must end cleanly and silently.
close_clock() {
  "$probe" close "$1"
  wait_clock 30
  [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] || fail "ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
}

case_zone_file_replaced() {
  source "$here/x_session.sh"
  start_x_session 1024x768
  local dir window
  dir=$(mktemp -d)
  cp /usr/share/zoneinfo/Etc/UTC "$dir/zone"
  start_clock_from "2026-12-15 12:00:02" ":$dir/zone"
  CLOCK_TZ=UTC
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  read_face "$window" >/dev/null
  # Replaced as packages do, a new file renamed over the old; overwritten in place; deleted,
  # which leaves glibc with UTC.
  zone_follows "$window" Asia/Tokyo \
    sh -c "cp /usr/share/zoneinfo/Asia/Tokyo '$dir/zone.new' && mv '$dir/zone.new' '$dir/zone'" \
    >/dev/null
  zone_follows "$window" America/New_York cp /usr/share/zoneinfo/America/New_York "$dir/zone" \
    >/dev/null
  zone_follows "$window" UTC rm "$dir/zone" >/dev/null
  read_face "$window" >/dev/null
  close_clock "$window"
  rm -rf "$dir"
}

case_localtime_replaced() {
  if [[ $(id -u) != 0 ]]; then
    echo "SKIP: a mount namespace of the clock's own needs root"
    exit 77
  fi
  if [[ ! -e /etc/localtime ]]; then
    echo "SKIP: no /etc/localtime to mount over"
    exit 77
  fi
  source "$here/x_session.sh"
  start_x_session 1024x768
  local dir window
  dir=$(mktemp -d)
  cp /usr/share/zoneinfo/Etc/UTC "$dir/localtime"
  cp /usr/share/zoneinfo/America/New_York "$dir/other"
  # Without TZ, in a mount namespace of its own where /etc/localtime is our file.
  CLOCK_RUNNER=(unshare --mount sh -c "mount --bind '$dir/localtime' /etc/localtime && exec env -u TZ \"\$@\"" sh)
  CLOCK_LAUNCHED_NS=$(date +%s%N)
  CLOCK_FAKE_START=$(date -u -d "2026-12-15 12:00:02" +%s)
  CLOCK_TZ=UTC
  start_clock_faked FAKETIME="$(offset_to "2026-12-15 12:00:02")"
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  read_face "$window" >/dev/null
  # Overwritten in place, the way some tools write it; then another file in its place, as a
  # new link or file does, made here by a mount over it in the clock's namespace (entered
  # with its root too, which entering a mount namespace resets, as in a chroot).
  zone_follows "$window" Asia/Tokyo cp /usr/share/zoneinfo/Asia/Tokyo "$dir/localtime" >/dev/null
  zone_follows "$window" America/New_York \
    nsenter --mount --root --target "$CLOCK_PID" mount --bind "$dir/other" /etc/localtime >/dev/null
  read_face "$window" >/dev/null
  close_clock "$window"
  rm -rf "$dir"
}

# expect_scale WINDOW WIDTH HEIGHT: the client is WIDTH x HEIGHT (waited for), with those
# hints, centred on the screen, and shows a whole face at that scale.
expect_scale() {
  local window=$1 width=$2 height=$3 geometry screen_w screen_h want hints
  "$probe" size "$window" "$width" "$height" || fail "the client is not $width x $height"
  hints=$("$probe" hints "$window")
  [[ $hints == "min $width $height"$'\n'"max $width $height" ]] || fail "size hints: $hints"
  # The frame follows the client's move only once the window manager has done it.
  geometry=$("$probe" geometry "$window")
  read -r screen_w screen_h <<<"$(field screen <<<"$geometry")"
  want="$(((screen_w - width) / 2)) $(((screen_h - height) / 2))"
  local i
  for ((i = 0; i < 200; i++)); do
    [[ $(field frame <<<"$geometry") == "$want" ]] && break
    sleep 0.05
    geometry=$("$probe" geometry "$window")
  done
  [[ $(field frame <<<"$geometry") == "$want" ]] || fail "frame corner not at $want: $geometry"
  read_face "$window" >/dev/null
  echo "client $width x $height, frame at $want"
}

# A settings manager of Debian's, serving SETTING VALUE lines; waited for until it owns the
# selection. Sets XSETTINGSD_PID.
start_xsettingsd() {
  local config=$X_SESSION_DIR/xsettingsd.conf
  printf '%s\n' "$@" >"$config"
  xsettingsd -c "$config" >/dev/null 2>&1 &
  XSETTINGSD_PID=$!
  "$probe" owner _XSETTINGS_S0 20 || fail "xsettingsd did not take the settings selection"
}

case_desktop_scale() {
  source "$here/x_session.sh"
  start_x_session 1920x1080
  local row label dpi variable setting width height window
  # label | Xft.dpi resource | environment | XSETTINGS | client size
  for row in "Xft.dpi 192|192|||1560 298" "Xft.dpi 144 (223.5 rounds up)|144|||1170 224" \
    "GDK_SCALE=2||GDK_SCALE=2||1560 298" \
    "xsettingsd window scaling factor 2|||Gdk/WindowScalingFactor 2|1560 298"; do
    IFS='|' read -r label dpi variable setting width <<<"$row"
    read -r width height <<<"$width"
    echo "$label:"
    if [[ -n $dpi ]]; then echo "Xft.dpi: $dpi" | xrdb -override; else xrdb -remove; fi
    XSETTINGSD_PID=""
    if [[ -n $setting ]]; then start_xsettingsd "$setting"; fi
    start_clock_at 12:34:56 ${variable:+"$variable"}
    window=$("$probe" find "$CLOCK_PID" 30) || fail "$label: no window appeared"
    expect_scale "$window" "$width" "$height"
    "$probe" close "$window"
    wait_clock 30
    [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] ||
      fail "$label: ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
    stop_pids "$XSETTINGSD_PID"
  done
}

case_scale_change() {
  source "$here/x_session.sh"
  start_x_session 1920x1080
  start_clock_at 12:34:56
  local window
  window=$("$probe" find "$CLOCK_PID" 30) || fail "no window appeared"
  expect_scale "$window" 780 149
  echo "Xft.dpi: 192" | xrdb -merge
  expect_scale "$window" 1560 298
  # A manager's Xft/DPI (in 1024ths) comes before the resource; gone, the resource counts again.
  start_xsettingsd "Xft/DPI $((144 * 1024))"
  expect_scale "$window" 1170 224
  stop_pids "$XSETTINGSD_PID"
  expect_scale "$window" 1560 298
  "$probe" close "$window"
  wait_clock 30
  [[ $CLOCK_CODE == 0 && ! -s $CLOCK_ERR ]] || fail "ended with $CLOCK_CODE: $(cat "$CLOCK_ERR")"
}

# start_slow_link RATE [RELAY_OPTION...]: a relay of RATE bytes per second each way from a
# display of its own to the session's server; the clock is started on SLOW_DISPLAY, and
# SLOW_COUNTS gets the bytes delivered each way at SIGUSR1 to SLOW_RELAY_PID.
start_slow_link() {
  local rate=$1 n out
  shift
  for ((n = 200; n < 400; n++)); do
    # The lock file claims the number as an X server's does, so no Xvfb picks it meanwhile.
    if [[ ! -e /tmp/.X11-unix/X$n ]] && (set -o noclobber && echo $$ >/tmp/.X$n-lock) 2>/dev/null
    then break; fi
  done
  ((n < 400)) || fail "no free display number for the relay"
  SLOW_LOCK=/tmp/.X$n-lock
  SLOW_DISPLAY=:$n
  SLOW_COUNTS=$X_SESSION_DIR/counts
  out=$X_SESSION_DIR/relay.out
  "$alloc_failer" "$@" "/tmp/.X11-unix/X$n" "/tmp/.X11-unix/X${DISPLAY#:}" "$rate" 0 \
    "$SLOW_COUNTS" >"$out" &
  SLOW_RELAY_PID=$!
  trap 'stop_pids "$CLOCK_PID" "$SLOW_RELAY_PID"; rm -f "$SLOW_LOCK"; stop_x_session' EXIT
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s $out ]] && return 0
    sleep 0.05
  done
  fail "the relay did not start"
}

# The bytes the server has received from the clock so far.
bytes_up() {
  rm -f "$SLOW_COUNTS"
  kill -USR1 "$SLOW_RELAY_PID"
  local i
  for ((i = 0; i < 200; i++)); do
    if [[ -s $SLOW_COUNTS ]]; then
      awk '$1 == "up" { print $2 }' "$SLOW_COUNTS"
      return
    fi
    sleep 0.05
  done
  fail "the relay did not report its counts"
}

case_slow_link() {
  source "$here/x_session.sh"
  start_x_session 1280x1024
  start_slow_link 12500
  start_clock_at 12:00:00 DISPLAY="$SLOW_DISPLAY"
  local window i shown late
  window=$("$probe" find "$CLOCK_PID" 60) || fail "no window appeared"
  # However long the pictures take, the first face then shows a time from the start on.
  for ((i = 0; i < 5; i++)); do
    shown=$("$probe" time "$window" "$frm" 2>/dev/null) && break
  done
  [[ -n $shown ]] || fail "no face within 150 s"
  # From then on each face read is the time of a second at most 5 s before the read began (the
  # reads take their time on a busy machine), never one that queued behind the pictures or the
  # icon and came late.
  local end=$((SECONDS + 20)) reads=0
  while ((SECONDS < end)); do
    late=$(($(fake_now_max) - 6))
    (read_face "$window" "$late" >/dev/null) ||
      fail "a face through the slow link showed a time that had passed: its copies queued behind an upload (the icon, or a picture sent whole while the clock runs: 60 KB holds the next face for 5 s at this rate)"
    reads=$((reads + 1))
  done
  echo "$reads faces read, each of the last few seconds"
  # The window manager has an icon all the same: the images go between ticks, the smallest first.
  xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -qF "Icon (16 x 16)" ||
    fail "after 20 s at 100 kbit/s the window has no icon image of 16 px"
}

case_slow_link_budget() {
  source "$here/x_session.sh"
  start_x_session 1280x1024
  start_slow_link 12500
  start_clock_at 12:00:00 DISPLAY="$SLOW_DISPLAY"
  local window shown up
  window=$("$probe" find "$CLOCK_PID" 60) || fail "no window appeared"
  # The probe waits 30 s for a face: 375 KB of the link, far more than the budget.
  shown=$("$probe" time "$window" "$frm") ||
    fail "no face within 30 s at 100 kbit/s (pictures sent whole rather than built from tiles?)"
  up=$(bytes_up)
  echo "face $shown after $up bytes to the server" >&2
  # Read as soon as the face showed: the count may hold a little that came after it.
  ((up <= 50000)) ||
    fail "$up bytes reached the server before the first whole face, more than 50 KB (pictures sent whole rather than built from tiles?)"
}

# expect_fresh_faces WINDOW: a face of the last second or the one before (read off the server,
# not through the link) within 20 s of the clock's start, the link's first right tick; from then
# on, for 20 s, every face read is within 1 s of now: no tick waits behind the icon or anything
# else written before it.
expect_fresh_faces() {
  local window=$1 from shown reads=0 end
  while :; do
    shown=$("$probe" time "$window" "$frm" 2>/dev/null) || shown=""
    # Judged as the read ends: the probe waits for a whole face.
    from=$(($(fake_now_max) - 2))
    if [[ -n $shown ]] && (shown_second "$shown" "$from" >/dev/null 2>&1); then break; fi
    (($(date +%s%N) - CLOCK_LAUNCHED_NS < 20000000000)) ||
      fail "no face of now within 20 s of the start (last read: ${shown:-none})"
  done
  echo "first right face $shown after $((($(date +%s%N) - CLOCK_LAUNCHED_NS) / 1000000)) ms" >&2
  end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    from=$(($(fake_now_max) - 2))
    (read_face "$window" "$from" >/dev/null) ||
      fail "a face more than 1 s old after the first right one: a tick waited behind something written before it (the icon?)"
    reads=$((reads + 1))
  done
  echo "$reads faces read, each within 1 s of now"
}

case_slow_link_buffered() {
  source "$here/x_session.sh"
  start_x_session 1280x1024
  start_slow_link 7000 --buffer 65536
  start_clock_at 12:00:00 DISPLAY="$SLOW_DISPLAY"
  local window
  window=$("$probe" find "$CLOCK_PID" 60) || fail "no window appeared"
  expect_fresh_faces "$window"
}

case_slow_link_scaled() {
  source "$here/x_session.sh"
  start_x_session 1280x1024
  echo "Xft.dpi: 144" | xrdb -override
  start_slow_link 12500 --buffer 65536
  start_clock_at 12:00:00 DISPLAY="$SLOW_DISPLAY"
  local window shown from
  window=$("$probe" find "$CLOCK_PID" 60) || fail "no window appeared"
  # The first face the window shows at all, judged as the read ends.
  shown=$("$probe" time "$window" "$frm") || fail "no face within 30 s at 100 kbit/s"
  from=$(($(fake_now_max) - 2))
  (shown_second "$shown" "$from" >/dev/null) ||
    fail "the first face through the slow link showed $shown, a second long gone: its drawing queued behind the pictures it shows"
  expect_fresh_faces "$window"
}

case_slow_link_ssh() {
  source "$here/x_session.sh"
  source "$here/ssh_link.sh"
  start_x_session 1280x1024
  local dir=$X_SESSION_DIR/ssh i window
  # Global: the exit trap stops them.
  SSH_CLOCK_PID="" SSH_PID=""
  trap 'stop_pids "$SSH_CLOCK_PID" "$SSH_PID"; stop_ssh_link; stop_x_session' EXIT
  start_ssh_link "$dir" "$alloc_failer" 7000 0 || fail "no ssh link"
  CLOCK_FAKE_START=$(date -u -d "2026-12-15 12:00:00" +%s)
  CLOCK_TZ=UTC
  # The faked wall clock starts as the clock does, once ssh has made its connection: the remote
  # side tells when.
  "${SSH_LINK[@]}" "date +%s%N >$dir/clock.start && echo \$\$ >$dir/clock.pid &&
    exec env TZ=UTC LD_PRELOAD=$(faketime_lib) FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME='@2026-12-15 12:00:00' $zegar" 2>"$dir/clock.err" &
  SSH_PID=$!
  for ((i = 0; i < 600; i++)); do
    [[ -s $dir/clock.pid ]] && break
    kill -0 "$SSH_PID" 2>/dev/null || fail "ssh ended: $(cat "$dir/clock.err")"
    sleep 0.05
  done
  [[ -s $dir/clock.pid ]] || fail "ssh did not start the clock within 30 s"
  SSH_CLOCK_PID=$(<"$dir/clock.pid")
  CLOCK_LAUNCHED_NS=$(<"$dir/clock.start")
  window=$("$probe" find "$SSH_CLOCK_PID" 60) || fail "no window appeared: $(cat "$dir/clock.err")"
  expect_fresh_faces "$window"
}

"case_$case_name"
echo "PASS: $case_name"
