// The pictures: the server keeps them as pixmaps, they are healed when it refuses or loses
// one, and the window is drawn from them.
#include "platform/x11/x11_internal.h"

#include <xcb/xcbext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/x11/remote_pictures/request_bytes.h"

namespace x11 {

namespace {

using remote_pictures::kPutImageHeader;

// Creates `pixmap` and fills it with `picture`, converted to `format` where it is not
// blue-green-red, in bands of rows that each fit one request (a row always does: 32767 pixels
// of 4 bytes are less than the core protocol's 256 KiB). Returns the requests' cookies, in
// order.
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

void X11Backend::FillRect(const Rect& area, Rgb color) {
  if (!pictures_sent_) {
    held_drawing_.push_back({area, color, 0, {}});
    return;
  }
  FillArea(window_, area.Offset(offset_.x, offset_.y), PixelOf(color));
}

std::uint32_t X11Backend::FillArea(xcb_drawable_t target, const Rect& area, std::uint32_t pixel) {
  if (gc_foreground_ != pixel) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    gc_foreground_ = pixel;
  }
  const xcb_rectangle_t r{static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top),
                          static_cast<std::uint16_t>(area.Width()),
                          static_cast<std::uint16_t>(area.Height())};
  return xcb_poly_fill_rectangle(connection_, target, gc_, 1, &r).sequence;
}

// A picture whose pixmap the server refused or lost is sent again at its next paint, and the
// paint waits for the server's answer; while the server will not keep it, it is drawn from the
// client's pixels.
void X11Backend::DrawPicture(PictureId picture, const Rect& source, Point face_at) {
  const Point at{face_at.x + offset_.x, face_at.y + offset_.y};
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) throw UnknownPicture(picture);
  if (!pictures_sent_) {
    held_drawing_.push_back({source, {}, picture, face_at});
    return;
  }
  HeldPicture& held = found->second;
  // Without its pixels, a picture the server lost is being handed again (AskForPicturesAgain).
  if (held.pixmap == 0 && held.pixels.Empty()) return;
  if (held.pixmap == 0 && !SendPicture(held, true)) {
    PutPixels(window_, held.pixels.View(), source, at);
    return;
  }
  xcb_copy_area(connection_, held.pixmap, window_, gc_, static_cast<std::int16_t>(source.left),
                static_cast<std::int16_t>(source.top), static_cast<std::int16_t>(at.x),
                static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(source.Width()),
                static_cast<std::uint16_t>(source.Height()));
}

// Keeps a picture as a pixmap of the window's depth, filled once, as the remote pictures' unit
// makes it. A picture the unit makes at once is made now. The others added before the first
// paint wait for it and are made together, so that they share tiles; one added later is made
// on its own. Where the unit makes nothing, the picture is sent whole. A picture at another
// scale than the last starts a new set.
PictureId X11Backend::AddPicture(const Bitmap32& picture) {
  if (window_ == 0) throw PlatformError("The main window does not exist");
  if (picture.Empty() || picture.Width() > 0x7FFF || picture.Height() > 0x7FFF)
    throw PlatformError("Picture size " + std::to_string(picture.Width()) + " x " +
                        std::to_string(picture.Height()) + " is out of range");
  HeldPicture held{picture};
  if (remote_.Use(scale_)) pictures_sent_ = false;
  if (!pictures_sent_) {
    Take(held, remote_.MakeKnown(held.pixels.View()));
    held.waiting = held.pixmap == 0;
  } else {
    Take(held, remote_.Make(held.pixels.View(), LinkSeenSlow()));
    if (held.pixmap == 0) SendPicture(held, false);
  }
  release_wanted_ = release_wanted_ || held.pixmap != 0;
  const PictureId id = next_picture_++;
  pictures_[id] = std::move(held);
  return id;
}

void X11Backend::Take(HeldPicture& held, const remote_pictures::Made& made) {
  held.pixmap = made.surface;
  held.first_request = made.first_request;
  held.last_request = made.last_request;
  held.from_tiles = made.from_tiles;
}

// Makes and fills the picture's pixmap. Without `wait` a failure comes later as an X error event
// (OnXError); with it, the server's answer is awaited, and false means it refused the picture.
bool X11Backend::SendPicture(HeldPicture& held, bool wait) {
  held.from_tiles = false;
  held.pixmap = xcb_generate_id(connection_);
  const std::vector<xcb_void_cookie_t> sent =
      PutPixmap(connection_, window_, gc_, format_, max_request_bytes_, held.pixmap,
                held.pixels.View(), wait);
  release_wanted_ = true;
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
  if (refused && made) {  // the pixmap was made but not filled
    xcb_free_pixmap(connection_, held.pixmap);
    failed_pixmaps_.push_back(held.pixmap);
  }
  if (refused) held.pixmap = 0;
  return !refused;
}

// Puts the pixels in bands of rows that each fit one request.
std::uint32_t X11Backend::PutPixels(xcb_drawable_t target, PictureView picture, const Rect& source,
                                    Point at) {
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
  // Requests that name a window another program destroyed fail, and that is told on its own.
  if (window_destroyed_) return;
  const bool names_drawable = error.error_code == XCB_DRAWABLE || error.error_code == XCB_PIXMAP;
  if (names_drawable && std::find(failed_pixmaps_.begin(), failed_pixmaps_.end(),
                                  error.resource_id) != failed_pixmaps_.end())
    return;
  if (OnTilesLost(error, names_drawable)) return;
  const auto is_ours = [&](const HeldPicture& held, bool by_sequence) {
    if (held.pixmap == 0) return false;
    if (by_sequence)  // the difference wraps as the sequence numbers do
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
        if (held.pixels.Empty()) AskForPicturesAgain();
        InvalidateRect(DeviceClient());
        return;
      }
  throw PlatformError("the X server of display " + Quoted(DisplayName()) +
                      " refused a request: " + XErrorText(error));
}

// By the protocol's order this comes only where another client freed a pixmap of ours (a
// picture's, or the tiles' it was built from): the layer hands every picture again, each with
// its pixels, and the window is painted whole.
void X11Backend::AskForPicturesAgain() {
  delivery_->Deliver([this] { client_->PicturesLost(); });
}

void X11Backend::AskToRelease() {
  if (!release_wanted_ || release_marker_) return;
  release_wanted_ = false;
  release_marker_ = xcb_get_input_focus(connection_);
}

// Errors about requests before the marker have been read by the time its reply has: they are
// handled first, while the pictures they name still have their pixels.
bool X11Backend::ReleaseAnswered() {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!release_marker_ ||
      xcb_poll_for_reply(connection_, release_marker_->sequence, &reply, &error) == 0)
    return false;
  std::free(reply);
  std::free(error);
  const std::uint32_t marker = release_marker_->sequence;
  release_marker_.reset();
  while (const Event queued{xcb_poll_for_queued_event(connection_)}) HandleEvent(*queued);
  for (auto& [id, held] : pictures_)
    // The difference wraps as the sequence numbers do.
    if (held.pixmap != 0 && static_cast<std::int32_t>(marker - held.last_request) > 0)
      held.pixels = {};
  return true;
}

// The first paint of a set of pictures is drawn once it ends, so that the pictures it adds are
// made together first. Over a link not known to be fast that drawing would reach the server only
// behind the pictures, showing a second long gone: it is dropped, and the window is painted
// afresh once the server has said it took them. Returns whether the paint was drawn.
bool X11Backend::FinishPaint() {
  if (pictures_sent_ || held_drawing_.empty()) return true;
  SendWaitingPictures();
  if (!meter_.Fast()) {
    held_drawing_.clear();
    InvalidateRect(DeviceClient());
    return false;
  }
  for (const HeldDrawing& d : std::exchange(held_drawing_, {}))
    if (d.picture == 0)
      FillRect(d.area, d.color);
    else if (pictures_.contains(d.picture))  // a picture removed since is not drawn
      DrawPicture(d.picture, d.area, d.at);
  return true;
}

// Makes the pictures that waited for the first paint, together; those the unit does not make
// are sent whole.
void X11Backend::SendWaitingPictures() {
  pictures_sent_ = true;
  std::vector<HeldPicture*> waiting;
  std::vector<PictureView> views;
  for (auto& [id, held] : pictures_)
    if (held.waiting) {
      held.waiting = false;
      waiting.push_back(&held);
      views.push_back(held.pixels.View());
    }
  release_wanted_ = release_wanted_ || !waiting.empty();
  const std::vector<remote_pictures::Made> made = remote_.MakeTogether(views, LinkSeenSlow());
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    Take(*waiting[i], made[i]);
    if (waiting[i]->pixmap == 0) SendPicture(*waiting[i], false);
  }
}

remote_pictures::Surface X11Backend::NewSurface(int width, int height, std::uint32_t& request) {
  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  request =
      xcb_create_pixmap(connection_, static_cast<std::uint8_t>(format_.depth), pixmap, window_,
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))
          .sequence;
  return pixmap;
}

void X11Backend::FreeSurface(remote_pictures::Surface surface) {
  xcb_free_pixmap(connection_, surface);
}

std::uint32_t X11Backend::Fill(remote_pictures::Surface target, const Rect& area, Rgb color) {
  return FillArea(target, area, PixelOf(color));
}

std::uint32_t X11Backend::Copy(remote_pictures::Surface source, Point from,
                               remote_pictures::Surface target, const Rect& area) {
  return xcb_copy_area(connection_, source, target, gc_, static_cast<std::int16_t>(from.x),
                       static_cast<std::int16_t>(from.y), static_cast<std::int16_t>(area.left),
                       static_cast<std::int16_t>(area.top),
                       static_cast<std::uint16_t>(area.Width()),
                       static_cast<std::uint16_t>(area.Height()))
      .sequence;
}

std::uint32_t X11Backend::Put(remote_pictures::Surface target, PictureView pixels, Point at) {
  return PutPixels(target, pixels, {0, 0, pixels.Width(), pixels.Height()}, at);
}

// Whether the error is about the tiles, by their requests or their pixmaps. If so, the
// pictures built from them may be wrong, so they are sent whole at their next paint, and so is
// every picture from then on.
bool X11Backend::OnTilesLost(const xcb_generic_error_t& error, bool names_drawable) {
  std::vector<remote_pictures::Surface> lost;
  if (!remote_.TilesLost(error.full_sequence,
                         names_drawable ? std::optional(error.resource_id) : std::nullopt, lost))
    return false;
  TellXError(error, "the X server refused or lost the pictures' tiles; they are sent whole");
  failed_pixmaps_.insert(failed_pixmaps_.end(), lost.begin(), lost.end());
  bool let_go = false;
  for (auto& [id, held] : pictures_)
    if (held.from_tiles && held.pixmap != 0) {
      xcb_free_pixmap(connection_, held.pixmap);
      failed_pixmaps_.push_back(held.pixmap);
      held.pixmap = 0;
      held.from_tiles = false;
      let_go = let_go || held.pixels.Empty();
    }
  if (let_go) AskForPicturesAgain();
  InvalidateRect(DeviceClient());
  return true;
}

// Tells each kind of error once, since one that comes back at every redraw would fill the log.
void X11Backend::TellXError(const xcb_generic_error_t& error, const char* what) {
  const std::string kind = "X error " + std::to_string(error.error_code) + " on request " +
                           std::to_string(error.major_code) + "." +
                           std::to_string(error.minor_code);
  told_.Tell(kind, kind + ": " + what);
}

}  // namespace x11
