// A window's face at a scale other than 1, cut into tiles and drawn from the pictures the window
// system keeps of them, checked against the whole face resampled at once.
#include "platform/components/scaled_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/null/null_backend.h"
#include "platform/scale/resample.h"
#include "resources/artwork.h"

namespace {

// A face like the clock's, cut short: an 8, a digit beside it and another 8 further on, each
// cell 100 x 150 from the top of a face 149 high, the digits' balls running to the cells' right
// edges.
constexpr int kWidth = 400, kHeight = 149;
constexpr int kFirstEight = 20, kBeside = 120;

Bitmap32 FaceOf(int digit_beside, int second_eight) {
  Bitmap32 face(kWidth, kHeight);
  face.Blit(artwork::DrawDigit(8), kFirstEight, 0);
  face.Blit(artwork::DrawDigit(digit_beside), kBeside, 0);
  face.Blit(artwork::DrawDigit(8), second_eight, 0);
  return face;
}

// The picture drawn over the device pixel (x, y) by the draws recorded.
PictureId PictureAt(const NullBackend& backend, int x, int y) {
  for (const NullBackend::Draw& draw : backend.draws) {
    const Rect drawn{draw.at.x, draw.at.y, draw.at.x + draw.source.Width(),
                     draw.at.y + draw.source.Height()};
    if (x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom)
      return draw.picture;
  }
  ADD_FAILURE() << "nothing drawn at " << x << "," << y;
  return 0;
}

// The face drawn whole, then a tick's change of one cell drawn by the areas ScaledFace names,
// then the change undone. `shared`: the two 8s lie in the same phase of the device grid (any
// place at a whole scale), so the middles of both are drawn from one picture.
TEST(ScaledFace, ShowsTheWholeFaceResampledAtOnceFromTilesKeptOnce) {
  struct Case {
    ScreenScale scale;
    int second_eight;
    bool shared;
  };
  const Case cases[] = {
      {ScreenScale(2, 1), 291, true},    {ScreenScale(3, 1), 221, true},
      {ScreenScale(3, 2), 220, true},    // 200 logical pixels apart: 300 device pixels
      {ScreenScale(3, 2), 291, false},   // 271 apart: 406.5
      {ScreenScale(7, 4), 220, true},    // 350
      {ScreenScale(7, 4), 221, false},   // 351.75
      {ScreenScale(13, 16), 228, true},  // shrunk: 208 apart, 169
      {ScreenScale(13, 16), 220, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale.Numerator()) + "/" + std::to_string(c.scale.Denominator()) +
                 ", second 8 at " + std::to_string(c.second_eight));
    NullBackend backend;
    PictureStore pictures(backend);
    ScaledFace scaled(c.scale, kWidth, kHeight,
                      {kFirstEight, kBeside, kBeside + 100, c.second_eight, c.second_eight + 100},
                      {0, 150});
    const Rect client = scaled.DeviceClient();
    ASSERT_EQ(client, (Rect{0, 0, static_cast<int>(c.scale.Round(kWidth)),
                            static_cast<int>(c.scale.Round(kHeight))}));
    const auto whole = [&](const Bitmap32& face) {
      return ResampleDevice(face.View(), client, c.scale, std::size_t{1} << 24).pixels;
    };
    backend.screen = Bitmap32(client.Width(), client.Height());
    backend.screen.Fill({255, 0, 255});
    ScreenCanvas canvas(backend);

    // The seams: wherever tiles meet, along the cells' edges or between, the screen is the whole
    // face resampled at once.
    const Bitmap32 face = FaceOf(3, c.second_eight);
    scaled.Face() = face;
    scaled.Draw(client, canvas, pictures);
    EXPECT_EQ(backend.screen, whole(face));

    // A tile shared, or not where the phases differ.
    const int middle_y = static_cast<int>(c.scale.Floor(75));
    EXPECT_EQ(
        PictureAt(backend, static_cast<int>(c.scale.Floor(kFirstEight + 50)), middle_y) ==
            PictureAt(backend, static_cast<int>(c.scale.Floor(c.second_eight + 50)), middle_y),
        c.shared);

    // Drawn again: every tile from a picture kept, none resampled.
    std::size_t added = backend.pictures_added;
    scaled.Draw(client, canvas, pictures);
    EXPECT_EQ(backend.pictures_added, added);

    // A tick turns the 3 into a 4: with only the logical area Needed painted into the face (the
    // rest scribbled over), the device area Affected redrawn gives the whole new face.
    const Bitmap32 next = FaceOf(4, c.second_eight);
    const Rect changed{kBeside, 0, kBeside + 100, kHeight};
    const Rect redrawn = scaled.Affected(changed);
    const Rect needed = scaled.Needed(redrawn);
    scaled.Face().Fill({255, 0, 255});
    for (int y = needed.top; y < needed.bottom; ++y)
      std::copy_n(next.Row(y).data() + needed.left * 4, needed.Width() * 4,
                  scaled.Face().MutableRow(y).data() + needed.left * 4);
    scaled.Draw(redrawn, canvas, pictures);
    EXPECT_EQ(backend.screen, whole(next));

    // And back to the 3: drawn from the pictures kept of it.
    added = backend.pictures_added;
    scaled.Face() = face;
    scaled.Draw(redrawn, canvas, pictures);
    EXPECT_EQ(backend.pictures_added, added);
    EXPECT_EQ(backend.screen, whole(face));
  }
}

// The window system is handed each resampled picture and, where it copies what it is handed,
// nothing else keeps the pixels: through every digit in every cell of a clock's face at 1.5x,
// no picture made is left in the client's memory. Where the window system draws from the
// client's memory instead, the pictures it is shown from stay.
TEST(ScaledFace, KeepsNoResampledPixelsOnceTheWindowSystemLetsGo) {
  struct WatchingBackend : NullBackend {
    PictureId AddPicture(const Bitmap32& picture) override {
      handed.push_back(picture.Watch());
      return NullBackend::AddPicture(picture);
    }
    std::vector<std::weak_ptr<const void>> handed;
  };
  constexpr int kClockWidth = 780;
  constexpr int kDigitLeft[] = {20, 120, 291, 391, 562, 662};
  std::vector<int> columns;
  for (const int left : kDigitLeft) columns.insert(columns.end(), {left, left + 100});
  const ScreenScale scale(3, 2);
  for (const bool copies : {true, false}) {
    SCOPED_TRACE(copies ? "a window system that copies" : "one that draws from the client");
    WatchingBackend backend;
    backend.copy_pictures = copies;
    PictureStore pictures(backend);
    ScaledFace scaled(scale, kClockWidth, kHeight, columns, {0, 150});
    const Rect client = scaled.DeviceClient();
    backend.screen = Bitmap32(client.Width(), client.Height());
    ScreenCanvas canvas(backend);
    for (int shift = 0; shift < 10; ++shift) {  // each cell through all ten digits
      Bitmap32 face(kClockWidth, kHeight);
      for (int cell = 0; cell < 6; ++cell)
        face.Blit(artwork::DrawDigit((cell + shift) % 10), kDigitLeft[cell], 0);
      scaled.Face() = face;
      scaled.Draw(client, canvas, pictures);
      pictures.RemoveUnheld();
      ASSERT_EQ(backend.screen,
                ResampleDevice(face.View(), client, scale, std::size_t{1} << 24).pixels);
    }
    ASSERT_FALSE(backend.handed.empty());
    const auto alive = std::count_if(backend.handed.begin(), backend.handed.end(),
                                     [](const auto& pixels) { return !pixels.expired(); });
    if (copies)
      EXPECT_EQ(alive, 0) << "of " << backend.handed.size() << " pictures handed over";
    else
      EXPECT_EQ(static_cast<std::size_t>(alive), backend.pictures.size());
  }
}

}  // namespace
