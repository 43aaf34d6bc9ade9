// The one seam between the component layer and a window system. It carries value types only:
// sizes, rectangles, colours and pictures (Bitmap32, whose pixels are shared, never copied by
// handing one over). Each backend (X11, Wayland, Win32, null) implements it in a folder of its
// own and talks only to its window system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/bitmap.h"  // Rgb, TPoint, TRect, Bitmap32

struct WindowLayout {
  std::string caption;    // UTF-8
  int client_width = 0;   // 1..32767, checked by the layer
  int client_height = 0;  // 1..32767, checked by the layer
  Rgb color;
  bool dialog_frame = false;  // fixed size: no sizing border, no minimise or maximise box
};

// A picture the window system holds; 0 is none.
using PictureId = std::uint32_t;

// What the client draws with while it paints. Everything drawn lies inside the area being
// painted; the layer clips before it calls.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(const TRect& area, Rgb color) = 0;
  // Copies the part `source` of a held picture so that its top-left lands at (x, y) of the
  // client area. `source` lies inside the picture.
  virtual void DrawPicture(PictureId picture, const TRect& source, TPoint at) = 0;
};

// What the backend calls back into. Errors thrown from these go to Backend::ReportError.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // Paints `area` of the client area. The window keeps no copy of its pixels: each paint
  // (expose, restore, a changed cell) asks the controls afresh and they draw held pictures.
  virtual void PaintArea(const TRect& area, Canvas& canvas) = 0;
  // The user closed the window.
  virtual void CloseRequested() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Connects to the window system; throws PlatformError with one line naming what failed.
  virtual void Initialize() = 0;
  // The application's icon at the sizes it comes in; the backend picks what fits (a backend
  // whose window system has no per-window icon ignores it).
  virtual void SetApplicationIcon(std::span<const Bitmap32> images) = 0;
  // The area of the primary screen (monitor) in desktop coordinates, where a centred window
  // goes; nothing where the window system places windows itself (Wayland).
  virtual std::optional<TRect> PrimaryScreen() = 0;
  // Creates the main window, hidden.
  virtual void CreateMainWindow(const WindowLayout& layout, WindowClient& client) = 0;
  // Shows the main window; the first time, its outer top-left corner goes to `position` when
  // one is given.
  virtual void ShowMainWindow(std::optional<TPoint> position) = 0;
  // Part of the client area changed; paint it through PaintArea soon.
  virtual void InvalidateRect(const TRect& area) = 0;

  // Keeps a picture in the window system (once: the pixels are read or shared here, converted
  // to the window system's format if need be, never sent again) and names it for DrawPicture.
  virtual PictureId AddPicture(const Bitmap32& picture) = 0;
  virtual void RemovePicture(PictureId picture) = 0;

  // A timer whose ticks fall on the wall clock's grid (tick_grid.h): a 1000 ms timer ticks as
  // each second of the system clock begins. A tick held up (a busy loop, a sleep, a stopped
  // process) comes once, at once; a step of the clock moves the grid with it. Throws
  // OutOfResources(kNoTimersAvailable).
  virtual int StartTimer(int interval_ms, std::function<void()> tick) = 0;
  virtual void StopTimer(int id) = 0;
  // Dispatches events until Quit; errors escaping a handler go to ReportError.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  // Tells the user of an error raised while handling a message; false ends the program.
  virtual bool ReportError(const std::string& message) = 0;
};
