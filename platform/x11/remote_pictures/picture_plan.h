// How a window system that can fill, copy between its pixmaps and take pixels builds a split's
// pictures for few bytes. The tiles go into one atlas, each copied from a like tile already
// there and mended where it differs. Each picture starts as a copy of the most alike picture
// already built (or the ground); the cells that differ are copied in rectangles from pictures
// built, itself included, at any offset where the cells agree, and the rest from the atlas. The
// steps are run on the client's copies and the result compared pixel for pixel before use. Pure:
// value types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/x11/remote_pictures/picture_tiles.h"

namespace picture_plan {

// What a step draws into or reads: the atlas, or picture i as kFirstPicture + i.
inline constexpr std::size_t kAtlas = 0;
inline constexpr std::size_t kFirstPicture = 1;

struct Step {
  enum class Kind : std::uint8_t { kFill, kCopy, kPut };
  Kind kind = Kind::kFill;
  std::size_t target = kAtlas;
  Rect area;                    // in the target
  std::size_t source = kAtlas;  // kCopy: from here, the area's top-left at `from`
  Point from;
  Bitmap32 pixels;  // kPut: the area's
};

struct Plan {
  Rgb ground;  // what kFill fills with
  int atlas_width = 0, atlas_height = 0;
  std::vector<Point> tile_spots;  // where each of the split's tiles is in the atlas
  std::vector<bool> built;        // per picture: made by the steps; the others are sent whole
  std::vector<Step> steps;
};

// How far, in pixels, a tile may lie from the one it is made from. Alike tiles mostly lie alike,
// so the near reach finds nearly every copy and keeps the search short. Resampled at a scale that
// is not whole, a ball lies up to a pixel and a half off within its tile, which the far one finds.
inline constexpr int kNearReach = 2, kFarReach = 3;

// Plans the steps that make the pictures the split builds. Where running them would not give
// every such picture exactly, none is built. What the work needs only while it runs comes from
// `scratch` and is given back to it by the time it returns; the plan uses the heap.
Plan PlanPictures(const picture_tiles::Split& split, std::span<const PictureView> pictures,
                  std::pmr::memory_resource* scratch = std::pmr::get_default_resource(),
                  int reach = kNearReach);

// The atlas and the pictures as the steps leave them (empty where a picture is not built).
// Pixels that no step wrote are not the ground, so that a step that reads them shows up.
struct Surfaces {
  Bitmap32 atlas;
  std::vector<Bitmap32> pictures;
};
Surfaces Run(const Plan& plan, std::span<const PictureView> pictures);

// The bytes of the steps' requests and of the pictures sent whole.
std::size_t PlanBytes(const Plan& plan, std::span<const PictureView> pictures);

// How a tile is made from the tiles a server has already: put whole (base kNoBase), or the part
// `covered` copied from tile `base`, whose pixel (x + shift.x, y + shift.y) is the tile's (x, y),
// and the patches (in the tile's own coordinates) put.
inline constexpr std::size_t kNoBase = SIZE_MAX;
struct TileMaking {
  std::size_t base = kNoBase;
  Point shift;
  Rect covered;
  std::vector<Rect> patches;
};

// For each tile of `added`, the least costly way to make it from one tile of `made` within
// `reach`, each found
// by comparing pixels and checked by rebuilding the tile from the base and its patches. What the
// work needs only while it runs comes from `scratch`.
std::vector<TileMaking> MakeFromTiles(
    std::span<const picture_tiles::Tile> made, std::span<const picture_tiles::Tile> added,
    int reach, std::pmr::memory_resource* scratch = std::pmr::get_default_resource());

// The bytes of the requests that make a tile so.
std::size_t MakingBytes(const TileMaking& making, const picture_tiles::Tile& tile);

// Packs tiles in shelves, the tallest first, on the width that leaves the least room unused.
struct Packing {
  int width = 0, height = 0;
  std::vector<Point> spots;
};
Packing PackTiles(std::span<const picture_tiles::Tile> tiles);

}  // namespace picture_plan
