// The X11 backend, through XCB.
#pragma once

#include <memory>

#include "platform/backend.h"

std::unique_ptr<Backend> CreateX11Backend();
