// A backend without a window system, for tests: it records what it was asked to do, keeps the
// window's pixels as the pictures were drawn, and lets the test fire timers and close the
// window. Like every backend it calls the layer only through the Delivery, and its loop runs
// on a clock of its own: paints, then the next tick due, until Quit.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/damage.h"

class NullBackend : public Backend {
 public:
  void Initialize(Delivery& d) override {
    delivery = &d;
    initialized = true;
  }
  void SetApplicationIcon(std::span<const Bitmap32> images) override {
    icons.assign(images.begin(), images.end());
  }
  std::optional<Rect> PrimaryScreen() override { return screen_area; }
  void CreateMainWindow(const WindowLayout& s, WindowClient& c) override;
  void ShowMainWindow(std::optional<Point> at) override {
    shown = true;
    position = at;
    log.push_back("show");
  }
  void InvalidateRect(const Rect& area) override {
    invalidated.push_back(area);
    AddDamage(pending, area);
    log.push_back("paint");
  }
  PictureId AddPicture(const Bitmap32& picture) override;
  void RemovePicture(PictureId id) override { pictures.erase(id); }
  int StartTimer(int interval_ms, std::function<void()> tick) override;
  void StopTimer(int id) override { timers.erase(id); }
  // With a script, runs it and then closes the window unless it quit; without, the loop.
  void Run() override;
  void Quit() noexcept override { quit = true; }
  bool ReportError(const std::string& message) override {
    errors.push_back(message);
    return go_on_after_error;
  }

  // Delivers `count` ticks of timer `id` at once.
  void Tick(int id, int count = 1);
  // Paints the areas invalidated since the last call, as a window system would (an area
  // inside another is painted with it); returns them.
  std::vector<Rect> PaintInvalidated();
  // Paints `area` into `screen`, as an expose would.
  void Paint(const Rect& area);
  // Shows the window at `scale` from now on, as a screen of that density would: the screen
  // takes the client's size in device pixels, unpainted, the window goes where the client
  // places it at that size, and the client is told.
  void SetScale(ScreenScale scale);

  // What happened, for the test to look at.
  struct Timer {
    int interval_ms;
    std::function<void()> tick;
    long long next_ms;  // on the loop's clock
  };
  struct Draw {
    PictureId picture;
    Rect source;
    Point at;
    bool operator==(const Draw&) const = default;
  };
  Delivery* delivery = nullptr;
  bool initialized = false, shown = false, quit = false;
  bool refuse_timers = false;     // no timer is started, nor set again for its next tick
  bool go_on_after_error = true;  // what ReportError answers
  // Keeps a copy of each picture's pixels and no share of them, as a window system that holds
  // pictures in its own memory does.
  bool copy_pictures = false;
  long long now_ms = 0;  // the loop's clock
  std::optional<Rect> screen_area = Rect{0, 0, 1920, 1080};
  std::optional<Point> position;
  std::vector<Bitmap32> icons;
  WindowLayout layout;
  WindowClient* client = nullptr;
  Bitmap32 screen;                         // the window's client area as painted
  std::map<PictureId, Bitmap32> pictures;  // held now: the share handed over, or a copy
  std::size_t pictures_added = 0;          // ever
  std::vector<Draw> draws;                 // every picture drawn, in order
  std::size_t fills = 0;
  std::vector<Rect> invalidated;  // every area, in order
  std::vector<Rect> pending;      // waiting to be painted
  std::map<int, Timer> timers;
  std::vector<std::string> errors;
  // The order of what was asked: "window", "timer", "paint", "show".
  std::vector<std::string> log;
  // Run() calls this instead of waiting for events; by default it closes the window.
  std::function<void(NullBackend&)> script;

 private:
  int next_id_ = 1;
  PictureId next_picture_ = 1;
};

// Draws on the null backend's screen, as a window system draws into a window; counts the fills
// and records the pictures drawn.
class ScreenCanvas : public Canvas {
 public:
  explicit ScreenCanvas(NullBackend& backend) : backend_(backend) {}
  void FillRect(const Rect& area, Rgb color) override;
  void DrawPicture(PictureId picture, const Rect& source, Point at) override;

 private:
  NullBackend& backend_;
};
