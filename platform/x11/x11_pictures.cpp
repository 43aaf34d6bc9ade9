// The pictures, kept by the server as pixmaps and healed when it refuses or loses one, and the
// drawing from them into the window.
#include "platform/x11/x11_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/errors.h"

namespace x11 {

namespace {

// Fixed header of a PutImage request, in bytes.
constexpr std::size_t kPutImageHeader = 24;

}  // namespace

void X11Backend::FillRect(const TRect& area, Rgb color) {
  const std::uint32_t pixel = PixelOf(color);
  if (gc_foreground_ != pixel) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    gc_foreground_ = pixel;
  }
  const xcb_rectangle_t r{static_cast<std::int16_t>(area.left + offset_.x),
                          static_cast<std::int16_t>(area.top + offset_.y),
                          static_cast<std::uint16_t>(area.Width()),
                          static_cast<std::uint16_t>(area.Height())};
  xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
}

// A picture the server failed is sent again, and waited for, at its next paint; drawn from the
// client's pixels while the server will not keep it.
void X11Backend::DrawPicture(PictureId picture, const TRect& source, TPoint face_at) {
  const TPoint at{face_at.x + offset_.x, face_at.y + offset_.y};
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) throw UnknownPicture(picture);
  HeldPicture& held = found->second;
  if (held.pixmap == 0 && !SendPicture(held, true)) {
    PutPixels(held.pixels, source, at);
    return;
  }
  xcb_copy_area(connection_, held.pixmap, window_, gc_, static_cast<std::int16_t>(source.left),
                static_cast<std::int16_t>(source.top), static_cast<std::int16_t>(at.x),
                static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(source.Width()),
                static_cast<std::uint16_t>(source.Height()));
}

// A pixmap of the window's depth, filled once: the pixels go, converted to the visual's format
// where it is not blue-green-red, in bands of rows that each fit one request (a row always
// does: 32767 pixels of 4 bytes are less than the core protocol's 256 KiB).
PictureId X11Backend::AddPicture(PictureView picture) {
  if (window_ == 0) throw PlatformError("The main window does not exist");
  if (picture.Empty() || picture.Width() > 0x7FFF || picture.Height() > 0x7FFF)
    throw PlatformError("Picture size " + std::to_string(picture.Width()) + " x " +
                        std::to_string(picture.Height()) + " is out of range");
  HeldPicture held{picture};
  SendPicture(held, false);
  const PictureId id = next_picture_++;
  pictures_[id] = std::move(held);
  return id;
}

// Makes and fills the picture's pixmap. Without `wait` a failure comes later as an X error event
// (OnXError); with it, the server's answer is awaited, and false means it refused the picture.
bool X11Backend::SendPicture(HeldPicture& held, bool wait) {
  const PictureView picture = held.pixels;
  std::vector<std::uint8_t> converted;
  std::span<const std::uint8_t> image = picture.Bytes();
  if (!format_.IsBgrx()) {
    converted = ConvertPicture(format_, picture);
    image = converted;
  }
  const std::size_t row_bytes = format_.RowBytes(picture.Width());
  const auto depth = static_cast<std::uint8_t>(format_.depth);
  const auto width = static_cast<std::uint16_t>(picture.Width());
  held.pixmap = xcb_generate_id(connection_);
  std::vector<xcb_void_cookie_t> sent;
  sent.push_back((wait ? xcb_create_pixmap_checked : xcb_create_pixmap)(
      connection_, depth, held.pixmap, window_, width,
      static_cast<std::uint16_t>(picture.Height())));
  const int rows = static_cast<int>(
      std::max<std::size_t>(1, (max_request_bytes_ - kPutImageHeader) / row_bytes));
  for (int y = 0; y < picture.Height(); y += rows) {
    const int h = std::min(rows, picture.Height() - y);
    // XCB has copied or written the bytes when this returns.
    sent.push_back((wait ? xcb_put_image_checked : xcb_put_image)(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, held.pixmap, gc_, width,
        static_cast<std::uint16_t>(h), 0, static_cast<std::int16_t>(y), 0, depth,
        static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(h)),
        image.data() + row_bytes * static_cast<std::size_t>(y)));
  }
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

// Part of a picture straight from the client's pixels into the window, in bands that each fit
// one request.
void X11Backend::PutPixels(PictureView picture, const TRect& source, TPoint at) {
  const std::size_t row_bytes = format_.RowBytes(source.Width());
  const int rows = static_cast<int>(
      std::max<std::size_t>(1, (max_request_bytes_ - kPutImageHeader) / row_bytes));
  for (int y = source.top; y < source.bottom; y += rows) {
    const int h = std::min(rows, source.bottom - y);
    const std::vector<std::uint8_t> band =
        ConvertPicture(format_, picture, {source.left, y, source.right, y + h});
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                  static_cast<std::uint16_t>(source.Width()), static_cast<std::uint16_t>(h),
                  static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y + y - source.top),
                  0, static_cast<std::uint8_t>(format_.depth),
                  static_cast<std::uint32_t>(band.size()), band.data());
  }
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

// Each kind of error once: one that comes back at every redraw would fill the log.
void X11Backend::TellXError(const xcb_generic_error_t& error, const char* what) {
  if (!told_.emplace(error.error_code, error.major_code, error.minor_code).second) return;
  std::fprintf(stderr, "zegar: X error %u on request %u.%u: %s\n", error.error_code,
               error.major_code, error.minor_code, what);
}

}  // namespace x11
