// The Wayland backend: an xdg toplevel whose frame the compositor draws where it offers to, and
// libdecor's elsewhere, painted into shared-memory buffers, with the timers in the same poll as
// the compositor's connection.
#pragma once

#include <memory>

#include "platform/backend.h"

// A backend holding the connection a launcher handed over in WAYLAND_SOCKET, or else one to the
// compositor that WAYLAND_DISPLAY names; nullptr when neither is set or usable. Initialize()
// then binds what the window needs and throws PlatformError with one line when the compositor
// lacks it.
std::unique_ptr<Backend> ConnectWayland();
