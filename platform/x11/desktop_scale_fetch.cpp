#include "platform/x11/desktop_scale_fetch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/x11/xcb_owned.h"

namespace {

template <typename T>
using Reply = XcbOwned<T>;

// This is far more than any desktop's settings or resources; a property longer than this is
// read cut short.
constexpr std::uint32_t kMaxPropertyLongs = 1 << 18;  // 1 MiB

xcb_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property) {
  return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                          kMaxPropertyLongs);
}

// Reads the bytes of a property of 8-bit format; nullopt when it is absent or not bytes. A
// window that has gone meanwhile gives an error, which counts as no property.
std::optional<std::span<const std::uint8_t>> PropertyBytes(xcb_connection_t* connection,
                                                           xcb_get_property_cookie_t cookie,
                                                           Reply<xcb_get_property_reply_t>& reply) {
  xcb_generic_error_t* error = nullptr;
  reply.reset(xcb_get_property_reply(connection, cookie, &error));
  std::free(error);
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return std::span<const std::uint8_t>(data, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

namespace {

constexpr const char* kSettingsAtom = "_XSETTINGS_SETTINGS";

std::string SelectionAtom(int screen_number) {
  return "_XSETTINGS_S" + std::to_string(screen_number);
}

}  // namespace

DesktopScaleAtomQuestion AskDesktopScaleAtoms(xcb_connection_t* connection, int screen_number) {
  const auto ask = [&](std::string_view name) {
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
  };
  const std::string selection = SelectionAtom(screen_number);
  return {ask(selection), ask(kSettingsAtom), screen_number};
}

DesktopScaleAtoms ReadDesktopScaleAtoms(xcb_connection_t* connection,
                                        const DesktopScaleAtomQuestion& question) {
  const std::string selection = SelectionAtom(question.screen_number);
  DesktopScaleAtoms atoms;
  // Both answers are read before either failure is raised, so that no answer stays queued.
  const Reply<xcb_intern_atom_reply_t> selection_reply(
      xcb_intern_atom_reply(connection, question.selection, nullptr));
  const Reply<xcb_intern_atom_reply_t> settings_reply(
      xcb_intern_atom_reply(connection, question.settings, nullptr));
  if (!selection_reply) throw PlatformError("cannot intern the X atom " + selection);
  if (!settings_reply)
    throw PlatformError(std::string("cannot intern the X atom ") + kSettingsAtom);
  atoms.xsettings_selection = selection_reply->atom;
  atoms.xsettings_settings = settings_reply->atom;
  return atoms;
}

DesktopScaleAtoms InternDesktopScaleAtoms(xcb_connection_t* connection, int screen_number) {
  return ReadDesktopScaleAtoms(connection, AskDesktopScaleAtoms(connection, screen_number));
}

DesktopScaleReading ReadDesktopScale(xcb_connection_t* connection, xcb_window_t root,
                                     const DesktopScaleAtoms& atoms,
                                     std::optional<std::string_view> gdk_scale,
                                     std::uint32_t owner_events) {
  const xcb_get_selection_owner_cookie_t owner_cookie =
      xcb_get_selection_owner(connection, atoms.xsettings_selection);
  const xcb_get_property_cookie_t resources_cookie =
      AskProperty(connection, root, XCB_ATOM_RESOURCE_MANAGER);

  DesktopScaleReading reading;
  const Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, owner_cookie, nullptr));
  if (owner) reading.xsettings_owner = owner->owner;
  Reply<xcb_get_property_reply_t> resources_reply, settings_reply;
  const auto resources = PropertyBytes(connection, resources_cookie, resources_reply);

  DesktopScaleSources sources;
  sources.gdk_scale = gdk_scale;
  if (resources) {
    std::string_view text(reinterpret_cast<const char*>(resources->data()), resources->size());
    // When the resources are read cut short, the last line may be half of one: "Xft.dpi: 19"
    // of 192. So it is dropped.
    if (resources_reply->bytes_after > 0) text = text.substr(0, text.rfind('\n') + 1);
    sources.resource_manager = text;
  }
  if (reading.xsettings_owner != XCB_WINDOW_NONE) {
    // The request is checked, but the property's reply that follows answers it, so it costs no
    // round trip of its own.
    std::optional<xcb_void_cookie_t> watch;
    if (owner_events != 0)
      watch = xcb_change_window_attributes_checked(connection, reading.xsettings_owner,
                                                   XCB_CW_EVENT_MASK, &owner_events);
    const auto settings_cookie =
        AskProperty(connection, reading.xsettings_owner, atoms.xsettings_settings);
    sources.xsettings = PropertyBytes(connection, settings_cookie, settings_reply);
    // The window has gone already, so its manager has gone too, and a new one will say so on
    // the root.
    if (watch)
      if (xcb_generic_error_t* error = xcb_request_check(connection, *watch)) {
        std::free(error);
        reading.xsettings_owner = XCB_WINDOW_NONE;
        sources.xsettings.reset();
      }
  }
  reading.scale = FindDesktopScale(sources);
  return reading;
}
