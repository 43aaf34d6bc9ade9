// Makes pictures for few bytes on a server that keeps surfaces and fills them by request. The
// program's own pictures (at 1x or a whole scale) are built as its known plan says; a picture of
// one colour is a fill; any other is built from tiles in an atlas, split and planned from its
// pixels, where that is exact and costs less than the picture whole. This unit owns the split,
// the plans, the atlases and their healing, and speaks to the server only through Server. It is
// pure: no window system here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/scale/screen_scale.h"
#include "platform/x11/remote_pictures/known_plan.h"
#include "platform/x11/remote_pictures/picture_plan.h"
#include "platform/x11/remote_pictures/picture_tiles.h"

namespace remote_pictures {

// A surface the server keeps; 0 is none.
using Surface = std::uint32_t;

// What the unit asks of the connection. Each returns the sequence number of its (last) request.
class Server {
 public:
  virtual ~Server() = default;
  // A surface of the window's depth; `request` is the request that makes it.
  virtual Surface NewSurface(int width, int height, std::uint32_t& request) = 0;
  virtual void FreeSurface(Surface surface) = 0;
  virtual std::uint32_t Fill(Surface target, const Rect& area, Rgb color) = 0;
  // The area of `target` from `source` at `from`, as if read whole before any is written.
  virtual std::uint32_t Copy(Surface source, Point from, Surface target, const Rect& area) = 0;
  // All of `pixels` with its top-left at `at`, in as many requests as it takes.
  virtual std::uint32_t Put(Surface target, PictureView pixels, Point at) = 0;
};

// How a picture was made: its surface (0 where it was not, and is to be sent whole) and the
// requests that made it; one made from tiles is lost with them.
struct Made {
  Surface surface = 0;
  std::uint32_t first_request = 0, last_request = 0;
  bool from_tiles = false;
};

// Memory for one piece of work's scratch, given back whole when it goes.
using ScratchMaker = std::function<std::unique_ptr<std::pmr::memory_resource>()>;

class RemotePictures {
 public:
  RemotePictures(Server& server, ScratchMaker scratch)
      : server_(server), scratch_(std::move(scratch)) {}
  RemotePictures(const RemotePictures&) = delete;
  RemotePictures& operator=(const RemotePictures&) = delete;

  // The program's plan for the pictures it knows when it is built (known_plan.h); bytes that
  // are no plan are ignored. They must outlive this.
  void KnowPlan(std::span<const std::uint8_t> plan) { known_plan_bytes_ = plan; }
  // Pictures from now on are at `scale`. A new scale frees what was made for the old one (the
  // pictures made keep their surfaces) and reports true.
  bool Use(ScreenScale scale);

  // A picture as the known plan builds it; nothing made where the plan does not know it.
  Made MakeKnown(PictureView picture);
  // Makes a picture as the known plan builds it, or by a fill, or from the tiles made so far
  // and any it adds. At a scale that is not whole, over a link seen to be `slow`, it also uses
  // the tiles of the pictures of its size: at such a scale those are a cell's interior or a
  // band at one phase, whose balls lie alike. The first picture of a size is split and planned
  // on its own, and the others are cut on its lines. Over a slow link, a tile a picture adds is
  // made from a like tile the server has where that costs less than its pixels. On a fast link
  // that work is not worth its time, so nothing is made and the picture goes whole.
  Made Make(PictureView picture, bool slow);
  // Makes pictures together. At a whole scale, those that the known plan does not build and
  // that have more than one colour are split together and built as a plan made now says; at
  // another scale, over a `slow` link, the same is done for them as one group.
  std::vector<Made> MakeTogether(std::span<const PictureView> pictures, bool slow);

  // Whether an error (of request `sequence`, naming `surface` where it names one) is about the
  // tiles. Then they are all given up: their surfaces are appended to `lost`, every picture
  // made from tiles is to be sent whole, and so is every picture from then on.
  bool TilesLost(std::uint32_t sequence, std::optional<Surface> surface,
                 std::vector<Surface>& lost);

 private:
  struct Atlas {
    Surface surface = 0;
    std::uint32_t first_request = 0, last_request = 0;
  };
  struct TileSpot {
    std::size_t atlas = 0;
    Point at;
  };
  struct Spare {
    std::size_t which = 0;
    Made made;
  };
  // The tiles of pictures cut on one split's lines, and where each tile lies.
  struct Tiles {
    picture_tiles::Split split;
    std::vector<TileSpot> spots;
  };
  // Makes the plan's pictures, of `sizes`, in one range of requests, which the atlas keeps.
  std::vector<Made> Run(const picture_plan::Plan& plan, std::span<const Point> sizes);
  Made FillWhole(PictureView picture);
  // Cuts a picture on the lines of `tiles` and sends the tiles it adds in an atlas of their own;
  // over a `slow` link each is made from a like tile the server has where that costs less.
  Made AddTo(Tiles& tiles, PictureView picture, bool slow);
  // Makes a picture from the tiles of its size, at a scale that is not whole over a slow link
  // (see Make).
  Made MakeBySize(PictureView picture);
  void SendTiles(Tiles& tiles, std::size_t first,
                 std::span<const picture_plan::TileMaking> makings);
  Made FromTiles(const Tiles& tiles, PictureView picture,
                 const std::vector<picture_tiles::Placement>& placements);
  int Reach() const;
  // Takes the surfaces of the atlases and of the known plan's spare pictures out of the unit,
  // which holds none of them after.
  std::vector<Surface> TakeSurfaces();
  void Drop();

  Server& server_;
  ScratchMaker scratch_;
  ScreenScale scale_;
  bool tiles_refused_ = false;
  std::span<const std::uint8_t> known_plan_bytes_;
  std::optional<known_plan::KnownPlan> known_plan_;  // read at the first picture
  bool known_made_ = false;                          // its pictures are made, at scale_
  std::vector<Spare> spares_;   // the known plan's pictures that no picture handed over is yet
  std::optional<Tiles> tiles_;  // the tiles of the pictures made together
  // The tiles of the pictures of each size (width, height) at a scale that is not whole; none
  // where the first picture of that size did not split.
  std::map<std::pair<int, int>, std::optional<Tiles>> by_size_;
  std::vector<Atlas> atlases_;
};

}  // namespace remote_pictures
