#include "platform/x11/remote_pictures/remote_pictures.h"

#include <algorithm>
#include <cstring>

namespace remote_pictures {

namespace {

// Pictures larger than this are not split, because splitting them would take long and much
// memory.
constexpr int kMostPixelsSplit = 512 * 512;

bool Splittable(PictureView picture) {
  return picture.Width() * picture.Height() <= kMostPixelsSplit;
}

// Whether the request lies in [first, last], as sequence numbers wrap.
bool Within(std::uint32_t sequence, std::uint32_t first, std::uint32_t last) {
  return sequence - first <= last - first;
}

}  // namespace

// Resampled at a scale that is not whole, alike tiles lie farther apart (see picture_plan.h).
int RemotePictures::Reach() const {
  return scale_.Whole() ? picture_plan::kNearReach : picture_plan::kFarReach;
}

bool RemotePictures::Use(ScreenScale scale) {
  if (scale == scale_) return false;
  Drop();
  scale_ = scale;
  return true;
}

// The plan is read at the first picture and run once per scale. That run makes every picture
// the plan builds, and each is kept until a picture handed over turns out to be it.
Made RemotePictures::MakeKnown(PictureView picture) {
  if (tiles_refused_ || !scale_.Whole() || known_plan_bytes_.empty()) return {};
  if (!known_plan_) known_plan_ = known_plan::Read(known_plan_bytes_);
  if (!known_plan_) {
    known_plan_bytes_ = {};  // the bytes are no plan, so the pictures are split like any others
    return {};
  }
  const int scale = scale_.Numerator();
  const std::optional<std::size_t> which = known_plan::Find(*known_plan_, picture, scale);
  if (!which) return {};
  if (!known_made_) {
    std::vector<Point> sizes;
    for (const known_plan::PictureKey& key : known_plan_->pictures)
      sizes.push_back({key.width * scale, key.height * scale});
    const std::vector<Made> made = Run(known_plan::Scaled(known_plan_->plan, scale), sizes);
    for (std::size_t i = 0; i < made.size(); ++i) spares_.push_back({i, made[i]});
    known_made_ = true;
  }
  const auto spare = std::find_if(spares_.begin(), spares_.end(),
                                  [&](const Spare& s) { return s.which == *which; });
  // An equal picture has taken the one the plan built, so this one is made like any other.
  if (spare == spares_.end()) return {};
  const Made made = spare->made;
  spares_.erase(spare);
  return made;
}

Made RemotePictures::Make(PictureView picture, bool slow) {
  if (const Made known = MakeKnown(picture); known.surface != 0) return known;
  if (const Made filled = FillWhole(picture); filled.surface != 0) return filled;
  if (tiles_refused_ || !Splittable(picture)) return {};
  if (tiles_) {
    if (const Made made = AddTo(*tiles_, picture, slow); made.surface != 0) return made;
  }
  if (slow && !scale_.Whole()) return MakeBySize(picture);
  return {};
}

Made RemotePictures::AddTo(Tiles& tiles, PictureView picture, bool slow) {
  const std::size_t known = tiles.split.tiles.size();
  std::optional<std::vector<picture_tiles::Placement>> placements;
  std::vector<picture_plan::TileMaking> makings;
  {
    const std::unique_ptr<std::pmr::memory_resource> scratch = scratch_();
    placements = picture_tiles::AddToSplit(tiles.split, picture, scratch.get());
    // Over a slow link a new tile is mostly a tile the server has, a little changed: a ball
    // among other neighbours, or at another place in its tile.
    if (placements && slow && tiles.split.tiles.size() > known) {
      const std::span<const picture_tiles::Tile> all = tiles.split.tiles;
      makings =
          picture_plan::MakeFromTiles(all.first(known), all.subspan(known), Reach(), scratch.get());
    }
  }
  if (!placements) return {};
  if (tiles.split.tiles.size() > known) SendTiles(tiles, known, makings);
  return FromTiles(tiles, picture, *placements);
}

Made RemotePictures::MakeBySize(PictureView picture) {
  const auto [group, first] = by_size_.try_emplace({picture.Width(), picture.Height()});
  if (!first) return group->second ? AddTo(*group->second, picture, true) : Made{};
  picture_tiles::Split split;
  picture_plan::Plan plan;
  {
    const std::unique_ptr<std::pmr::memory_resource> scratch = scratch_();
    split = picture_tiles::SplitPictures(std::span(&picture, 1), scratch.get());
    plan = picture_plan::PlanPictures(split, std::span(&picture, 1), scratch.get(), Reach());
  }
  if (plan.built.empty() || !plan.built.front()) return {};
  const Point size{picture.Width(), picture.Height()};
  const Made made = Run(plan, std::span(&size, 1)).front();
  Tiles& tiles = group->second.emplace(Tiles{std::move(split), {}});
  for (const Point at : plan.tile_spots) tiles.spots.push_back({atlases_.size() - 1, at});
  tiles.split.pictures.clear();  // the pictures' surfaces keep them now
  return made;
}

std::vector<Made> RemotePictures::MakeTogether(std::span<const PictureView> pictures, bool slow) {
  std::vector<Made> made(pictures.size());
  std::vector<std::size_t> split;
  std::vector<PictureView> views;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    made[i] = MakeKnown(pictures[i]);
    if (made[i].surface == 0) made[i] = FillWhole(pictures[i]);
    if (made[i].surface != 0 || tiles_refused_ || !Splittable(pictures[i])) continue;
    if (scale_.Whole() || slow) {
      split.push_back(i);
      views.push_back(pictures[i]);
    }
  }
  if (split.empty()) return made;
  // The work's scratch is given back whole once it is done.
  picture_tiles::Split together;
  picture_plan::Plan plan;
  {
    const std::unique_ptr<std::pmr::memory_resource> scratch = scratch_();
    together = picture_tiles::SplitPictures(views, scratch.get());
    plan = picture_plan::PlanPictures(together, views, scratch.get(), Reach());
  }
  if (std::find(plan.built.begin(), plan.built.end(), true) == plan.built.end())
    return made;  // the plan builds nothing, so there are no tiles to add to later
  std::vector<Point> sizes;
  for (const PictureView& view : views) sizes.push_back({view.Width(), view.Height()});
  const std::vector<Made> planned = Run(plan, sizes);
  for (std::size_t i = 0; i < split.size(); ++i) made[split[i]] = planned[i];
  Tiles& tiles = tiles_.emplace(Tiles{std::move(together), {}});
  for (const Point at : plan.tile_spots) tiles.spots.push_back({atlases_.size() - 1, at});
  tiles.split.pictures.clear();  // the pictures' surfaces keep them now
  return made;
}

Made RemotePictures::FillWhole(PictureView picture) {
  const std::uint8_t* first = picture.Row(0).data();
  if (first[3] != 255) return {};
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.Row(y).data();
    for (int x = 0; x < picture.Width(); ++x)
      if (std::memcmp(row + 4 * static_cast<std::size_t>(x), first, 4) != 0) return {};
  }
  Made made;
  made.surface = server_.NewSurface(picture.Width(), picture.Height(), made.first_request);
  made.last_request = server_.Fill(made.surface, {0, 0, picture.Width(), picture.Height()},
                                   {first[2], first[1], first[0]});
  return made;
}

std::vector<Made> RemotePictures::Run(const picture_plan::Plan& plan,
                                      std::span<const Point> sizes) {
  Atlas atlas;  // it has no surface where the plan has no tiles
  // The sequence numbers of the plan's requests, the first and the last.
  std::optional<std::uint32_t> first;
  std::uint32_t last = 0;
  const auto sent = [&](std::uint32_t sequence) {
    if (!first) first = sequence;
    last = sequence;
  };
  std::uint32_t request = 0;
  if (plan.atlas_width > 0 && plan.atlas_height > 0) {
    atlas.surface = server_.NewSurface(plan.atlas_width, plan.atlas_height, request);
    sent(request);
  }
  std::vector<Made> made(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!plan.built[i]) continue;
    made[i].surface = server_.NewSurface(sizes[i].x, sizes[i].y, request);
    made[i].first_request = made[i].last_request = request;
    made[i].from_tiles = true;
    sent(request);
  }
  const auto surface = [&](std::size_t which) {
    return which == picture_plan::kAtlas ? atlas.surface
                                         : made[which - picture_plan::kFirstPicture].surface;
  };
  for (const picture_plan::Step& step : plan.steps) switch (step.kind) {
      case picture_plan::Step::Kind::kFill:
        sent(server_.Fill(surface(step.target), step.area, plan.ground));
        break;
      case picture_plan::Step::Kind::kCopy:
        sent(server_.Copy(surface(step.source), step.from, surface(step.target), step.area));
        break;
      case picture_plan::Step::Kind::kPut:
        sent(
            server_.Put(surface(step.target), step.pixels.View(), {step.area.left, step.area.top}));
        break;
    }
  atlas.first_request = first.value_or(0);
  atlas.last_request = last;
  atlases_.push_back(atlas);
  return made;
}

// Sends the tiles from `first` on, packed in shelves of one atlas of their own: all at once, or
// as `makings` says (one per tile sent), each put whole or copied from a tile the server has and
// mended.
void RemotePictures::SendTiles(Tiles& to, std::size_t first,
                               std::span<const picture_plan::TileMaking> makings) {
  const std::vector<picture_tiles::Tile>& tiles = to.split.tiles;
  if (first >= tiles.size()) return;
  const std::span<const picture_tiles::Tile> added(tiles.data() + first, tiles.size() - first);
  const picture_plan::Packing packing = picture_plan::PackTiles(added);
  std::vector<TileSpot> bases;  // where the tiles copied from lie, before this atlas is added
  for (const picture_plan::TileMaking& making : makings)
    bases.push_back(making.base == picture_plan::kNoBase ? TileSpot{} : to.spots[making.base]);
  to.spots.resize(tiles.size());
  for (std::size_t i = 0; i < added.size(); ++i)
    to.spots[first + i] = {atlases_.size(), packing.spots[i]};
  Atlas atlas;
  atlas.surface = server_.NewSurface(packing.width, packing.height, atlas.first_request);
  if (makings.size() != added.size()) {
    Bitmap32 pixels(packing.width, packing.height);
    for (std::size_t i = 0; i < added.size(); ++i) {
      const picture_tiles::Tile& tile = added[i];
      const Point at = packing.spots[i];
      const auto row = static_cast<std::size_t>(tile.width) * 4;
      for (int ty = 0; ty < tile.height; ++ty)
        std::memcpy(pixels.MutableRow(at.y + ty).data() + static_cast<std::size_t>(at.x) * 4,
                    tile.bgra.data() + row * static_cast<std::size_t>(ty), row);
    }
    atlas.last_request = server_.Put(atlas.surface, pixels.View(), {0, 0});
    atlases_.push_back(atlas);
    return;
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    const picture_tiles::Tile& tile = added[i];
    const picture_plan::TileMaking& making = makings[i];
    const Point at = packing.spots[i];
    const auto put = [&](const Rect& part) {
      Bitmap32 pixels(part.Width(), part.Height());
      const auto row = static_cast<std::size_t>(part.Width()) * 4;
      for (int y = part.top; y < part.bottom; ++y)
        std::memcpy(pixels.MutableRow(y - part.top).data(),
                    tile.bgra.data() + (static_cast<std::size_t>(y) * tile.width + part.left) * 4,
                    row);
      atlas.last_request =
          server_.Put(atlas.surface, pixels.View(), {at.x + part.left, at.y + part.top});
    };
    if (making.base == picture_plan::kNoBase) {
      put({0, 0, tile.width, tile.height});
      continue;
    }
    const TileSpot& base = bases[i];
    const Rect& c = making.covered;
    atlas.last_request =
        server_.Copy(atlases_[base.atlas].surface,
                     {base.at.x + c.left + making.shift.x, base.at.y + c.top + making.shift.y},
                     atlas.surface, c.Offset(at.x, at.y));
    for (const Rect& patch : making.patches) put(patch);
  }
  atlases_.push_back(atlas);
}

// Makes the picture's surface: filled with the ground, then built by copies from the atlases.
Made RemotePictures::FromTiles(const Tiles& tiles, PictureView picture,
                               const std::vector<picture_tiles::Placement>& placements) {
  Made made;
  made.from_tiles = true;
  made.surface = server_.NewSurface(picture.Width(), picture.Height(), made.first_request);
  made.last_request =
      server_.Fill(made.surface, {0, 0, picture.Width(), picture.Height()}, tiles.split.ground);
  for (const picture_tiles::Placement& p : placements) {
    const picture_tiles::Tile& tile = tiles.split.tiles[p.tile];
    const TileSpot& spot = tiles.spots[p.tile];
    made.last_request = server_.Copy(atlases_[spot.atlas].surface, spot.at, made.surface,
                                     {p.x, p.y, p.x + tile.width, p.y + tile.height});
  }
  return made;
}

bool RemotePictures::TilesLost(std::uint32_t sequence, std::optional<Surface> surface,
                               std::vector<Surface>& lost) {
  const bool ours = std::any_of(atlases_.begin(), atlases_.end(),
                                [&](const Atlas& a) {
                                  return Within(sequence, a.first_request, a.last_request) ||
                                         (surface && *surface == a.surface);
                                }) ||
                    std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) {
                      return surface && *surface == s.made.surface;
                    });
  if (!ours) return false;
  const std::vector<Surface> taken = TakeSurfaces();
  lost.insert(lost.end(), taken.begin(), taken.end());
  Drop();
  tiles_refused_ = true;
  return true;
}

std::vector<Surface> RemotePictures::TakeSurfaces() {
  std::vector<Surface> taken;
  for (const Atlas& atlas : atlases_)
    if (atlas.surface != 0) taken.push_back(atlas.surface);
  for (const Spare& spare : spares_) taken.push_back(spare.made.surface);
  atlases_.clear();
  spares_.clear();
  return taken;
}

// The tiles are needed only to build pictures: the pictures made keep their own surfaces.
void RemotePictures::Drop() {
  for (const Surface surface : TakeSurfaces()) server_.FreeSurface(surface);
  tiles_.reset();
  by_size_.clear();
  known_made_ = false;
}

}  // namespace remote_pictures
