// Pictures of a Weston's whole output, taken by Weston's own screenshooter (which serves any
// client when Weston runs with --debug), and the search for a picture in them.
#pragma once

#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "platform/geometry.h"

// Runs weston-screenshooter on the compositor that WAYLAND_DISPLAY and XDG_RUNTIME_DIR name,
// in `scratch_dir`, and reads the picture it leaves there; empty when it fails.
Bitmap32 WestonScreenshot(const std::string& scratch_dir);

// Where `want` appears in `shot` pixel for pixel (its top-left corner), if anywhere.
std::optional<Point> FindPicture(const Bitmap32& shot, const Bitmap32& want);

// Whether `want` appears in `shot` pixel for pixel with its top-left corner at `at`.
bool ShowsAt(const Bitmap32& shot, const Bitmap32& want, Point at);

// Every pixel repeated n x n.
Bitmap32 ScalePixels(const Bitmap32& picture, int n);

// What the compositor can be relied on to show of a window's content at output scale n: all
// but its first and last rows of screen pixels when n > 1. Weston 10 (pixman) can leave
// those rows shaded by the decoration's shadow next to them while libdecor's plugin still
// draws that shadow at scale 1, which a loaded machine makes last long enough to be seen.
Bitmap32 ReliableRows(const Bitmap32& content, int n);
