// The desktop's scale: read when the window is made, and followed while the clock runs through
// the root's resources and the XSETTINGS manager's window, whose changes the server reports.
#include <cstdio>
#include <string_view>

#include "platform/x11/x11_internal.h"

namespace x11 {

TRect X11Backend::DeviceClient() const {
  return {0, 0, static_cast<int>(scale_.Round(layout_.client_width)),
          static_cast<int>(scale_.Round(layout_.client_height))};
}

ScreenScale X11Backend::ReadScale() {
  const DesktopScaleReading reading =
      ReadDesktopScale(connection_, screen_->root, scale_atoms_,
                       gdk_scale_ ? std::optional<std::string_view>(*gdk_scale_) : std::nullopt,
                       XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  CheckConnection();  // a reading cut off by a lost server is no reading
  xsettings_owner_ = reading.xsettings_owner;
  // Each once: the settings are read again at every change of any of them.
  for (const std::string& line : reading.scale.ignored)
    if (told_ignored_.insert(line).second) std::fprintf(stderr, "zegar: %s\n", line.c_str());
  ScreenScale scale = ScreenScale::In120ths(reading.scale.scale);
  // A window side is at most 32767 pixels: a layout that large stays at its own size.
  if (scale.Round(layout_.client_width) > 0x7FFF || scale.Round(layout_.client_height) > 0x7FFF)
    scale = ScreenScale();
  return scale;
}

// A new scale: the window takes its new size, centred again on the primary monitor where it
// was centred, and the layer paints it at that scale.
void X11Backend::FollowDesktopScale() {
  const ScreenScale scale = ReadScale();
  if (window_ == 0 || scale == scale_) return;
  scale_ = scale;
  const TRect device = DeviceClient();
  std::uint16_t mask = XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  std::vector<std::uint32_t> values;  // in the order of the mask's bits
  if (position_)
    if (const std::optional<TRect> screen = PrimaryScreen()) {
      // As the layer centres it: by the client size, halves toward zero.
      position_ = TPoint{screen->left + (screen->Width() - device.Width()) / 2,
                         screen->top + (screen->Height() - device.Height()) / 2};
      mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
      values = {static_cast<std::uint32_t>(position_->x), static_cast<std::uint32_t>(position_->y)};
    }
  values.push_back(static_cast<std::uint32_t>(device.Width()));
  values.push_back(static_cast<std::uint32_t>(device.Height()));
  // The hints first: a window manager holds a request to the old minimum and maximum.
  SetSizeHints();
  xcb_configure_window(connection_, window_, mask, values.data());
  delivery_->Deliver([this, scale] { client_->ScaleChanged(scale); });
}

}  // namespace x11
