// A backend without a window system, for tests: it records what it was asked to do and lets
// the test fire timers and close the window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"

class NullBackend : public Backend {
 public:
  void Initialize() override { initialized = true; }
  void SetApplicationIcon(std::span<const Bitmap32> images) override {
    icons.assign(images.begin(), images.end());
  }
  void CreateMainWindow(const WindowLayout& s, WindowClient& c) override {
    layout = s;
    client = &c;
    log.push_back("window");
  }
  void ShowMainWindow() override {
    shown = true;
    log.push_back("show");
  }
  void InvalidateRect(const TRect& area) override {
    invalidated.push_back(area);
    log.push_back("paint");
  }
  int StartTimer(int interval_ms, std::function<void()> tick) override;
  void StopTimer(int id) override { timers.erase(id); }
  void Run() override;
  void Quit() override { quit = true; }
  bool ReportError(const std::string& message) override {
    errors.push_back(message);
    return true;
  }

  // Delivers `count` periods of timer `id`.
  void Tick(int id, int count = 1);

  // What happened, for the test to look at.
  struct Timer {
    int interval_ms;
    std::function<void()> tick;
  };
  bool initialized = false, shown = false, quit = false;
  bool refuse_timers = false;
  std::vector<Bitmap32> icons;
  WindowLayout layout;
  WindowClient* client = nullptr;
  std::vector<TRect> invalidated;
  std::map<int, Timer> timers;
  std::vector<std::string> errors;
  // The order of what was asked: "window", "timer", "paint", "show".
  std::vector<std::string> log;
  // Run() calls this instead of waiting for events; by default it closes the window.
  std::function<void(NullBackend&)> script;

 private:
  int next_id_ = 1;
};

// The backend the application made, when it is the null one.
NullBackend* TheNullBackend();
