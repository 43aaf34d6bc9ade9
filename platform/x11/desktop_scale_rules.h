// The scale the desktop asks windows to draw at on X11, from what the environment and the X
// server say. Pure rules over bytes and text: desktop_scale_fetch.h fetches them from the server.
//
// In order, the first that gives a value wins:
//   1. GDK_SCALE, the user's own override: a whole number of 1 or more.
//   2. The XSETTINGS Xft/DPI (1024ths of a dpi) divided by 96: what Xft text and Qt follow, and
//      GNOME's settings daemon puts its window scale into it.
//   3. The XSETTINGS Gdk/WindowScalingFactor, a whole number, where the manager gives no dpi.
//   4. The Xft.dpi resource in RESOURCE_MANAGER divided by 96.
//   5. 1.
// A dpi snaps to the nearest eighth, so a stray 100 dpi stays 1 and does not soften the face,
// and never goes below 1. Every source is capped at 4, and a value above it is told.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scale/screen_scale.h"

// Scales are exact integers in 120ths of the face's own size, as Wayland's fractional scale
// counts them (ScreenScale::kFractionalUnit): 120 is 1x, 180 is 1.5x.
inline constexpr int kMaxScale = 4 * ScreenScale::kFractionalUnit;

// What was read, each absent when its source does not exist. The views must outlive the call.
struct DesktopScaleSources {
  std::optional<std::string_view> gdk_scale;               // the variable, when set
  std::optional<std::span<const std::uint8_t>> xsettings;  // _XSETTINGS_SETTINGS of the manager
  std::optional<std::string_view> resource_manager;        // the root window's resources
};

enum class ScaleSource { kDefault, kGdkScale, kWindowScalingFactor, kXsettingsDpi, kResourceDpi };

struct DesktopScale {
  int scale = ScreenScale::kFractionalUnit;  // in 120ths: a multiple of 15 from 120 to 480
  ScaleSource source = ScaleSource::kDefault;
  // Each value that was there but not taken as it stands, and why, one line each, for the user
  // to be told.
  std::vector<std::string> ignored;
};

DesktopScale FindDesktopScale(const DesktopScaleSources& sources);

// The parts of the rule, for the tests and the fuzzer.

// A whole number of 1 or more (digits only), as it stands; nullopt for anything else. A value
// too large for an int comes back as INT32_MAX, to be capped like any other large one.
std::optional<std::int32_t> ParseWholeScale(std::string_view text);

// A dpi written in decimal ("192", " 144.0 "), in 1024ths; nullopt if it is not such a number.
// Large values saturate (they are capped later).
std::optional<std::int64_t> ParseDpi(std::string_view text);

// A positive dpi in 1024ths as a scale: snapped to the nearest eighth (halves round up), at
// least 1, at most 4.
int ScaleFromDpi(std::int64_t dpi_1024ths);

// The value of the last `Xft.dpi` line of a resource string, trimmed; nullopt if there is none.
std::optional<std::string_view> FindXftDpiResource(std::string_view resources);

// The settings of an _XSETTINGS_SETTINGS property that bear on the scale. A setting of the
// wrong type is left out and said so in `ignored`. A malformed property (truncated, a length
// past its end, an unknown byte order or type) raises FormatError naming where.
struct XSettingsScale {
  std::optional<std::int32_t> xft_dpi;                // Xft/DPI, in 1024ths
  std::optional<std::int32_t> window_scaling_factor;  // Gdk/WindowScalingFactor
  std::vector<std::string> ignored;
};
XSettingsScale ReadXSettingsScale(std::span<const std::uint8_t> property);
