// The one seam between the component layer and a window system. Each backend (X11, Win32,
// null) implements it in a file of its own; CMake links exactly one.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/controls.h"

struct WindowLayout {
  std::string caption;  // UTF-8
  int client_width = 0;
  int client_height = 0;
  Rgb color;
  bool dialog_frame = false;   // fixed size: no sizing border, no minimise or maximise box
  bool screen_center = false;  // outer top-left at ((screen - client) / 2), halves toward zero
};

// What the backend calls back into. Errors thrown from these go to Backend::ReportError.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // Paints `area` of the client area into `target`, a picture of exactly the area's size.
  // The window keeps no copy of its pixels: each paint asks the controls afresh.
  virtual void PaintArea(const TRect& area, Bitmap32& target) const = 0;
  // The user closed the window.
  virtual void CloseRequested() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Connects to the window system; throws PlatformError with one line naming what failed.
  virtual void Initialize() = 0;
  // The application's icon at the sizes it comes in; the backend picks what fits.
  virtual void SetApplicationIcon(std::span<const Bitmap32> images) = 0;
  // Creates the main window, hidden.
  virtual void CreateMainWindow(const WindowLayout& layout, WindowClient& client) = 0;
  // Shows the main window (placing it as the layout asks the first time).
  virtual void ShowMainWindow() = 0;
  // Part of the client area changed; paint it through PaintArea soon.
  virtual void InvalidateRect(const TRect& area) = 0;
  // A periodic timer, ticks counted from now; each period that passes gives one call of
  // `tick`, also when the loop was held up. Throws OutOfResources("No timers available").
  virtual int StartTimer(int interval_ms, std::function<void()> tick) = 0;
  virtual void StopTimer(int id) = 0;
  // Dispatches events until Quit; errors escaping a handler go to ReportError.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  // Tells the user of an error raised while handling a message; false ends the program.
  virtual bool ReportError(const std::string& message) = 0;
};

std::unique_ptr<Backend> CreateBackend();

// Tells the user of an error that ends the program before or outside the message loop, in the
// window system's own way (one line on stderr at the least).
void ReportFatalError(const std::string& message);
