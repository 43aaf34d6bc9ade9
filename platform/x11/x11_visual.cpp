// Chooses the visual the window is made with, and gives the pixel values of its colours.
#include "platform/x11/x11_internal.h"

#include <optional>
#include <string>

#include "platform/errors.h"

namespace x11 {

// Takes a TrueColor visual of a depth whose pixels we can write: the root visual where it is
// one, since it needs no colormap of our own; else a 24-bit blue-green-red one, which needs no
// conversion; else any.
// A DirectColor root visual has the server's ramps in its colormap, so it serves as TrueColor.
void X11Backend::ChooseVisual(int screen_number) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  auto image_format = [&](int depth) -> const xcb_format_t* {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
      if (f.data->depth == depth) return f.data;
    return nullptr;
  };
  std::optional<PixelFormat> best;
  int best_rank = 0;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
    const int depth = d.data->depth;
    if (depth != 15 && depth != 16 && depth != 24 && depth != 30 && depth != 32) continue;
    const xcb_format_t* f = image_format(depth);
    if (f == nullptr || (f->bits_per_pixel != 16 && f->bits_per_pixel != 32) ||
        f->bits_per_pixel < depth || f->scanline_pad % 8 != 0)
      continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      const bool root = v.data->visual_id == screen_->root_visual;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
          !(root && v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR))
        continue;
      const PixelFormat format{v.data->red_mask,  v.data->green_mask, v.data->blue_mask, depth,
                               f->bits_per_pixel, f->scanline_pad};
      const int rank = root ? 3 : format.IsBgrx() ? 2 : 1;
      if (rank > best_rank) {
        best = format;
        best_rank = rank;
        visual_ = v.data->visual_id;
      }
    }
  }
  if (!best)
    throw PlatformError("screen " + std::to_string(screen_number) + " of display " +
                        Quoted(DisplayName()) + " (depth " + std::to_string(screen_->root_depth) +
                        ") has no TrueColor visual of a depth the clock draws on (15, 16, 24, "
                        "30 or 32 bits)");
  // Images are written as little-endian pixels.
  if (best->bits_per_pixel > 8 && setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    throw PlatformError("the X server's images are not little-endian");
  format_ = *best;
}

std::uint32_t X11Backend::PixelOf(Rgb color) const {
  return PixelValue(format_, color);
}

}  // namespace x11
