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
#include <type_traits>

#include "platform/bitmap.h"  // Rgb, Bitmap32, PictureView
#include "platform/errors.h"
#include "platform/geometry.h"  // Point, Rect
#include "platform/scale/screen_scale.h"

// What a failure means, the same on every backend (the null one included):
// - A handler that throws (a tick, a paint, a close) is reported through the Delivery, and the
//   loop goes on unless the report says to end it.
// - Drawing a picture the backend does not hold is a fault of the layer: DrawPicture throws
//   UnknownPicture, which the paint's Delivery reports like any handler's error. Removing one it
//   does not hold does nothing.
// - A timer the window system will not set again ends the loop: Run throws
//   OutOfResources(kNoTimersAvailable). A clock whose timer has stopped, or ticks off its grid,
//   would show a wrong time without saying so.
// - The window system refusing a request of ours is fatal (Run, or the call that made the
//   request, throws one line naming it), except where it refuses or loses a picture: that is
//   healed by sending the picture again and told once. A Wayland compositor ends the connection
//   itself on a protocol error; an X server's errors are made to mean the same.
// - A lost connection ends the loop: Run throws.

struct WindowLayout {
  std::string caption;    // UTF-8
  int client_width = 0;   // 1..32767, checked by the layer
  int client_height = 0;  // 1..32767, checked by the layer
  Rgb color;
  bool dialog_frame = false;  // fixed size: no sizing border, no minimise or maximise box
};

// A picture the window system holds; 0 is none.
using PictureId = std::uint32_t;

// What the client draws with while it paints, in device pixels of the client area (at the
// window's scale, see WindowClient::ScaleChanged). Everything drawn lies inside the area being
// painted; the layer clips before it calls.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(const Rect& area, Rgb color) = 0;
  // Copies the part `source` of a held picture so that its top-left lands at (x, y) of the
  // client area. `source` lies inside the picture.
  // Throws UnknownPicture where `picture` is not held.
  virtual void DrawPicture(PictureId picture, const Rect& source, Point at) = 0;
};

// The error for a picture id the backend does not hold.
inline InvalidOperation UnknownPicture(PictureId picture) {
  return InvalidOperation("Picture " + std::to_string(picture) + " is not held");
}

// The one point through which a backend calls into the layer: a tick, a paint, a close. It runs
// the handler, turns whatever the handler raises into one line of text, hands that to the
// backend's ReportError and ends the loop (Quit) where that says so. It never throws, so a
// backend may call it from inside a window system's callback.
class Delivery {
 public:
  template <class Handler>
  void Deliver(Handler&& handler) noexcept {
    // The handler's constness is carried by Call's type, not by the pointer.
    Run(&Call<std::remove_reference_t<Handler>>,
        const_cast<void*>(static_cast<const void*>(std::addressof(handler))));
  }

 protected:
  ~Delivery() = default;
  virtual void Run(void (*call)(void*), void* handler) noexcept = 0;

 private:
  template <class Handler>
  static void Call(void* handler) {
    (*static_cast<Handler*>(handler))();
  }
};

// What the backend calls back into, always through Delivery::Deliver.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // Paints `area` of the client area, in device pixels. The window keeps no copy of its
  // pixels: each paint (expose, restore, a changed cell) asks the controls afresh and they
  // draw held pictures.
  virtual void PaintArea(const Rect& area, Canvas& canvas) = 0;
  // The window is shown at `scale` device pixels per logical pixel from now on (1 until told):
  // its client area is Round(client_width) x Round(client_height) device pixels, and paints,
  // invalidations and pictures are in those pixels. The backend finds the scale (the
  // screen's density; smaller where the window must fit a smaller area) and paints the whole
  // window again after telling it.
  virtual void ScaleChanged(ScreenScale scale) = 0;
  // The window is about to take a new size, `client` in device pixels, because the desktop's
  // scale changed: where its outer top-left corner goes with it (the client keeps the rule of
  // where it is placed), or nothing to leave it where it is.
  virtual std::optional<Point> PositionAtSize(const Rect& client) {
    (void)client;
    return std::nullopt;
  }
  // The user closed the window.
  virtual void CloseRequested() = 0;
  // The window system lost pictures of ours after the backend had let go of their pixels, so
  // the backend cannot send them again itself: the client hands over every picture it shows
  // afresh (removing those it holds) and the backend paints the whole window after. A client
  // that hands over no pictures has nothing to do.
  virtual void PicturesLost() {}
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Connects to the window system; throws PlatformError with one line naming what failed.
  // Every tick, paint and close is handed to `delivery`, which outlives the backend's loop.
  virtual void Initialize(Delivery& delivery) = 0;
  // The application's icon at the sizes it comes in; the backend picks what fits (a backend
  // whose window system has no per-window icon ignores it).
  virtual void SetApplicationIcon(std::span<const Bitmap32> images) = 0;
  // The area of the primary screen (monitor) in desktop coordinates (device pixels), where a
  // centred window goes; nothing where the window system places windows itself (Wayland).
  virtual std::optional<Rect> PrimaryScreen() = 0;
  // Creates the main window, hidden.
  virtual void CreateMainWindow(const WindowLayout& layout, WindowClient& client) = 0;
  // Shows the main window; the first time, its outer top-left corner goes to `position` when
  // one is given.
  virtual void ShowMainWindow(std::optional<Point> position) = 0;
  // Part of the client area changed, in device pixels; paint it through PaintArea soon.
  virtual void InvalidateRect(const Rect& area) = 0;

  // Keeps a picture in the window system (once: converted to its format if need be, never sent
  // again) and names it for DrawPicture. The picture is a share of pixels that never change,
  // not a copy. A backend that draws from the client's memory (Wayland, null) keeps the share
  // until the picture is removed. One that copies the pixels into the window system (Win32's
  // bitmaps, X11's pixmaps) keeps the share no longer than it needs it (X11: until the server
  // has answered past the requests that made the picture), so the pixels go from the client's
  // memory once the caller lets go of them too.
  virtual PictureId AddPicture(const Bitmap32& picture) = 0;
  // Data made with the program that says how pictures it may hand over can be built for few
  // bytes; it lives as long as the program. A backend that uses it checks the pictures
  // against it first, and one that has no use for it ignores it.
  virtual void KnowPictures(std::span<const std::uint8_t> plan) { (void)plan; }
  virtual void RemovePicture(PictureId picture) = 0;

  // A timer whose ticks fall on the wall clock's grid (tick_grid.h): a 1000 ms timer ticks as
  // each second of the system clock begins. A tick held up (a busy loop, a sleep, a stopped
  // process) comes once, at once; a step of the clock moves the grid with it. Throws
  // OutOfResources(kNoTimersAvailable).
  virtual int StartTimer(int interval_ms, std::function<void()> tick) = 0;
  virtual void StopTimer(int id) = 0;
  // Dispatches events until Quit. Handlers run through the Delivery; what the backend itself
  // fails at (a lost connection, a refused request, a timer it cannot set again) is thrown from
  // here.
  virtual void Run() = 0;
  virtual void Quit() noexcept = 0;
  // Tells the user of an error raised while handling a message, or of what the backend works
  // around (told_once.h); false ends the program.
  virtual bool ReportError(const std::string& message) = 0;
};
