#include "platform/x11/desktop_scale_rules.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

constexpr std::int64_t kDpiUnit = 1024;  // XSETTINGS counts a dpi in 1024ths
constexpr std::int64_t kBaseDpi = 96;
// Beyond this a dpi only ever gives the cap; saturating here keeps the arithmetic small.
constexpr std::int64_t kDpiSaturation = 1'000'000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr int kMaxWholeScale = kMaxScale / ScreenScale::kFractionalUnit;
constexpr std::int64_t kMaxEighths = kMaxScale / (ScreenScale::kFractionalUnit / 8);

int WholeScale(std::int32_t n) {
  return std::min<std::int64_t>(n, kMaxWholeScale) * ScreenScale::kFractionalUnit;
}

// Turns a dpi in 1024ths into eighths of 1x, rounded to the nearest (halves up), before any
// bound applies.
std::int64_t DpiEighths(std::int64_t dpi_1024ths) {
  // An eighth of 1x is 12 dpi.
  constexpr std::int64_t kEighth = kBaseDpi * kDpiUnit / 8;
  const std::int64_t dpi = std::clamp<std::int64_t>(dpi_1024ths, 0, kDpiSaturation * kDpiUnit);
  return (dpi + kEighth / 2) / kEighth;
}

// The line that tells the user of a value asking for more than the clock draws, in the form of
// the lines for the values it ignores.
std::string AboveLargest(std::string what) {
  const std::string largest = std::to_string(kMaxWholeScale) + "x";
  return std::move(what) + " asks for a scale above " + largest +
         ", the largest the clock draws; " + largest + " used instead";
}

std::size_t Pad4(std::size_t n) {
  return (4 - n % 4) % 4;
}

constexpr std::string_view kXftDpi = "Xft/DPI";
constexpr std::string_view kWindowScalingFactor = "Gdk/WindowScalingFactor";

}  // namespace

std::optional<std::int32_t> ParseWholeScale(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value =
        std::min<std::int64_t>(value * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
  }
  if (value < 1) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> ParseDpi(std::string_view text) {
  text = Trim(text);
  std::size_t i = 0;
  std::int64_t whole = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    whole = std::min(whole * 10 + (text[i] - '0'), kDpiSaturation);
  if (i == 0) return std::nullopt;
  // Up to six decimals count; more are read but cannot change anything a 1024th could show.
  std::int64_t fraction = 0, denominator = 1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      if (denominator < 1'000'000) fraction = fraction * 10 + (text[i] - '0'), denominator *= 10;
    }
  }
  if (i != text.size()) return std::nullopt;
  return whole * kDpiUnit + (fraction * kDpiUnit + denominator / 2) / denominator;
}

int ScaleFromDpi(std::int64_t dpi_1024ths) {
  const std::int64_t eighths = std::clamp<std::int64_t>(DpiEighths(dpi_1024ths), 8, kMaxEighths);
  return static_cast<int>(eighths * (ScreenScale::kFractionalUnit / 8));
}

std::optional<std::string_view> FindXftDpiResource(std::string_view resources) {
  std::optional<std::string_view> found;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
    line = Trim(line);
    if (line.empty() || line.front() == '!') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // A later line overrides an earlier one, as when the resources are merged.
    if (Trim(line.substr(0, colon)) == "Xft.dpi") found = Trim(line.substr(colon + 1));
  }
  return found;
}

XSettingsScale ReadXSettingsScale(std::span<const std::uint8_t> property) {
  ByteReader in(property, "XSETTINGS");
  const std::uint8_t order = in.U8("byte order");
  if (order > 1)
    in.Fail("byte order " + std::to_string(order) + " is neither 0 (LSB first) nor 1 (MSB first)");
  const bool msb_first = order == 1;
  const auto card16 = [&](std::string_view what) {
    const auto b = in.Take(2, what);
    return static_cast<std::uint16_t>(msb_first ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
  };
  const auto card32 = [&](std::string_view what) {
    return msb_first ? in.U32BE(what) : in.U32LE(what);
  };
  in.Take(3, "header");
  card32("serial");
  const std::uint32_t count = card32("settings count");
  // Every setting takes at least 12 bytes, so a count that cannot fit is refused at once.
  constexpr std::size_t kSmallestSetting = 12;
  if (count > in.Remaining() / kSmallestSetting)
    in.Fail(std::to_string(count) + " settings cannot fit in the " +
            std::to_string(in.Remaining()) + " bytes left");

  XSettingsScale result;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = in.Position();
    const std::uint8_t type = in.U8("setting type");
    in.U8("setting header");
    const std::uint16_t name_length = card16("setting name length");
    const auto name_bytes = in.Take(name_length, "setting name");
    const std::string_view name(reinterpret_cast<const char*>(name_bytes.data()),
                                name_bytes.size());
    in.Take(Pad4(name_length), "setting name padding");
    card32("setting serial");
    const bool ours = name == kXftDpi || name == kWindowScalingFactor;
    switch (type) {
      case 0: {  // an integer, signed
        const auto value = static_cast<std::int32_t>(card32("integer value"));
        if (name == kXftDpi) result.xft_dpi = value;
        if (name == kWindowScalingFactor) result.window_scaling_factor = value;
        break;
      }
      case 1: {  // a string
        const std::uint32_t length = card32("string length");
        in.Take(length, "string value");
        in.Take(Pad4(length), "string padding");
        if (ours)
          result.ignored.push_back("XSETTINGS " + std::string(name) +
                                   " is a string, not an integer; ignored");
        break;
      }
      case 2:  // a colour: red, green, blue, alpha
        in.Take(8, "colour value");
        if (ours)
          result.ignored.push_back("XSETTINGS " + std::string(name) +
                                   " is a colour, not an integer; ignored");
        break;
      default:
        in.Fail("setting " + std::to_string(i) + " at byte " + std::to_string(start) +
                " has unknown type " + std::to_string(type));
    }
  }
  // Bytes after the last setting are left alone, as other readers of the property do.
  return result;
}

DesktopScale FindDesktopScale(const DesktopScaleSources& sources) {
  DesktopScale result;
  const auto take = [&](int scale, ScaleSource source) {
    result.scale = scale;
    result.source = source;
    return result;
  };
  // A value asking for more than the largest scale drawn is taken at that largest, and told.
  const auto take_whole = [&](std::int32_t n, ScaleSource source, const std::string& what) {
    if (n > kMaxWholeScale) result.ignored.push_back(AboveLargest(what));
    return take(WholeScale(n), source);
  };
  const auto take_dpi = [&](std::int64_t dpi, ScaleSource source, const std::string& what) {
    if (DpiEighths(dpi) > kMaxEighths) result.ignored.push_back(AboveLargest(what));
    return take(ScaleFromDpi(dpi), source);
  };

  if (sources.gdk_scale) {
    std::string what = "GDK_SCALE=" + Quoted(*sources.gdk_scale);
    if (const auto n = ParseWholeScale(*sources.gdk_scale))
      return take_whole(*n, ScaleSource::kGdkScale, what);
    result.ignored.push_back(std::move(what) + " is not a whole number of 1 or more; ignored");
  }

  if (sources.xsettings) {
    // A broken settings manager must not stop the clock: its property counts as absent.
    XSettingsScale settings;
    try {
      settings = ReadXSettingsScale(*sources.xsettings);
    } catch (const FormatError& e) {
      settings = {};
      settings.ignored.push_back(std::string(e.what()) + "; ignored");
    }
    result.ignored.insert(result.ignored.end(), settings.ignored.begin(), settings.ignored.end());
    if (const auto dpi = settings.xft_dpi) {
      std::string what = "XSETTINGS Xft/DPI " + std::to_string(*dpi);
      if (*dpi > 0) return take_dpi(*dpi, ScaleSource::kXsettingsDpi, what);
      // -1 is how managers say "the default", so there is nothing to tell.
      if (*dpi != -1) result.ignored.push_back(std::move(what) + " is not positive; ignored");
    }
    if (const auto n = settings.window_scaling_factor) {
      std::string what = "XSETTINGS Gdk/WindowScalingFactor " + std::to_string(*n);
      if (*n >= 1) return take_whole(*n, ScaleSource::kWindowScalingFactor, what);
      result.ignored.push_back(std::move(what) + " is not 1 or more; ignored");
    }
  }

  if (sources.resource_manager) {
    if (const auto text = FindXftDpiResource(*sources.resource_manager)) {
      std::string what = "Xft.dpi " + Quoted(*text);
      const auto dpi = ParseDpi(*text);
      if (dpi && *dpi > 0) return take_dpi(*dpi, ScaleSource::kResourceDpi, what);
      result.ignored.push_back(std::move(what) + " is not a positive number; ignored");
    }
  }
  return result;
}
