#!/usr/bin/env bash
# The clock's face at the scales 1.25, 1.5, 1.75 and 2, as the window shows it on the null window
# system, against the whole 1x face resampled once by ImageMagick; then the time to build the
# face at a new scale and the pictures kept after a day of ticks. Prints figures, asserts nothing.
#
# References, each made from the whole face at exactly the window's scale: the face is padded
# with black to 152 rows (149 x s is not whole, 152 x s is) and the result cut to the window's
# round(149 x s) rows, so that the rows land where the window's do (a plain -resize WxH! to
# round(149 x s) stretches the height by up to 0.22 %; shown too, as "lanczos, to WxH!").
#   lanczos           -filter Lanczos -resize: Sinc windowed by Sinc (SincFast, a polynomial
#                     within 1e-6 of it), support 3 source pixels when enlarging, blur 1; two
#                     1-D passes in the values as stored, that is sRGB-encoded as the clock
#                     filters them (no -colorspace RGB); Q16 without HDRI, so the image between
#                     the passes is clamped to 0..65535 where the clock keeps its lobes.
#   lanczos, unclamped  the same with the face first mapped to 1/4..3/4 of the range and back
#                     after (-evaluate; the filter is linear and its weights sum to 1), so
#                     that no lobe is clipped between the passes: the filter alone.
#   lanczos, linear   the same in linear light (-colorspace RGB around it): what the choice of
#                     space alone changes.
#   nearest           -sample (the source pixel under each device pixel's centre).
#   2x, then nearest  the clock's 2x face shrunk by -sample: what pixman (sway) shows; the
#                     same pixels as nearest, as the 2x face repeats each pixel exactly.
#   2x, then bilinear the clock's 2x face shrunk by -interpolative-resize with -interpolate
#                     Bilinear (2x2 taps at each centre, no prefilter): a GL compositor.
# The clock's own filter run on the whole 1x face at once comes first: tiles drawn cell by cell
# must give exactly that.
#
# Then every scale in 120ths from 1/8 to 4 against the clock's own filter on the whole face.
#
# Usage: bench/face_scale.sh [DAYS]   (DAYS of ticks for the pictures kept, default 2: the
# second shows that a face met again is drawn from pictures already made)
# Needs the release build's face_scale (cmake --preset release-test &&
# cmake --build --preset release-test --target face_scale) and ImageMagick 6 or 7.
set -euo pipefail
cd "$(dirname "$0")/.."

days=${1:-2}
bin=build/release-test/bin/face_scale
[[ -x $bin ]] || {
  echo "$bin is missing: cmake --preset release-test && cmake --build --preset release-test --target face_scale" >&2
  exit 1
}
if command -v magick >/dev/null; then
  im=(magick)
elif command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; then
  im=(convert)
else
  echo "ImageMagick is missing (Debian: scripts/deps bench; elsewhere the package" \
    "imagemagick or ImageMagick)" >&2
  exit 1
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" write "$dir"

printf '%s\n' lanczos "lanczos, unclamped" "lanczos, to WxH!" "lanczos, linear" nearest "2x, then nearest" \
  "2x, then bilinear" >"$dir/methods"
for one in "$dir"/clock_*_120.ppm; do
  stamp=$(basename "$one" _120.ppm)
  stamp=${stamp#clock_}
  two=$dir/clock_${stamp}_240.ppm
  for n in 150 180 210 240; do
    w=$((780 * n / 120)) pad=$((152 * n / 120)) h=$(((149 * n + 60) / 120)) # halves up
    ref() { echo "$dir/ref_$1_${stamp}_$n.ppm"; }
    "${im[@]}" "$one" -background black -gravity NorthWest -extent 780x152 \
      -filter Lanczos -resize "${w}x${pad}!" -crop "${w}x${h}+0+0" +repage "ppm:$(ref lanczos)"
    "${im[@]}" "$one" -background black -gravity NorthWest -extent 780x152 \
      -evaluate divide 2 -evaluate add 25% -filter Lanczos -resize "${w}x${pad}!" \
      -evaluate subtract 25% -evaluate multiply 2 -crop "${w}x${h}+0+0" +repage \
      "ppm:$(ref 'lanczos, unclamped')"
    "${im[@]}" "$one" -filter Lanczos -resize "${w}x${h}!" "ppm:$(ref 'lanczos, to WxH!')"
    "${im[@]}" "$one" -background black -gravity NorthWest -extent 780x152 -colorspace RGB \
      -filter Lanczos -resize "${w}x${pad}!" -colorspace sRGB -crop "${w}x${h}+0+0" +repage \
      "ppm:$(ref 'lanczos, linear')"
    "${im[@]}" "$one" -background black -gravity NorthWest -extent 780x152 \
      -sample "${w}x${pad}!" -crop "${w}x${h}+0+0" +repage "ppm:$(ref nearest)"
    "${im[@]}" "$two" -background black -gravity NorthWest -extent 1560x304 \
      -sample "${w}x${pad}!" -crop "${w}x${h}+0+0" +repage "ppm:$(ref '2x, then nearest')"
    "${im[@]}" "$two" -background black -gravity NorthWest -extent 1560x304 \
      -interpolate Bilinear -interpolative-resize "${w}x${pad}!" -crop "${w}x${h}+0+0" +repage \
      "ppm:$(ref '2x, then bilinear')"
  done
done

echo "ImageMagick: $("${im[@]}" -version | head -1)"
"$bin" compare "$dir"
"$bin" sweep
"$bin" cost "$days"
