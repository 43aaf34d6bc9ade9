// The X11 backend, through XCB.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"

// `gdk_scale`: the user's GDK_SCALE, when set; it overrides the scale the desktop asks for.
std::unique_ptr<Backend> CreateX11Backend(std::optional<std::string> gdk_scale);
// With GDK_SCALE as the environment holds it now.
std::unique_ptr<Backend> CreateX11Backend();
