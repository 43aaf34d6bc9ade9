# Sourced by the scripts that test in Debian chroots (test-debian13, test-as-it-comes): making a
# minbase chroot with debootstrap and mounting what programs expect into it. Needs root and a
# log function.

# The archive of Debian's own release, as apt here knows it; never a host name of ours.
archive_mirror() {
  local own
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null \
    | awk -v own="$own" '$2 == own { print $1; exit }'
}
security_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null \
    | awk '$2 ~ /-security$/ { print $1; exit }'
}

# bootstrap_chroot ROOT SUITE PACKAGES LOG: a minbase chroot of SUITE in ROOT (made anew) with the
# comma-separated PACKAGES, apt reading the suite, its updates and its security archive, and no
# service started inside.
bootstrap_chroot() {
  local root=$1 suite=$2 packages=$3 bootstrap_log=$4 archive security
  archive=$(archive_mirror)
  [[ -n $archive ]] || { log "apt knows no archive of this machine's Debian release"; exit 1; }
  security=$(security_mirror)
  command -v debootstrap >/dev/null \
    || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap \
      >/dev/null
  log "making a $suite chroot in $root from $archive"
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase --include="$packages" "$suite" "$root" "$archive" \
    >"$bootstrap_log" 2>&1 || {
    tail -n 20 "$bootstrap_log" >&2
    log "debootstrap failed; its log is $bootstrap_log"
    exit 1
  }
  {
    echo "deb $archive $suite main"
    echo "deb $archive $suite-updates main"
    [[ -z $security ]] || echo "deb $security $suite-security main"
  } >"$root/etc/apt/sources.list"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
}

# mount_chroot ROOT: /proc, /sys, a small /dev, its pts and shm, and binfmt_misc into ROOT, each
# unmounted by unmount_chroot (in reverse order), which the caller's exit trap runs.
chroot_mounts=()
unmount_chroot() {
  local i
  for ((i = ${#chroot_mounts[@]} - 1; i >= 0; i--)); do
    umount "${chroot_mounts[i]}" 2>/dev/null || umount -l "${chroot_mounts[i]}" 2>/dev/null || true
  done
  chroot_mounts=()
}
# Whatever is still mounted at or below ROOT, as a run that was killed leaves it: bind mounts of
# this machine's own directories (the X socket, apt's cache) share its file system, so a
# removal of ROOT would go on into them.
unmount_below() {
  local root=$1 target
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts |
    sort -r | while read -r target; do umount -l "$target"; done
}
mount_in() { # mount_in TARGET MOUNT-ARGS...
  local target=$1
  shift
  [[ -e $target ]] || mkdir -p "$target"
  mount "$@" "$target"
  chroot_mounts+=("$target")
}
mount_chroot() {
  local root=$1 node
  # The root is a mount point of its own, so that unshare --mount inside works as on a machine.
  mount_in "$root" --bind "$root"
  mount_in "$root/proc" -t proc proc
  mount_in "$root/sys" --rbind /sys
  mount --make-rslave "$root/sys"
  mount_in "$root/dev" -t tmpfs -o mode=755,nosuid dev
  for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount_in "$root/dev/$node" --bind "/dev/$node"
  done
  ln -sf /proc/self/fd "$root/dev/fd"
  ln -sf /proc/self/fd/0 "$root/dev/stdin"
  ln -sf /proc/self/fd/1 "$root/dev/stdout"
  ln -sf /proc/self/fd/2 "$root/dev/stderr"
  mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts
  ln -sf pts/ptmx "$root/dev/ptmx"
  mount_in "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev shm
  # The emulated wine32 of the Windows tests registers qemu-i386 there.
  if [[ -d /proc/sys/fs/binfmt_misc ]]; then
    mount_in "$root/proc/sys/fs/binfmt_misc" -t binfmt_misc binfmt_misc || true
  fi
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# in_chroot ROOT COMMAND...: COMMAND in ROOT as root, with a clean environment plus CHROOT_ENV
# (NAME=VALUE words). chroot_argv ROOT sets CHROOT_ARGV to the command's start, for a caller
# that runs it in the background and wants the PID of what it runs.
CHROOT_ENV=()
chroot_argv() {
  CHROOT_ARGV=(chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${CHROOT_ENV[@]}")
}
in_chroot() {
  local root=$1
  shift
  chroot_argv "$root"
  "${CHROOT_ARGV[@]}" "$@"
}
