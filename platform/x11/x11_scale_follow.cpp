// The desktop's scale is read when the window is made, and followed while the clock runs
// through the root's resources and the XSETTINGS manager's window, whose changes the server
// reports. The window's room decides the scale the face is shown at.
#include <string_view>

#include "platform/x11/x11_internal.h"

namespace x11 {

Rect X11Backend::DesktopClient() const {
  return {0, 0, static_cast<int>(desktop_scale_.Round(layout_.client_width)),
          static_cast<int>(desktop_scale_.Round(layout_.client_height))};
}

Rect X11Backend::DeviceClient() const {
  return {0, 0, static_cast<int>(scale_.Round(layout_.client_width)),
          static_cast<int>(scale_.Round(layout_.client_height))};
}

// A window manager that gives the window less room than it asked for (a tiling one) gets the
// whole face, smaller; more room leaves the face at its size, at the top-left.
ScreenScale X11Backend::RoomScale() const {
  const Rect wanted = DesktopClient();
  if (room_width_ >= wanted.Width() && room_height_ >= wanted.Height()) return desktop_scale_;
  // The room in logical pixels is room / scale, so both sides are multiplied by the terms of the
  // fraction to stay in whole numbers.
  const int num = desktop_scale_.Numerator(), den = desktop_scale_.Denominator();
  return FitScale(layout_.client_width * num, layout_.client_height * num, room_width_ * den,
                  room_height_ * den, desktop_scale_);
}

void X11Backend::FitRoom() {
  const ScreenScale scale = RoomScale();
  if (scale != scale_) {
    scale_ = scale;
    delivery_->Deliver([this, scale] { client_->ScaleChanged(scale); });
  }
  const Rect face = DeviceClient();
  Point offset{0, 0};
  // The face is centred in a smaller room. Below the smallest scale it still overflows, and its
  // middle shows.
  if (room_width_ < DesktopClient().Width() || room_height_ < DesktopClient().Height())
    offset = {(room_width_ - face.Width()) / 2, (room_height_ - face.Height()) / 2};
  if (offset.x != offset_.x || offset.y != offset_.y) {
    offset_ = offset;
    // The window's own background shows around the face; the face is drawn again where it
    // now goes.
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    InvalidateRect(face);
  }
}

ScreenScale X11Backend::ReadScale() {
  const DesktopScaleReading reading =
      ReadDesktopScale(connection_, screen_->root, scale_atoms_,
                       gdk_scale_ ? std::optional<std::string_view>(*gdk_scale_) : std::nullopt,
                       XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  CheckConnection();  // a reading that a lost server cut off is no reading
  xsettings_owner_ = reading.xsettings_owner;
  // Each is told once, since the settings are read again at every change of any of them.
  for (const std::string& line : reading.scale.ignored) told_.Tell(line);
  ScreenScale scale = ScreenScale::In120ths(reading.scale.scale);
  // A window side is at most 32767 pixels, so a layout that would pass it stays at its own
  // size.
  if (scale.Round(layout_.client_width) > 0x7FFF || scale.Round(layout_.client_height) > 0x7FFF)
    scale = ScreenScale();
  return scale;
}

// A new scale: the window takes its new size, and the position the layer gives it at that
// size with it, in one request; then the layer paints it at that scale.
void X11Backend::FollowDesktopScale() {
  const ScreenScale scale = ReadScale();
  if (window_ == 0 || scale == desktop_scale_) return;
  desktop_scale_ = scale;
  const Rect device = DesktopClient();
  std::optional<Point> position;
  delivery_->Deliver([&] { position = client_->PositionAtSize(device); });
  std::uint16_t mask = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  std::vector<std::uint32_t> values;  // in the order of the mask's bits
  if (position) {
    position_ = position;
    mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    values = {static_cast<std::uint32_t>(position_->x), static_cast<std::uint32_t>(position_->y)};
  }
  values.push_back(static_cast<std::uint32_t>(device.Width()));
  values.push_back(static_cast<std::uint32_t>(device.Height()));
  // The hints go first, because a window manager holds a request to the old minimum and
  // maximum.
  SetSizeHints();
  xcb_configure_window(connection_, window_, mask, values.data());
  // The face fits the room the window has now, until the server says it has another.
  FitRoom();
}

}  // namespace x11
