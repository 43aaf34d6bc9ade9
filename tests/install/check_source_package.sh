#!/usr/bin/env bash
# Packs the source package with CPack and checks that it holds exactly the files git tracks at
# HEAD, with their executable bits, under one top directory: no build tree, package or other
# untracked file of the source tree.
#   check_source_package.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
# Exits 77, which CTest reports as skipped, where the source tree is not a git clone.
set -euo pipefail

source=$1
build=$2
scratch=$3
if [[ $(git -C "$source" rev-parse --show-toplevel 2>/dev/null) != "$(cd "$source" && pwd)" ]]; then
  echo "$source is not a git clone: the source package is made from one"
  exit 77
fi

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
tarballs=("$scratch"/zegar-*.tar.gz)
[[ ${#tarballs[@]} -eq 1 && -f ${tarballs[0]} ]] || {
  echo "FAIL: cpack made no single zegar-*.tar.gz" >&2
  exit 1
}
tarball=${tarballs[0]}
top=$(basename "$tarball" .tar.gz)

# "x" marks an executable file, "-" any other.
packed=$(tar -tvzf "$tarball" | awk '$1 !~ /^d/ { print substr($1, 4, 1) == "x" ? "x" : "-", $6 }' |
  sort)
tracked=$(git -C "$source" ls-tree -r HEAD |
  awk -v top="$top" -F '\t' '{ split($1, f, " "); print (f[1] == "100755" ? "x" : "-"), top "/" $2 }' |
  sort)
if [[ $packed != "$tracked" ]]; then
  echo "FAIL: the source package differs from what git tracks at HEAD (< packed, > tracked):" >&2
  diff <(echo "$packed") <(echo "$tracked") | grep '^[<>]' | head -n 20 >&2
  exit 1
fi
echo "$(basename "$tarball") ($(stat -c %s "$tarball") bytes) holds the $(wc -l <<<"$tracked")" \
  "files git tracks at HEAD"
