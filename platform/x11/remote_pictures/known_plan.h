// A plan made when the program is built, for pictures known then, so that the start pays neither
// for a split nor for a plan. It carries what the plan builds, each picture known by the hashes
// of its rows, and the steps. At start a picture handed over is looked up by those hashes, as it
// is or with each pixel repeated at a whole scale, where the plan's steps scaled alike build it
// exactly. Pure: value types only; a reader of bytes that trusts none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/x11/remote_pictures/picture_plan.h"

namespace known_plan {

// A picture the plan builds: its size, and for each row the hash of the rows down to it, so
// that a picture that shows only its top rows is known too.
struct PictureKey {
  int width = 0, height = 0;
  std::vector<std::uint64_t> rows;
};
PictureKey KeyOf(PictureView picture);

struct KnownPlan {
  std::vector<PictureKey> pictures;
  picture_plan::Plan plan;  // builds every one of them
};

// Writes the plan's bytes; `plan` must build every one of `pictures`.
std::vector<std::uint8_t> Write(const picture_plan::Plan& plan,
                                std::span<const PictureView> pictures);
// Reads a plan written by Write. It gives nothing where the bytes are not such a plan, or where
// they name a surface or an area outside one.
std::optional<KnownPlan> Read(std::span<const std::uint8_t> bytes);

// Finds which of the plan's pictures `picture` shows at the whole `scale`: the top rows of one
// of them (all its width), each pixel repeated scale x scale. Nothing where it shows none.
std::optional<std::size_t> Find(const KnownPlan& known, PictureView picture, int scale);

// Scales the plan to a whole scale: its areas and positions times `scale`, its puts' pixels
// repeated. The plan so scaled builds each picture with its pixels repeated alike, exactly.
picture_plan::Plan Scaled(const picture_plan::Plan& plan, int scale);

}  // namespace known_plan
