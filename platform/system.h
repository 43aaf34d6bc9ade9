// The window system of the machine the program runs on, and how a fatal error reaches the user.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

// On Linux: Wayland where a compositor can be reached, X11 otherwise; on Windows: Win32.
std::unique_ptr<Backend> CreateBackend();

// Tells the user of an error that ends the program before or outside the message loop, in the
// window system's own way, and always as one line on stderr.
void ReportFatalError(const std::string& message);
