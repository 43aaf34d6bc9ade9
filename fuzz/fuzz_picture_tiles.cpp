// Small pictures of few colours, so that tiles repeat, split together and one added later:
// every picture the split or its plan builds must be the picture itself, and the split must cost
// less than the pictures whole. Anything else crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/x11/remote_pictures/picture_plan.h"
#include "platform/x11/remote_pictures/picture_tiles.h"

namespace {

constexpr int kMostPictures = 4;
constexpr int kMostSide = 40;
constexpr Rgb kPalette[] = {{0, 0, 0}, {200, 180, 120}, {255, 255, 255}, {60, 40, 0}};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool Done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

// A picture of the palette's colours: runs of one colour, so that it has areas alike.
Bitmap32 Picture(Reader& in) {
  const int width = 1 + in.Next() % kMostSide, height = 1 + in.Next() % kMostSide;
  Bitmap32 b(width, height);
  int left = 0;
  Rgb colour;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (left == 0) {
        const std::uint8_t v = in.Next();
        colour = kPalette[v % 4];
        left = 1 + v / 4;
      }
      --left;
      b.SetPixel(x, y, colour);
    }
  return b;
}

void Expect(bool holds) {
  if (!holds) std::abort();
}

void ExpectBuilt(const picture_tiles::Split& split,
                 const std::vector<picture_tiles::Placement>& placements, const Bitmap32& picture) {
  Expect(picture_tiles::Compose(split.tiles, placements, picture.Width(), picture.Height(),
                                split.ground) == picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const int count = 1 + in.Next() % kMostPictures;
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(Picture(in));
  const Bitmap32 later = Picture(in);

  std::vector<PictureView> views;
  std::size_t whole = 0;
  for (const Bitmap32& p : pictures) {
    views.push_back(p.View());
    whole += p.Bytes().size();
  }
  picture_tiles::Split split = picture_tiles::SplitPictures(views);
  Expect(split.pictures.size() == pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (split.pictures[i]) ExpectBuilt(split, *split.pictures[i], pictures[i]);
  Expect(picture_tiles::SplitBytes(split, views) <= whole);
  // The plan builds what the split does, exactly, the steps run as the server runs them.
  const picture_plan::Plan plan = picture_plan::PlanPictures(split, views);
  const picture_plan::Surfaces made = picture_plan::Run(plan, views);
  Expect(made.pictures.size() == pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    Expect(plan.built[i] == split.pictures[i].has_value());
    if (plan.built[i]) Expect(made.pictures[i] == pictures[i]);
  }

  const std::size_t tiles = split.tiles.size();
  if (const auto placements = picture_tiles::AddToSplit(split, later.View()))
    ExpectBuilt(split, *placements, later);
  else
    Expect(split.tiles.size() == tiles);
  return 0;
}
