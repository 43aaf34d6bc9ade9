// A malformed _XSETTINGS_SETTINGS property must raise FormatError; anything else that goes wrong
// crashes. Whatever the bytes, the scale found from them is one the window can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/errors.h"
#include "platform/x11/desktop_scale_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    ReadXSettingsScale(bytes);
  } catch (const FormatError&) {
  }
  // The same bytes read as the resources too, with the property; the rule itself never throws.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DesktopScale found = FindDesktopScale({std::nullopt, bytes, text});
  if (found.scale < ScreenScale::kFractionalUnit || found.scale > kMaxScale ||
      found.scale % 15 != 0)
    std::abort();
  return 0;
}
