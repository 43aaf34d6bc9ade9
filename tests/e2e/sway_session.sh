# Sourced by the end-to-end tests on wlroots compositors: a headless sway or cage of our own in
# a private runtime directory, stopped by PID when the calling script exits. sway refuses to
# run as root, so as root the compositor and the clients run as an unprivileged user made for
# the tests; as anyone else they run as the caller.
#   new_session                  the user, and its runtime directory SESSION_DIR (also the
#                                scratch directory of the test) as XDG_RUNTIME_DIR; sets AS_USER,
#                                the command prefix that runs the rest as that user (execs)
#   session_copy FILE            prints the path of a copy of FILE that user can run
#   start_sway WIDTHxHEIGHT      its one output HEADLESS-1 at that size, no bar, no borders
#   start_cage COMMAND [ARG...]  cage -d showing COMMAND, run as that user (1280x720)
#   Both set WAYLAND_DISPLAY and SESSION_PID; start_sway also SWAYSOCK.
#   screenshot FILE              grim's picture of the whole output, FILE in SESSION_DIR
#   sway_msg ARG...              swaymsg as that user; fails the test when sway refuses
#   stop_session                 also run by the exit trap
# Needs fail() (clock_run.sh).

SESSION_USER=zegar-test
SESSION_PID=""
SESSION_DIR=""
AS_USER=()

stop_session() {
  local pid
  # cage's client before cage, so that cage reaps it rather than leaving it orphaned.
  for pid in "${CLOCK_PID:-}" ${SESSION_PID:+$(ps -o pid= --ppid "$SESSION_PID")} "$SESSION_PID"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  SESSION_PID=""
  if [[ -n $SESSION_DIR ]]; then rm -rf "$SESSION_DIR"; fi
  SESSION_DIR=""
}

session_user() {
  AS_USER=()
  [[ $(id -u) == 0 ]] || return 0
  # A test running beside this one may have made the user a moment ago.
  id -u "$SESSION_USER" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$SESSION_USER" 2>/dev/null ||
    id -u "$SESSION_USER" >/dev/null || fail "cannot create the user $SESSION_USER"
  AS_USER=(setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER" --clear-groups)
}

new_session() {
  session_user
  SESSION_DIR=$(mktemp -d)
  trap stop_session EXIT
  if [[ ${#AS_USER[@]} -gt 0 ]]; then
    chown "$SESSION_USER:$SESSION_USER" "$SESSION_DIR"
    # A home it can write, for whatever caches its programs keep.
    AS_USER+=(env HOME="$SESSION_DIR")
  fi
  chmod 700 "$SESSION_DIR"
  export XDG_RUNTIME_DIR=$SESSION_DIR
  unset WAYLAND_DISPLAY WAYLAND_SOCKET DISPLAY SWAYSOCK
}

# The build directory need not be open to that user.
session_copy() {
  local copy
  copy=$SESSION_DIR/$(basename "$1")
  cp "$1" "$copy"
  chmod 755 "$copy"
  echo "$copy"
}

# start_compositor LOG COMMAND...: runs it as the user, headless, and waits for its socket.
start_compositor() {
  local log=$1
  shift
  env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${AS_USER[@]}" "$@" >"$log" 2>&1 &
  SESSION_PID=$!
  local end=$((SECONDS + 30)) socket
  while ((SECONDS < end)) && kill -0 "$SESSION_PID" 2>/dev/null; do
    for socket in "$SESSION_DIR"/wayland-*; do
      if [[ -S $socket ]]; then
        export WAYLAND_DISPLAY=${socket##*/}
        return 0
      fi
    done
    sleep 0.05
  done
  fail "$1 did not start: $(cat "$log")"
}

start_sway() {
  printf '%s\n' 'xwayland disable' "output HEADLESS-1 resolution $1 position 0 0" \
    'default_border none' 'default_floating_border none' >"$SESSION_DIR/sway.config"
  chmod 644 "$SESSION_DIR/sway.config"
  start_compositor "$SESSION_DIR/sway.log" sway -c "$SESSION_DIR/sway.config"
  # IPC is served once the configuration is applied and the outputs are made.
  local end=$((SECONDS + 30)) socket
  while ((SECONDS < end)); do
    for socket in "$SESSION_DIR"/sway-ipc.*.sock; do
      [[ -S $socket ]] || continue
      export SWAYSOCK=$socket
      if "${AS_USER[@]}" swaymsg -t get_version >/dev/null 2>&1; then return 0; fi
    done
    kill -0 "$SESSION_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "sway does not answer: $(cat "$SESSION_DIR/sway.log")"
}

# -d: the frame is the compositor's to draw (it draws none), as on a kiosk.
start_cage() {
  start_compositor "$SESSION_DIR/cage.log" cage -d -- "$@"
}

screenshot() {
  "${AS_USER[@]}" grim "$1"
}

sway_msg() {
  "${AS_USER[@]}" swaymsg "$@" >/dev/null || fail "swaymsg $*"
}
