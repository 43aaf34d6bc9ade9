# Sourced by the X11 end-to-end tests and the benchmark: a real `ssh -X` to an sshd of its own
# on 127.0.0.1 (its own host key, client key and port, nothing of the system's), with a slow
# link between them (throttle_relay, reading ahead as a TCP hop does). Needs openssh-server and
# xauth.
#   start_ssh_link DIR RELAY RATE LATENCY_MS [COUNTS]
#                   sets SSH_LINK (the ssh command line to prefix a remote command with),
#                   SSHD_PID and SSH_RELAY_PID; the relay passes RATE bytes per second each way
#   stop_ssh_link   stops both by PID
# The remote command runs with DISPLAY set to the forwarded display, which leads through ssh,
# the relay and sshd to the DISPLAY of the caller.

SSHD_PID=""
SSH_RELAY_PID=""
SSH_LINK=()

stop_ssh_link() {
  local pid
  for pid in "$SSH_RELAY_PID" "$SSHD_PID"; do
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  SSHD_PID="" SSH_RELAY_PID=""
}

start_ssh_link() {
  local dir=$1 relay=$2 rate=$3 latency=$4 counts=${5:-} sshd port i
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  [[ -x $sshd ]] || { echo "sshd is missing (Debian package openssh-server)" >&2; return 1; }
  mkdir -p "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" </dev/null
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" </dev/null
  cp "$dir/client_key.pub" "$dir/authorized_keys"
  : >"$dir/xauthority"
  # The session's X authority goes to a file of its own, not the user's.
  cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
X11Forwarding yes
X11UseLocalhost yes
XAuthLocation $(command -v xauth)
SetEnv XAUTHORITY=$dir/xauthority
EOF
  # As root, sshd wants its privilege separation directory, which its service makes at boot.
  if [[ $(id -u) -eq 0 ]]; then mkdir -p /run/sshd; fi
  # A free port: sshd ends at once where its port is taken.
  for ((i = 0; i < 20; i++)); do
    port=$((20000 + RANDOM % 20000))
    "$sshd" -D -e -f "$dir/sshd_config" -o "Port=$port" 2>"$dir/sshd.log" &
    SSHD_PID=$!
    local j
    for ((j = 0; j < 100; j++)); do
      grep -q "Server listening" "$dir/sshd.log" 2>/dev/null && break 2
      kill -0 "$SSHD_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$SSHD_PID" 2>/dev/null || true
    wait "$SSHD_PID" 2>/dev/null || true
    SSHD_PID=""
  done
  [[ -n $SSHD_PID ]] || { echo "sshd did not start: $(cat "$dir/sshd.log")" >&2; return 1; }
  "$relay" --buffer 65536 0 "$port" "$rate" "$latency" ${counts:+"$counts"} >"$dir/relay.port" &
  SSH_RELAY_PID=$!
  for ((i = 0; i < 200; i++)); do
    [[ -s $dir/relay.port ]] && break
    sleep 0.05
  done
  [[ -s $dir/relay.port ]] || { echo "the relay to sshd did not start" >&2; return 1; }
  SSH_LINK=(ssh -F /dev/null -X -T -n -o LogLevel=ERROR -o BatchMode=yes -o IdentitiesOnly=yes
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -i "$dir/client_key"
    -p "$(<"$dir/relay.port")" 127.0.0.1)
}
