// Reads what the desktop says about its scale from the X server and the environment, and
// applies the rules of desktop_scale_rules.h to it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/x11/desktop_scale_rules.h"

// The atoms the reading needs.
struct DesktopScaleAtoms {
  xcb_atom_t xsettings_selection = XCB_ATOM_NONE;  // _XSETTINGS_S<screen>, owned by the manager
  xcb_atom_t xsettings_settings = XCB_ATOM_NONE;   // _XSETTINGS_SETTINGS, on the owner's window
};

// Both interned with one round trip. Raises PlatformError if the server does not answer.
DesktopScaleAtoms InternDesktopScaleAtoms(xcb_connection_t* connection, int screen_number);
// The same in two steps, so that other questions can share the round trip: asked, then read.
struct DesktopScaleAtomQuestion {
  xcb_intern_atom_cookie_t selection, settings;
  int screen_number = 0;
};
DesktopScaleAtomQuestion AskDesktopScaleAtoms(xcb_connection_t* connection, int screen_number);
DesktopScaleAtoms ReadDesktopScaleAtoms(xcb_connection_t* connection,
                                        const DesktopScaleAtomQuestion& question);

struct DesktopScaleReading {
  DesktopScale scale;
  // The XSETTINGS manager's window, whose property changes say the settings changed;
  // XCB_WINDOW_NONE where no manager runs.
  xcb_window_t xsettings_owner = XCB_WINDOW_NONE;
};

// `gdk_scale` (the GDK_SCALE the program was started with, when set), the root window's
// RESOURCE_MANAGER and the manager's settings. The selection's owner and the resources are
// asked for together; the settings need the owner, so they take a second round trip, and only
// where a manager runs. A manager that goes away between the two counts as none.
// `owner_events`, when not 0, is selected on the manager's window before its settings are read,
// so that no change after the reading goes unseen (the caller selects PropertyChange and
// StructureNotify on the root for the resources and a new manager).
DesktopScaleReading ReadDesktopScale(xcb_connection_t* connection, xcb_window_t root,
                                     const DesktopScaleAtoms& atoms,
                                     std::optional<std::string_view> gdk_scale,
                                     std::uint32_t owner_events = 0);
