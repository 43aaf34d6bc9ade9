// The unit that makes pictures on a server for few bytes, run against a server in memory that
// does what an X server does with each request: every picture it makes reads back exactly, the
// known plan's pictures are made once per scale and taken as they come, a picture of one colour
// is one fill, and a lost atlas gives up the tiles.
#include "platform/x11/remote_pictures/remote_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/artwork.h"
#include "resources/embedded.h"
#include "tests/clock_on_null.h"

namespace {

using remote_pictures::Made;
using remote_pictures::Surface;

class MemoryServer : public remote_pictures::Server {
 public:
  Surface NewSurface(int width, int height, std::uint32_t& request) override {
    request = ++requests;
    surfaces[next_] = Bitmap32(width, height);
    surfaces[next_].Fill({1, 2, 3});  // not the ground: what no request wrote shows
    return next_++;
  }
  void FreeSurface(Surface surface) override { surfaces.erase(surface); }
  std::uint32_t Fill(Surface target, const Rect& area, Rgb color) override {
    ++fills;
    Bitmap32& b = surfaces.at(target);
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) b.SetPixel(x, y, color);
    return ++requests;
  }
  std::uint32_t Copy(Surface source, Point from, Surface target, const Rect& area) override {
    const Bitmap32 read = surfaces.at(source);  // read whole before any is written
    Bitmap32& b = surfaces.at(target);
    for (int y = 0; y < area.Height(); ++y)
      for (int x = 0; x < area.Width(); ++x)
        b.SetPixel(area.left + x, area.top + y, read.GetRgb(from.x + x, from.y + y));
    return ++requests;
  }
  std::uint32_t Put(Surface target, PictureView pixels, Point at) override {
    put_bytes += pixels.Bytes().size();
    Bitmap32& b = surfaces.at(target);
    for (int y = 0; y < pixels.Height(); ++y)
      for (int x = 0; x < pixels.Width(); ++x) {
        const std::uint8_t* p = pixels.Row(y).data() + 4 * x;
        b.SetPixel(at.x + x, at.y + y, {p[2], p[1], p[0]});
      }
    return ++requests;
  }
  // The top-left of a surface the size of `picture`.
  Bitmap32 Shown(Surface surface, PictureView picture) const {
    Bitmap32 out(picture.Width(), picture.Height());
    out.Blit(surfaces.at(surface), 0, 0);
    return out;
  }

  std::map<Surface, Bitmap32> surfaces;
  std::uint32_t requests = 0;
  std::size_t fills = 0, put_bytes = 0;

 private:
  Surface next_ = 1;
};

struct Fixture {
  MemoryServer server;
  remote_pictures::RemotePictures unit{
      server, [] { return std::make_unique<std::pmr::monotonic_buffer_resource>(); }};
};

Bitmap32 Repeated(const Bitmap32& b, int scale, int rows) {
  Bitmap32 out(b.Width() * scale, rows * scale);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.GetRgb(x / scale, y / scale));
  return out;
}

void ExpectShown(const MemoryServer& server, const Made& made, const Bitmap32& picture) {
  ASSERT_NE(made.surface, 0u);
  EXPECT_EQ(server.Shown(made.surface, picture.View()), picture);
}

// At 1x, 2x and 3x (the face cut one row short, as the window is), the first digit made runs
// the known plan; every digit and the colon then reads back exactly and costs no request more.
TEST(RemotePictures, KnownPicturesAreMadeOnceAndTakenAsTheyCome) {
  for (const int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Fixture f;
    f.unit.KnowPlan(embedded::PicturePlan());
    f.unit.Use(ScreenScale(scale, 1));
    std::vector<Bitmap32> pictures;
    for (int d = 0; d < 10; ++d) pictures.push_back(Repeated(artwork::DrawDigit(d), scale, 149));
    pictures.push_back(Repeated(artwork::DrawColon(), scale, 149));
    const Made first = f.unit.MakeKnown(pictures[4].View());
    const std::uint32_t after_plan = f.server.requests;
    ExpectShown(f.server, first, pictures[4]);
    EXPECT_TRUE(first.from_tiles);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      if (i == 4) continue;
      const Made made = f.unit.Make(pictures[i].View(), false);
      ExpectShown(f.server, made, pictures[i]);
    }
    EXPECT_EQ(f.server.requests, after_plan) << "requests for pictures made already";
    EXPECT_LE(f.server.put_bytes, std::size_t{12 * 1024} * scale * scale);
  }
}

// Made together: the known ones by the plan, a margin of one colour by one fill, a changed digit
// split and planned with the other one the plan does not know; each reads back exactly.
TEST(RemotePictures, WhatThePlanDoesNotKnowIsMadeFromTiles) {
  Fixture f;
  f.unit.KnowPlan(embedded::PicturePlan());
  Bitmap32 changed = artwork::DrawDigit(3);
  changed.SetPixel(50, 75, {1, 2, 3});
  Bitmap32 margin(20, 149);
  margin.Fill({0, 0, 0});
  Bitmap32 other = artwork::DrawDigit(5);
  other.SetPixel(10, 10, {9, 9, 9});
  const std::vector<Bitmap32> pictures = {artwork::DrawDigit(1), changed, margin, other,
                                          artwork::DrawColon()};
  std::vector<PictureView> views;
  for (const Bitmap32& p : pictures) views.push_back(p.View());
  const std::vector<Made> made = f.unit.MakeTogether(views, false);
  ASSERT_EQ(made.size(), pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    ExpectShown(f.server, made[i], pictures[i]);
  }
  EXPECT_FALSE(made[2].from_tiles);
  EXPECT_EQ(made[2].last_request - made[2].first_request, 1u) << "the margin: more than a fill";
  EXPECT_LT(f.server.put_bytes, 2 * pictures[1].Bytes().size()) << "changed digits sent whole";
}

// An error about the atlas gives the tiles up: their surfaces are reported lost, and the
// pictures from then on are not made (they go whole), the known plan's neither.
TEST(RemotePictures, LostTilesAreGivenUp) {
  Fixture f;
  f.unit.KnowPlan(embedded::PicturePlan());
  const Bitmap32 digit = artwork::DrawDigit(7);
  const Made made = f.unit.MakeKnown(digit.View());
  ASSERT_NE(made.surface, 0u);
  std::vector<Surface> lost;
  EXPECT_FALSE(f.unit.TilesLost(made.last_request + 1000, std::nullopt, lost));
  EXPECT_TRUE(f.unit.TilesLost(made.first_request, std::nullopt, lost));
  EXPECT_FALSE(lost.empty());
  const Bitmap32 later = artwork::DrawDigit(8);
  EXPECT_EQ(f.unit.Make(later.View(), true).surface, 0u);
}

// Over a slow link at 1.5x and 2x, the pictures the clock window hands over (the first face's,
// then each digit's first showing in a cell of the seconds) are made from tiles: each reads back
// exactly, the first face costs at most 60 KB times the scale's square, and no digit shown later
// costs an eighth of it whole, its new tiles made from like ones the server has.
TEST(RemotePictures, OverASlowLinkOtherScalesAreMadeFromTiles) {
  for (const ScreenScale scale : {ScreenScale(3, 2), ScreenScale(2, 1)}) {
    SCOPED_TRACE("at " + std::to_string(scale.Numerator()) + "/" +
                 std::to_string(scale.Denominator()));
    ClockOnNull window;
    NullBackend* backend = window.backend;
    backend->SetScale(scale);
    backend->PaintInvalidated();

    Fixture f;
    f.unit.Use(scale);
    std::vector<PictureView> first;
    for (const auto& [id, picture] : backend->pictures) first.push_back(picture.View());
    const std::vector<Made> first_made = f.unit.MakeTogether(first, true);
    std::size_t whole = 0, face_bytes = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      SCOPED_TRACE("first face, picture " + std::to_string(i));
      const Bitmap32 want(first[i].Width(), first[i].Height(), first[i].Bytes());
      if (first_made[i].surface == 0)
        face_bytes += first[i].Bytes().size();  // the backend sends it whole
      else
        ExpectShown(f.server, first_made[i], want);
      whole += first[i].Bytes().size();
    }
    // Each request besides its pixels costs at most the 28 bytes of a copy.
    const auto sent = [&] { return f.server.put_bytes + 28 * f.server.requests; };
    face_bytes += sent();
    const auto num = static_cast<std::size_t>(scale.Numerator());
    const auto den = static_cast<std::size_t>(scale.Denominator());
    EXPECT_LE(face_bytes, 60 * 1024 * num * num / (den * den));
    std::printf("first face: %zu bytes for pictures of %zu bytes whole\n", face_bytes, whole);

    std::size_t later_whole = 0, later_count = 0;
    const std::size_t before = sent();
    std::map<PictureId, bool> seen;
    for (const auto& [id, picture] : backend->pictures) seen[id] = true;
    for (int second = 0; second < 12; ++second) {
      window.Tick();
      for (const auto& [id, picture] : backend->pictures) {
        if (seen[id]) continue;
        seen[id] = true;
        SCOPED_TRACE("a picture added later, " + std::to_string(picture.Width()) + " x " +
                     std::to_string(picture.Height()));
        const std::size_t ahead = sent();
        const Made m = f.unit.Make(picture.View(), true);
        const Bitmap32 want(picture.Width(), picture.Height(), picture.Bytes());
        ExpectShown(f.server, m, want);
        EXPECT_LT(sent() - ahead, picture.Bytes().size() / 8);
        later_whole += picture.Bytes().size();
        ++later_count;
      }
    }
    EXPECT_GT(later_count, 0u);
    std::printf("%zu pictures added later: %zu bytes for %zu bytes whole\n", later_count,
                sent() - before, later_whole);
  }
}

}  // namespace
