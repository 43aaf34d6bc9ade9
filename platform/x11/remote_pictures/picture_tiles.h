// Pictures split into tiles, so that a window system can be sent each distinct tile once and
// build the pictures from them with copies. The split is found from the pixels alone: cut
// lines per axis, shared by all pictures, chosen where the tiles they make repeat most.
// Tiles entirely of the ground colour are left out (a picture starts filled with it). Pure:
// value types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "platform/bitmap.h"

namespace picture_tiles {

// What the split is weighed by, with the requests' sizes (request_bytes.h): the bytes a
// picture's pixels cost on the wire.
inline constexpr std::size_t kBytesPerPixel = 4;

struct Tile {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // width x height pixels, rows top to bottom
  std::uint64_t hash = 0;          // of the size and pixels
};

// Tile `tile` copied with its top-left at (x, y) of the picture.
struct Placement {
  std::size_t tile = 0;
  int x = 0, y = 0;
  bool operator==(const Placement&) const = default;
};

// Starts of the bands along one axis, from 0, increasing; the last band reaches to the
// picture's edge.
using Cuts = std::vector<int>;

struct Split {
  Rgb ground;  // each picture is filled with it first
  Cuts x, y;
  std::vector<Tile> tiles;
  // Per picture, in the order given: its placements, or none where it is to be sent whole
  // (the split would not be exact or would cost more than the picture).
  std::vector<std::optional<std::vector<Placement>>> pictures;
};

// Splits `pictures` together, on the ground colour most common on their edges. Every tile
// placement of a picture is verified by comparing what it composes (as Compose does) pixel for
// pixel.
// Whatever the work needs only while it runs comes from `scratch`, and is given back to it by
// the time it returns; the split returned uses the heap.
Split SplitPictures(std::span<const PictureView> pictures,
                    std::pmr::memory_resource* scratch = std::pmr::get_default_resource());

// Splits the same way, on the cut lines given.
Split SplitWithCuts(std::span<const PictureView> pictures, Rgb ground, const Cuts& x, const Cuts& y,
                    std::pmr::memory_resource* scratch = std::pmr::get_default_resource());

// Adds a picture to an existing split, cut on its lines, and gives its placements; the tiles
// it needs that `split` lacks are appended to split.tiles. It gives none (and leaves `split`
// unchanged) where that is not exact or costs no less than the picture whole.
std::optional<std::vector<Placement>> AddToSplit(
    Split& split, PictureView picture,
    std::pmr::memory_resource* scratch = std::pmr::get_default_resource());

// The picture the placements build: width x height filled with `ground`, then each tile
// copied (clipped to the picture).
Bitmap32 Compose(std::span<const Tile> tiles, std::span<const Placement> placements, int width,
                 int height, Rgb ground);

// What sending the split costs: the distinct tiles' pixels and one copy per placement, plus
// the pictures sent whole.
std::size_t SplitBytes(const Split& split, std::span<const PictureView> pictures);

}  // namespace picture_tiles
