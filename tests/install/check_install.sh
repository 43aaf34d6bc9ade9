#!/usr/bin/env bash
# Stages `cmake --install` of a build and checks that every file sits where desktops look for it,
# that the desktop entry and the metainfo pass their validators and name each other and the icon,
# and that the .deb made by CPack holds the same files with dependencies found by dpkg-shlibdeps,
# passes lintian, and holds a program that hardening-check finds hardened.
#   check_install.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
# A command that fails outside a check still says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR

build=$1
scratch=$2
id=io.github.zegar.Zegar
sizes=(16 32 48 64 128 256)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# CPack needs file(1) to find the binaries it hands to dpkg-shlibdeps (from dpkg-dev).
for tool in desktop-file-validate appstreamcli cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog \
  file lintian hardening-check readelf objdump; do
  command -v "$tool" >/dev/null || {
    echo "missing tool: $tool (Debian: desktop-file-utils appstream dpkg-dev file lintian" \
      "devscripts binutils)" >&2
    exit 1
  }
done

rm -rf "$scratch"
mkdir -p "$scratch"
stage=$scratch/stage
cmake --install "$build" --prefix "$stage" >"$scratch/install.log"

# Width and height from a PNG's IHDR: big-endian 32-bit words at bytes 16 and 20.
png_size() {
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "${w}x$h"
}

# --- the staged tree ---------------------------------------------------------------------------
desktop=$stage/share/applications/$id.desktop
metainfo=$stage/share/metainfo/$id.metainfo.xml
man=$stage/share/man/man1/zegar.1.gz

[[ -x $stage/bin/zegar ]] || fail "bin/zegar missing or not executable"
changelog=$stage/share/doc/zegar/changelog.gz
for f in "$desktop" "$metainfo" "$man" "$changelog" "$stage/share/doc/zegar/copyright"; do
  [[ -f $f ]] || fail "${f#"$stage"/} missing"
done
for n in "${sizes[@]}"; do
  icon=$stage/share/icons/hicolor/${n}x$n/apps/$id.png
  if [[ ! -f $icon ]]; then
    fail "icon ${n}x$n missing"
  elif [[ $(head -c8 "$icon" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    fail "icon ${n}x$n is not a PNG"
  elif [[ $(png_size "$icon") != "${n}x$n" ]]; then
    fail "icon in ${n}x$n/ is $(png_size "$icon")"
  fi
done
if [[ -f $man ]]; then
  page=$(gzip -dc "$man") || fail "manual page is not valid gzip"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    grep -qx "\.SH \"\?$section\"\?" <<<"$page" || fail "manual page lacks section $section"
  done
fi

# --- validators and the names that tie the files together -------------------------------------
# Hints count too: one says the entry would land in a catch-all menu section.
if ! notes=$(desktop-file-validate "$desktop" 2>&1) || [[ -n $notes ]]; then
  fail "desktop-file-validate: $notes"
fi
# validate-tree also checks that the desktop entry the metainfo launches is installed. Every
# note counts, down to the informational ones.
if ! notes=$(appstreamcli validate-tree --no-net --strict "$stage" 2>&1) ||
  grep -qE '^[EWIP]: ' <<<"$notes"; then
  fail "appstreamcli $(appstreamcli --version | sed -n 's/.*AppStream version: *//p')" \
    "rejected the metainfo: $notes"
fi
grep -qx "Icon=$id" "$desktop" || fail "desktop entry does not name icon $id"
grep -qx "Exec=zegar" "$desktop" || fail "desktop entry does not start zegar"
grep -q "<binary>zegar</binary>" "$metainfo" || fail "metainfo does not provide the binary"

# The installed program finds its libraries and, with no display, says why in one line.
status=0
err=$(env -u DISPLAY "$stage/bin/zegar" 2>&1 >/dev/null) || status=$?
if ((status == 0)) || [[ $(wc -l <<<"$err") -ne 1 || $err != zegar:* ]]; then
  fail "without a display: status $status, stderr: $err"
fi

# --- the Debian package ------------------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
  {
    cat "$scratch/cpack.log" >&2
    exit 1
  }
debs=("$scratch"/deb/zegar_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
  echo "FAIL: cpack made no single zegar_*.deb" >&2
  exit 1
}
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/zegar
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  ./usr/share/man/man1/zegar.1.gz
  ./usr/share/doc/zegar/copyright
  ./usr/share/doc/zegar/changelog.gz
)
for n in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${n}x$n/apps/$id.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the .deb lacks $path"
done
# Derived dependencies carry version bounds from the shlibs files; the window-system libraries
# must be there.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends =~ libc6\ \(\>=\ [0-9] ]] || fail "Depends not derived by dpkg-shlibdeps: '$depends'"
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for lib in libxcb1 libxcb-icccm4 libwayland-client0 libdecor-0-0 zlib1g; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: '$depends'"
done
# The release's own default plugin first, then one that every release has.
[[ $depends == *"default-libdecor-0-plugin-1 | libdecor-0-plugin-1-cairo | libdecor-0-plugin-1"* ]] ||
  fail "the .deb does not depend on a decoration plugin, the default first: '$depends'"
# The C++ run-time is linked into the program, so the package must not ask for it.
if grep -qE '^libstdc\+\+|^libgcc' <<<"$names"; then
  fail "Depends names the linked-in C++ run-time: '$depends'"
fi

# The changelog's newest entry is this version: lintian reads the changelog but does not compare.
version=$(dpkg-deb -f "$deb" Version)
if [[ -f $changelog ]]; then
  gzip -dc "$changelog" >"$scratch/changelog"
  logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
  [[ $logged == "$version" ]] || fail "the changelog's newest entry is $logged, not $version"
fi

# Lintian's errors, warnings and hints all count; its pedantic tags, by its own account often
# false alarms, are shown in the log only. The package overrides nothing.
if ! tags=$(lintian --fail-on error,warning,info --display-info --pedantic --no-override \
  "$deb" 2>"$scratch/lintian.err"); then
  fail "lintian: $tags $(grep -v 'root privileges' "$scratch/lintian.err")"
fi
[[ -z $tags ]] || echo "lintian, pedantic: $tags"

# --- hardening of the program as packaged ------------------------------------------------------
dpkg-deb -x "$deb" "$scratch/unpacked"
packaged=$scratch/unpacked/usr/bin/zegar
# Control-flow protection (Intel CET, x86 only) is landing pads at function entries plus a note
# that tells the loader the program has them. The linker writes the note only when every object
# carries it, and the C library's start files on some systems (Debian 12) do not, so no program
# there has it: hardening-check is not asked for the note then, and our code's pads are checked.
skip=()
machine=$(readelf -h "$packaged" | sed -n 's/^ *Machine: *//p')
if [[ $machine == "Advanced Micro Devices X86-64" || $machine == "Intel 80386" ]]; then
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  for start in Scrt1.o crti.o crtn.o; do
    readelf -n "$("$cxx" -print-file-name=$start)" | grep -q 'x86 feature: IBT, SHSTK' ||
      skip=(--nocfprotection)
  done
  if ((${#skip[@]})); then
    # awk reads to the end: leaving early would kill objdump with SIGPIPE, which pipefail
    # turns into a silent exit of this script.
    pad=$(objdump -d --no-show-raw-insn --disassemble=main "$stage/bin/zegar" |
      awk 'at == 1 { print $2; at = 2 } /^[0-9a-f]+ <main>:$/ && !at { at = 1 }')
    [[ $pad == endbr64 || $pad == endbr32 ]] ||
      fail "main begins with '$pad', not a landing pad: built without -fcf-protection?"
  fi
else
  skip=(--nocfprotection)
fi
# Branch protection (BTI and PAC) exists on arm64 alone; newer hardening-check asks for it on
# every architecture unless told not to.
if [[ $machine != AArch64 ]] && grep -q nobranchprotection "$(command -v hardening-check)"; then
  skip+=(--nobranchprotection)
fi
# Stack-clash probes show only in frames of a page or more or of variable size, and the
# program's own code has none: hardening-check says "unknown" then, which it does not count.
if ! report=$(hardening-check "${skip[@]}" "$packaged"); then
  fail "hardening-check: $report"
fi
echo "$report"

if ((failures > 0)); then exit 1; fi
echo "staged install, validators and $(basename "$deb") ($(stat -c %s "$deb") bytes) check out"
