// The Wayland backend: an xdg toplevel decorated through libdecor, painted into shared-memory
// buffers, with the timers in the same poll as the compositor's connection.
#pragma once

#include <memory>

#include "platform/backend.h"

// A backend holding a connection to the compositor that WAYLAND_DISPLAY names, or nullptr when
// it is unset or empty or no compositor answers there. Initialize() then binds what the window
// needs and throws PlatformError with one line when the compositor lacks it.
std::unique_ptr<Backend> ConnectWayland();
