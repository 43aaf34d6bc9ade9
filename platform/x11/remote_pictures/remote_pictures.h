// How pictures are made on a server that keeps surfaces and fills them by request, for few bytes:
// as the program's known plan says where they are its pictures (at 1x or a whole scale), by a
// fill where they are of one colour, else from tiles in an atlas (split and planned from the
// pixels) where that is exact and costs less. It owns the split, the plans, the atlases and
// their healing, and speaks to the server only through Server. Pure: no window system here.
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
  virtual std::uint32_t Fill(Surface target, const TRect& area, Rgb color) = 0;
  // The area of `target` from `source` at `from`, as if read whole before any is written.
  virtual std::uint32_t Copy(Surface source, TPoint from, Surface target, const TRect& area) = 0;
  // All of `pixels` with its top-left at `at`, in as many requests as it takes.
  virtual std::uint32_t Put(Surface target, PictureView pixels, TPoint at) = 0;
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
  // A picture as the known plan builds it, or by a fill, or from the tiles made so far and
  // any it adds. Over a link seen to be `slow`, at a scale that is not whole, also from tiles
  // of the pictures of its size (at such a scale those of a cell's interior or of a band at one
  // phase, whose balls lie alike): the first of a size split and planned on its own, the others
  // cut on its lines. Elsewhere that work is not worth its time, and nothing is made.
  Made Make(PictureView picture, bool slow);
  // Pictures made together: those the known plan does not build and of more than one colour
  // split together (at a whole scale) and built as a plan made now says; at another scale over
  // a `slow` link each as Make makes it.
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
    TPoint at;
  };
  struct Spare {
    std::size_t which = 0;
    Made made;
  };
  // Tiles of pictures cut on one split's lines, with where each tile is.
  struct Tiles {
    picture_tiles::Split split;
    std::vector<TileSpot> spots;
  };
  // The plan's pictures of `sizes` made in one range of requests, kept as an atlas's.
  std::vector<Made> Run(const picture_plan::Plan& plan, std::span<const TPoint> sizes);
  Made FillWhole(PictureView picture);
  // Cut on the lines of `tiles`, with the tiles it adds sent in an atlas of their own.
  Made AddTo(Tiles& tiles, PictureView picture);
  // At a scale that is not whole, over a slow link (see Make).
  Made MakeBySize(PictureView picture);
  void SendTiles(Tiles& tiles, std::size_t first);
  Made FromTiles(const Tiles& tiles, PictureView picture,
                 const std::vector<picture_tiles::Placement>& placements);
  void Drop();

  Server& server_;
  ScratchMaker scratch_;
  ScreenScale scale_;
  bool tiles_refused_ = false;
  std::span<const std::uint8_t> known_plan_bytes_;
  std::optional<known_plan::KnownPlan> known_plan_;  // read at the first picture
  bool known_made_ = false;                          // its pictures made, at scale_
  std::vector<Spare> spares_;                        // the known plan's pictures no picture is yet
  std::optional<Tiles> tiles_;                       // of the pictures made together
  // Of the pictures of each size (width, height) at a scale that is not whole: none where the
  // first of that size did not split.
  std::map<std::pair<int, int>, std::optional<Tiles>> by_size_;
  std::vector<Atlas> atlases_;
};

}  // namespace remote_pictures
