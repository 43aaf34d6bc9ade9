#!/usr/bin/env bash
# Packs the Windows build with CPack and checks that the zip holds the 32-bit GUI executable,
# which needs no DLL beyond those of Windows, and the licence and a short README.txt beside it,
# both with Windows' line ends.
#   check_windows_zip.sh MINGW_BUILD_DIR SCRATCH_DIR
# Exits 77, which CTest reports as skipped, when that build has not made zegar.exe.
set -euo pipefail

build=$1
scratch=$2
if [[ ! -f $build/bin/zegar.exe || ! -f $build/CPackConfig.cmake ]]; then
  echo "no Windows build in $build (cmake --preset mingw && cmake --build --preset mingw)"
  exit 77
fi
objdump=i686-w64-mingw32-objdump
command -v "$objdump" >/dev/null || {
  echo "missing tool: $objdump (Debian: binutils-mingw-w64-i686)" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
scratch=$(cd "$scratch" && pwd)
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
zips=("$scratch"/zegar-*-win32.zip)
[[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] || {
  echo "FAIL: cpack made no single zegar-*-win32.zip" >&2
  exit 1
}
zip=${zips[0]}
top=$(basename "$zip" .zip)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

listing=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/zegar.exe" | sort)
[[ $listing == "$expected" ]] || fail "zip holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected"

(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
exe=$scratch/unpacked/$top/zegar.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
readme=$scratch/unpacked/$top/README.txt
if [[ -f $readme ]]; then
  [[ $(head -n1 "$readme") == "Zegar cyfrowy $version"$'\r' ]] ||
    fail "README.txt does not begin with the name and version $version"
  grep -q 'zegar\.exe' "$readme" || fail "README.txt does not say how to start zegar.exe"
fi
for text in LICENSE.txt README.txt; do
  [[ -f $scratch/unpacked/$top/$text ]] || continue
  lf_only=$(grep -vc $'\r$' "$scratch/unpacked/$top/$text" || true)
  ((lf_only == 0)) || fail "$text has $lf_only lines without a CRLF end"
done
if [[ -f $exe ]]; then
  headers=$("$objdump" -p "$exe")
  grep -q "file format pei-i386" <<<"$headers" || fail "zegar.exe is not a 32-bit x86 executable"
  grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fail "zegar.exe is not a GUI program"
  # The MinGW runtime and zlib are linked in; a DLL of theirs would not be on a user's machine.
  runtime=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | grep -iE '^(lib.*|zlib1)\.dll$' || true)
  [[ -z $runtime ]] || fail "zegar.exe needs DLLs Windows does not have: $runtime"
fi

if ((failures > 0)); then exit 1; fi
echo "$(basename "$zip") ($(stat -c %s "$zip") bytes) holds a self-contained zegar.exe"
