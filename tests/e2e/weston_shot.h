// Pictures of a Weston's whole output, taken by Weston's own screenshooter (which serves any
// client when Weston runs with --debug), and the search for a picture in them.
#pragma once

#include <optional>
#include <string>

#include "platform/bitmap.h"

// Runs weston-screenshooter on the compositor that WAYLAND_DISPLAY and XDG_RUNTIME_DIR name,
// in `scratch_dir`, and reads the picture it leaves there; empty when it fails.
Bitmap32 WestonScreenshot(const std::string& scratch_dir);

// Where `want` appears in `shot` pixel for pixel (its top-left corner), if anywhere.
std::optional<TPoint> FindPicture(const Bitmap32& shot, const Bitmap32& want);

// Every pixel repeated n x n.
Bitmap32 ScalePixels(const Bitmap32& picture, int n);
