// A window shown at a scale other than 1. Its face is painted at 1x into memory, as at 1x, and
// the device pixels are resampled from that face once per distinct content: the device area
// is cut into patches along the controls' edges, each patch named by a digest of the 1x pixels it
// reads, and a patch met again is drawn from the picture the window system keeps; the client
// keeps no copy of either. So the screen shows exactly
// the whole face resampled at once (no seams where cells meet, whatever their drawing runs up
// to), and a tick sends copies of pictures made before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"
#include "platform/components/geometry_names.h"
#include "platform/components/picture.h"
#include "platform/scale/screen_scale.h"

class ScaledFace {
 public:
  // A face of width x height logical pixels whose controls have edges at `columns` and `rows`
  // (logical; any order, any number).
  ScaledFace(ScreenScale scale, int width, int height, std::vector<int> columns,
             std::vector<int> rows);

  ScreenScale Scale() const { return scale_; }
  // The client area in device pixels.
  TRect DeviceClient() const { return {0, 0, device_width_, device_height_}; }
  // The device pixels that a change of the logical `area` alters.
  TRect Affected(const TRect& area) const;
  // The logical area that drawing the device `area` reads: paint it into Face() first.
  TRect Needed(const TRect& area) const;
  // The face at 1x, the size of the client area.
  Bitmap32& Face() { return face_; }
  // Draws the device `area` of the face onto `target`, from pictures of `pictures` (the same
  // store every time).
  void Draw(const TRect& area, Canvas& target, PictureStore& pictures);

  // Pictures kept of patches no longer shown go, oldest first, once the window system keeps
  // this many bytes of them: a face cycles through few patches, but nothing grows without
  // bound.
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

 private:
  struct Stripe {
    int first = 0, end = 0;        // device pixels
    int reads = 0, reads_end = 0;  // the logical pixels those read, within the face
  };
  // What a patch's device pixels are resampled from, beside the 1x pixels it reads: patches of
  // one shape that read equal pixels show equal pictures, wherever they lie (a digit in any
  // cell at a whole scale; in any cell of the same phase otherwise), so that is held once.
  struct Shape {
    int phase_x = 0, phase_y = 0;  // of the read area's corner on the device grid
    TRect device;                  // relative to the device pixel of that corner
    int reads_width = 0, reads_height = 0;
    unsigned clipped = 0;  // sides where the face ends within the filter's reach
    bool operator==(const Shape&) const = default;
  };
  struct Kept {
    PictureHandle picture;
    std::uint64_t used = 0;
  };
  struct Patch {
    TRect device, reads;
    Shape shape;
    PictureHandle shown;
  };

  std::vector<Stripe> Stripes(int length, int device_length, std::vector<int> edges) const;
  PictureHandle Find(const Patch& patch, PictureStore& pictures);
  void Evict();

  ScreenScale scale_;
  int width_, height_, device_width_, device_height_;
  int margin_;  // logical pixels around a device pixel's own that the filter may read
  Bitmap32 face_;
  std::vector<Patch> patches_;
  std::vector<Kept> kept_;  // pictures made, shown now or not
  std::size_t kept_bytes_ = 0;
  std::uint64_t clock_ = 0;
};
