// The pictures, kept by the server as pixmaps and healed when it refuses or loses one, and the
// drawing from them into the window.
#include "platform/x11/x11_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/posix/mapped_memory.h"

namespace x11 {

namespace {

// Fixed header of a PutImage request, in bytes.
constexpr std::size_t kPutImageHeader = 24;
// Pictures larger than this are sent whole: splitting them would take long and much memory.
constexpr int kMostPixelsSplit = 512 * 512;

bool Splittable(PictureView picture) {
  return picture.Width() * picture.Height() <= kMostPixelsSplit;
}

// Creates `pixmap` and fills it with `picture`, converted to `format` where it is not
// blue-green-red, in bands of rows that each fit one request (a row always does: 32767 pixels
// of 4 bytes are less than the core protocol's 256 KiB). The requests' cookies, in order.
std::vector<xcb_void_cookie_t> PutPixmap(xcb_connection_t* connection, xcb_drawable_t parent,
                                         xcb_gcontext_t gc, const PixelFormat& format,
                                         std::size_t max_request_bytes, xcb_pixmap_t pixmap,
                                         PictureView picture, bool checked) {
  std::vector<std::uint8_t> converted;
  std::span<const std::uint8_t> image = picture.Bytes();
  if (!format.IsBgrx()) {
    converted = ConvertPicture(format, picture);
    image = converted;
  }
  const std::size_t row_bytes = format.RowBytes(picture.Width());
  const auto depth = static_cast<std::uint8_t>(format.depth);
  const auto width = static_cast<std::uint16_t>(picture.Width());
  std::vector<xcb_void_cookie_t> sent;
  sent.push_back((checked ? xcb_create_pixmap_checked : xcb_create_pixmap)(
      connection, depth, pixmap, parent, width, static_cast<std::uint16_t>(picture.Height())));
  const int rows =
      static_cast<int>(std::max<std::size_t>(1, (max_request_bytes - kPutImageHeader) / row_bytes));
  for (int y = 0; y < picture.Height(); y += rows) {
    const int h = std::min(rows, picture.Height() - y);
    // XCB has copied or written the bytes when this returns.
    sent.push_back((checked ? xcb_put_image_checked : xcb_put_image)(
        connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<std::uint16_t>(h), 0,
        static_cast<std::int16_t>(y), 0, depth,
        static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(h)),
        image.data() + row_bytes * static_cast<std::size_t>(y)));
  }
  return sent;
}

}  // namespace

void X11Backend::FillRect(const TRect& area, Rgb color) {
  FillArea(window_, area.Offset(offset_.x, offset_.y), PixelOf(color));
}

std::uint32_t X11Backend::FillArea(xcb_drawable_t target, const TRect& area, std::uint32_t pixel) {
  if (gc_foreground_ != pixel) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    gc_foreground_ = pixel;
  }
  const xcb_rectangle_t r{static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top),
                          static_cast<std::uint16_t>(area.Width()),
                          static_cast<std::uint16_t>(area.Height())};
  return xcb_poly_fill_rectangle(connection_, target, gc_, 1, &r).sequence;
}

// A picture the server failed is sent again, and waited for, at its next paint; drawn from the
// client's pixels while the server will not keep it.
void X11Backend::DrawPicture(PictureId picture, const TRect& source, TPoint face_at) {
  const TPoint at{face_at.x + offset_.x, face_at.y + offset_.y};
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) throw UnknownPicture(picture);
  if (!pictures_sent_) SendWaitingPictures();
  HeldPicture& held = found->second;
  if (held.pixmap == 0 && !SendPicture(held, true)) {
    PutPixels(window_, held.pixels, source, at);
    return;
  }
  xcb_copy_area(connection_, held.pixmap, window_, gc_, static_cast<std::int16_t>(source.left),
                static_cast<std::int16_t>(source.top), static_cast<std::int16_t>(at.x),
                static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(source.Width()),
                static_cast<std::uint16_t>(source.Height()));
}

// A pixmap of the window's depth, filled once. A picture the known plan builds is made by it,
// with all the plan's others, the first time one is added at a scale. The others added before
// the first paint wait for it and go together, built from their tiles where that costs less;
// one added later is built from the tiles on the server and any it adds, where that is exact and
// costs less, else sent whole. Pictures at another scale than those sent start a new set at
// their first paint.
PictureId X11Backend::AddPicture(PictureView picture) {
  if (window_ == 0) throw PlatformError("The main window does not exist");
  if (picture.Empty() || picture.Width() > 0x7FFF || picture.Height() > 0x7FFF)
    throw PlatformError("Picture size " + std::to_string(picture.Width()) + " x " +
                        std::to_string(picture.Height()) + " is out of range");
  HeldPicture held{picture};
  if (pictures_sent_ && !(sent_scale_ == scale_)) {
    DropTiles();
    pictures_sent_ = false;
  }
  if (TakeKnown(held)) {
    // built as the known plan says
  } else if (!pictures_sent_) {
    held.waiting = true;
  } else {
    const std::size_t known = split_ ? split_->tiles.size() : 0;
    std::optional<std::vector<picture_tiles::Placement>> placements;
    if (split_ && Splittable(picture)) {
      Scratch scratch;
      placements = picture_tiles::AddToSplit(*split_, picture, scratch.Memory());
    }
    if (placements) {
      if (split_->tiles.size() > known) SendTiles(known);
      BuildFromTiles(held, *placements);
    } else if (!FillWhole(held)) {
      SendPicture(held, false);
    }
  }
  const PictureId id = next_picture_++;
  pictures_[id] = std::move(held);
  return id;
}

// Makes and fills the picture's pixmap. Without `wait` a failure comes later as an X error event
// (OnXError); with it, the server's answer is awaited, and false means it refused the picture.
bool X11Backend::SendPicture(HeldPicture& held, bool wait) {
  held.from_tiles = false;
  held.pixmap = xcb_generate_id(connection_);
  const std::vector<xcb_void_cookie_t> sent = PutPixmap(
      connection_, window_, gc_, format_, max_request_bytes_, held.pixmap, held.pixels, wait);
  held.first_request = sent.front().sequence;
  held.last_request = sent.back().sequence;
  if (!wait) return true;
  // Every checked request is checked, so that no answer stays queued.
  bool refused = false, made = true;
  for (const xcb_void_cookie_t cookie : sent)
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      if (!refused) {
        TellXError(*error,
                   "the X server refused a picture; it is drawn from the program's copy "
                   "until the server takes it");
        made = cookie.sequence != sent.front().sequence;
      }
      refused = true;
      std::free(error);
    }
  if (refused && made) {  // made but not filled
    xcb_free_pixmap(connection_, held.pixmap);
    failed_pixmaps_.push_back(held.pixmap);
  }
  if (refused) held.pixmap = 0;
  return !refused;
}

// In bands that each fit one request.
std::uint32_t X11Backend::PutPixels(xcb_drawable_t target, PictureView picture, const TRect& source,
                                    TPoint at) {
  std::uint32_t last = 0;
  const std::size_t row_bytes = format_.RowBytes(source.Width());
  const int rows = static_cast<int>(
      std::max<std::size_t>(1, (max_request_bytes_ - kPutImageHeader) / row_bytes));
  for (int y = source.top; y < source.bottom; y += rows) {
    const int h = std::min(rows, source.bottom - y);
    const std::vector<std::uint8_t> band =
        ConvertPicture(format_, picture, {source.left, y, source.right, y + h});
    last = xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc_,
                         static_cast<std::uint16_t>(source.Width()), static_cast<std::uint16_t>(h),
                         static_cast<std::int16_t>(at.x),
                         static_cast<std::int16_t>(at.y + y - source.top), 0,
                         static_cast<std::uint8_t>(format_.depth),
                         static_cast<std::uint32_t>(band.size()), band.data())
               .sequence;
  }
  return last;
}

void X11Backend::RemovePicture(PictureId picture) {
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) return;
  if (found->second.pixmap != 0) xcb_free_pixmap(connection_, found->second.pixmap);
  pictures_.erase(found);
}

// An error answering one of our requests. One about a picture (naming its pixmap, or answering
// the requests that made it) means the server refused or lost it: the window is painted again,
// which sends the picture anew. Anything else ends the program (see backend.h): the server
// refused what the window needs, and a window that goes on without it shows what nobody meant.
void X11Backend::OnXError(const xcb_generic_error_t& error) {
  // Requests naming the window another program destroyed fail; that is told by itself.
  if (window_destroyed_) return;
  const bool names_drawable = error.error_code == XCB_DRAWABLE || error.error_code == XCB_PIXMAP;
  if (names_drawable && std::find(failed_pixmaps_.begin(), failed_pixmaps_.end(),
                                  error.resource_id) != failed_pixmaps_.end())
    return;
  if (OnAtlasError(error, names_drawable)) return;
  const auto is_ours = [&](const HeldPicture& held, bool by_sequence) {
    if (held.pixmap == 0) return false;
    if (by_sequence)  // wraps as the sequence numbers do
      return error.full_sequence - held.first_request <= held.last_request - held.first_request;
    return names_drawable && error.resource_id == held.pixmap;
  };
  for (const bool by_sequence : {true, false})
    for (auto& [id, held] : pictures_)
      if (is_ours(held, by_sequence)) {
        TellXError(error, by_sequence ? "the X server refused a picture; it is sent again"
                                      : "the X server lost a picture; it is sent again");
        xcb_free_pixmap(connection_, held.pixmap);
        failed_pixmaps_.push_back(held.pixmap);
        held.pixmap = 0;
        InvalidateRect(DeviceClient());
        return;
      }
  throw PlatformError("the X server of display \"" + DisplayName() +
                      "\" refused a request: " + XErrorText(error));
}

// Sends the pictures that waited for the first paint: those of one colour by a fill, and at a
// whole scale the rest split together
// and built on the server as a plan made now says (checked pixel for pixel); the others, and
// all at other scales, whole.
void X11Backend::SendWaitingPictures() {
  pictures_sent_ = true;
  sent_scale_ = scale_;
  std::vector<HeldPicture*> waiting;
  for (auto& [id, held] : pictures_)
    if (held.waiting) {
      held.waiting = false;
      waiting.push_back(&held);
    }
  std::vector<HeldPicture*> split;
  std::vector<PictureView> views;
  for (HeldPicture* held : waiting) {
    if (FillWhole(*held)) continue;
    if (scale_.Whole() && Splittable(held->pixels)) {
      split.push_back(held);
      views.push_back(held->pixels);
    } else {
      SendPicture(*held, false);
    }
  }
  if (split.empty()) return;
  // The work's scratch goes back to the kernel at once when it is done.
  picture_plan::Plan plan;
  {
    Scratch scratch;
    split_ = picture_tiles::SplitPictures(views, scratch.Memory());
    plan = picture_plan::PlanPictures(*split_, views, scratch.Memory());
  }
  if (std::find(plan.built.begin(), plan.built.end(), true) == plan.built.end()) {
    split_.reset();  // nothing to build, or to add to later
  } else {
    std::vector<TPoint> sizes;
    for (const HeldPicture* held : split)
      sizes.push_back({held->pixels.Width(), held->pixels.Height()});
    const auto made = RunPlan(plan, sizes);
    for (std::size_t i = 0; i < split.size(); ++i)
      if (made[i].first != 0) {
        split[i]->pixmap = made[i].first;
        split[i]->from_tiles = true;
        split[i]->first_request = split[i]->last_request = made[i].second;
      }
    tile_spots_.clear();
    for (const TPoint at : plan.tile_spots) tile_spots_.push_back({atlases_.size() - 1, at});
    split_->pictures.clear();  // kept in the pictures' pixmaps
  }
  for (std::size_t i = 0; i < split.size(); ++i)
    if (!plan.built[i]) SendPicture(*split[i], false);
}

// The plan is read at the first picture, and run once per scale: every picture it builds is made
// then, and kept until a picture shows it.
bool X11Backend::TakeKnown(HeldPicture& held) {
  if (!scale_.Whole() || known_plan_bytes_.empty()) return false;
  if (!known_plan_) known_plan_ = known_plan::Read(known_plan_bytes_);
  if (!known_plan_) {
    known_plan_bytes_ = {};  // not a plan: the pictures are split as any others
    return false;
  }
  const int scale = scale_.Numerator();
  const std::optional<std::size_t> which = known_plan::Find(*known_plan_, held.pixels, scale);
  if (!which) return false;
  if (known_built_ && !(known_scale_ == scale_)) DropTiles();
  if (!known_built_) {
    std::vector<TPoint> sizes;
    for (const known_plan::PictureKey& key : known_plan_->pictures)
      sizes.push_back({key.width * scale, key.height * scale});
    const auto made = RunPlan(known_plan::Scaled(known_plan_->plan, scale), sizes);
    for (std::size_t i = 0; i < made.size(); ++i)
      spares_.push_back({i, made[i].first, made[i].second});
    known_built_ = true;
    known_scale_ = scale_;
  }
  const auto spare = std::find_if(spares_.begin(), spares_.end(),
                                  [&](const Spare& s) { return s.which == *which; });
  if (spare == spares_.end()) return false;  // taken by an equal picture: this one goes as any
  held.pixmap = spare->pixmap;
  held.from_tiles = true;
  held.first_request = held.last_request = spare->request;
  spares_.erase(spare);
  return true;
}

bool X11Backend::FillWhole(HeldPicture& held) {
  const PictureView p = held.pixels;
  const std::uint8_t* first = p.Row(0).data();
  if (first[3] != 255) return false;
  for (int y = 0; y < p.Height(); ++y) {
    const std::uint8_t* row = p.Row(y).data();
    for (int x = 0; x < p.Width(); ++x)
      if (std::memcmp(row + 4 * static_cast<std::size_t>(x), first, 4) != 0) return false;
  }
  held.from_tiles = false;
  held.pixmap = xcb_generate_id(connection_);
  held.first_request =
      xcb_create_pixmap(connection_, static_cast<std::uint8_t>(format_.depth), held.pixmap, window_,
                        static_cast<std::uint16_t>(p.Width()),
                        static_cast<std::uint16_t>(p.Height()))
          .sequence;
  held.last_request =
      FillArea(held.pixmap, {0, 0, p.Width(), p.Height()}, PixelOf({first[2], first[1], first[0]}));
  return true;
}

std::vector<std::pair<xcb_pixmap_t, std::uint32_t>> X11Backend::RunPlan(
    const picture_plan::Plan& plan, std::span<const TPoint> sizes) {
  const auto depth = static_cast<std::uint8_t>(format_.depth);
  TileAtlas atlas;  // no pixmap where there are no tiles
  // The sequence numbers of the plan's requests, the first and the last.
  std::optional<std::uint32_t> first;
  std::uint32_t last = 0;
  const auto sent = [&](std::uint32_t sequence) {
    if (!first) first = sequence;
    last = sequence;
  };
  if (plan.atlas_width > 0 && plan.atlas_height > 0) {
    atlas.pixmap = xcb_generate_id(connection_);
    sent(xcb_create_pixmap(connection_, depth, atlas.pixmap, window_,
                           static_cast<std::uint16_t>(plan.atlas_width),
                           static_cast<std::uint16_t>(plan.atlas_height))
             .sequence);
  }
  std::vector<std::pair<xcb_pixmap_t, std::uint32_t>> made(sizes.size(), {0, 0});
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!plan.built[i]) continue;
    made[i].first = xcb_generate_id(connection_);
    made[i].second = xcb_create_pixmap(connection_, depth, made[i].first, window_,
                                       static_cast<std::uint16_t>(sizes[i].x),
                                       static_cast<std::uint16_t>(sizes[i].y))
                         .sequence;
    sent(made[i].second);
  }
  const auto drawable = [&](std::size_t surface) {
    return surface == picture_plan::kAtlas ? atlas.pixmap
                                           : made[surface - picture_plan::kFirstPicture].first;
  };
  const std::uint32_t ground = PixelOf(plan.ground);
  for (const picture_plan::Step& step : plan.steps) {
    const xcb_drawable_t target = drawable(step.target);
    const TRect& a = step.area;
    switch (step.kind) {
      case picture_plan::Step::Kind::kFill:
        sent(FillArea(target, a, ground));
        break;
      case picture_plan::Step::Kind::kCopy:
        sent(xcb_copy_area(
                 connection_, drawable(step.source), target, gc_,
                 static_cast<std::int16_t>(step.from.x), static_cast<std::int16_t>(step.from.y),
                 static_cast<std::int16_t>(a.left), static_cast<std::int16_t>(a.top),
                 static_cast<std::uint16_t>(a.Width()), static_cast<std::uint16_t>(a.Height()))
                 .sequence);
        break;
      case picture_plan::Step::Kind::kPut:
        sent(PutPixels(target, step.pixels.View(), {0, 0, a.Width(), a.Height()}, {a.left, a.top}));
        break;
    }
  }
  atlas.first_request = first.value_or(0);
  atlas.last_request = last;
  atlases_.push_back(atlas);
  return made;
}

// The tiles from `first` on, packed in shelves of one atlas pixmap sent in as few requests as
// the server takes.
void X11Backend::SendTiles(std::size_t first) {
  const std::vector<picture_tiles::Tile>& tiles = split_->tiles;
  if (first >= tiles.size()) return;
  const std::span<const picture_tiles::Tile> added(tiles.data() + first, tiles.size() - first);
  const picture_plan::Packing packing = picture_plan::PackTiles(added);
  Bitmap32 atlas(packing.width, packing.height);
  tile_spots_.resize(tiles.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const picture_tiles::Tile& tile = added[i];
    const TPoint at = packing.spots[i];
    tile_spots_[first + i] = {atlases_.size(), at};
    const auto row = static_cast<std::size_t>(tile.width) * 4;
    for (int ty = 0; ty < tile.height; ++ty)
      std::memcpy(atlas.MutableRow(at.y + ty).data() + static_cast<std::size_t>(at.x) * 4,
                  tile.bgra.data() + row * static_cast<std::size_t>(ty), row);
  }
  TileAtlas sent{xcb_generate_id(connection_)};
  const std::vector<xcb_void_cookie_t> cookies = PutPixmap(
      connection_, window_, gc_, format_, max_request_bytes_, sent.pixmap, atlas.View(), false);
  sent.first_request = cookies.front().sequence;
  sent.last_request = cookies.back().sequence;
  atlases_.push_back(sent);
}

// The picture's pixmap filled with the ground and built by copies from the atlases.
void X11Backend::BuildFromTiles(HeldPicture& held,
                                const std::vector<picture_tiles::Placement>& placements) {
  const PictureView picture = held.pixels;
  held.pixmap = xcb_generate_id(connection_);
  held.from_tiles = true;
  held.first_request =
      xcb_create_pixmap(connection_, static_cast<std::uint8_t>(format_.depth), held.pixmap, window_,
                        static_cast<std::uint16_t>(picture.Width()),
                        static_cast<std::uint16_t>(picture.Height()))
          .sequence;
  held.last_request =
      FillArea(held.pixmap, {0, 0, picture.Width(), picture.Height()}, PixelOf(split_->ground));
  for (const picture_tiles::Placement& p : placements) {
    const picture_tiles::Tile& tile = split_->tiles[p.tile];
    const TileSpot& spot = tile_spots_[p.tile];
    held.last_request =
        xcb_copy_area(connection_, atlases_[spot.atlas].pixmap, held.pixmap, gc_,
                      static_cast<std::int16_t>(spot.at.x), static_cast<std::int16_t>(spot.at.y),
                      static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
                      static_cast<std::uint16_t>(tile.width),
                      static_cast<std::uint16_t>(tile.height))
            .sequence;
  }
}

// Whether the error is about an atlas, by its requests or its pixmap: then the pictures built
// from the tiles may be wrong, so they are sent whole at their next paint, and so is every
// picture from then on.
bool X11Backend::OnAtlasError(const xcb_generic_error_t& error, bool names_drawable) {
  const bool ours = std::any_of(atlases_.begin(), atlases_.end(), [&](const TileAtlas& atlas) {
    return error.full_sequence - atlas.first_request <= atlas.last_request - atlas.first_request ||
           (names_drawable && error.resource_id == atlas.pixmap);
  });
  if (!ours) return false;
  TellXError(error, "the X server refused or lost the pictures' tiles; they are sent whole");
  for (const TileAtlas& atlas : atlases_) failed_pixmaps_.push_back(atlas.pixmap);
  for (const Spare& spare : spares_) failed_pixmaps_.push_back(spare.pixmap);
  DropTiles();
  known_plan_bytes_ = {};
  for (auto& [id, held] : pictures_)
    if (held.from_tiles && held.pixmap != 0) {
      xcb_free_pixmap(connection_, held.pixmap);
      failed_pixmaps_.push_back(held.pixmap);
      held.pixmap = 0;
      held.from_tiles = false;
    }
  InvalidateRect(DeviceClient());
  return true;
}

// The tiles are needed only to build pictures: the pictures built keep their own pixmaps.
void X11Backend::DropTiles() {
  for (const TileAtlas& atlas : atlases_)
    if (atlas.pixmap != 0) xcb_free_pixmap(connection_, atlas.pixmap);
  for (const Spare& spare : spares_) xcb_free_pixmap(connection_, spare.pixmap);
  spares_.clear();
  known_built_ = false;
  atlases_.clear();
  tile_spots_.clear();
  split_.reset();
}

// Each kind of error once: one that comes back at every redraw would fill the log.
void X11Backend::TellXError(const xcb_generic_error_t& error, const char* what) {
  if (!told_.emplace(error.error_code, error.major_code, error.minor_code).second) return;
  std::fprintf(stderr, "zegar: X error %u on request %u.%u: %s\n", error.error_code,
               error.major_code, error.minor_code, what);
}

}  // namespace x11
