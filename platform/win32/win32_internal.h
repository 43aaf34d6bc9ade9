// The Win32 backend: an application window without a frame that carries the taskbar entry and
// owns the dialog-framed clock window, painted by BitBlt from pictures kept as DIB sections, and
// ticks on the wall clock's grid from SetTimer. W functions throughout; captions arrive as UTF-8.
// The backend's own files share this class: win32_init.cpp (the window classes, the application
// window and error boxes), win32_window.cpp (the clock window and what both windows are told),
// win32_pictures.cpp (DIB sections, the icon and painting), win32_timers.cpp and win32_loop.cpp
// (the message loop and the window procedures).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/backend.h"
#include "platform/recorded_error.h"

namespace win32 {

inline constexpr wchar_t kApplicationClass[] = L"ZegarApplication";
inline constexpr wchar_t kWindowClass[] = L"ZegarWindow";

std::wstring Widen(const std::string& utf8);
std::string LastErrorText(const char* what);
// The executable's file name without folder and extension: the taskbar entry's text and the
// title of error boxes, since the program sets no title of its own.
std::wstring ApplicationTitle();
// Keeps in a window's system menu only the commands given.
void KeepSystemCommands(HWND window, std::initializer_list<UINT> keep);
// An icon from a picture with alpha.
HICON MakeIcon(const Bitmap32& image);

}  // namespace win32

class Win32Backend : public Backend {
 public:
  ~Win32Backend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32> images) override;
  std::optional<Rect> PrimaryScreen() override;
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<Point> position) override;
  void InvalidateRect(const Rect& area) override;
  PictureId AddPicture(const Bitmap32& picture) override;
  void RemovePicture(PictureId picture) override;
  int StartTimer(int interval_ms, std::function<void()> tick) override;
  void StopTimer(int id) override;
  void Run() override;
  void Quit() noexcept override { PostQuitMessage(0); }
  bool ReportError(const std::string& message) override;

 private:
  struct Timer {
    std::int64_t period_ns;
    std::function<void()> tick;
  };
  // Paints into the window's device context during WM_PAINT.
  class PaintCanvas : public Canvas {
   public:
    PaintCanvas(Win32Backend& backend, HDC dc) : backend_(backend), dc_(dc) {}
    void FillRect(const Rect& area, Rgb color) override;
    void DrawPicture(PictureId picture, const Rect& source, Point at) override;

   private:
    Win32Backend& backend_;
    HDC dc_;
  };

  // The window procedure of a class whose messages `Handle` answers. A message whose handling
  // failed answers 0; the error is raised after dispatch.
  template <LRESULT (Win32Backend::*Handle)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    Win32Backend* self = From(window, message, l);
    if (self == nullptr) return DefWindowProcW(window, message, w, l);
    LRESULT result = 0;
    self->callback_error_.Record([&] { result = (self->*Handle)(window, message, w, l); });
    return result;
  }
  static Win32Backend* From(HWND window, UINT message, LPARAM l);
  LRESULT OnApplicationMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnWindowMessage(HWND window, UINT message, WPARAM w, LPARAM l);

  // The application window.
  LRESULT OnApplicationSysCommand(HWND window, WPARAM w, LPARAM l);
  LRESULT OnApplicationSize(WPARAM w);
  LRESULT OnApplicationClose();
  LRESULT OnApplicationActivate(WPARAM w);
  LRESULT OnTimer(WPARAM id);
  LRESULT OnTimeChange();
  // The clock window.
  LRESULT OnPaint(HWND window);
  LRESULT OnClose();

  void Arm(UINT_PTR id, const Timer& timer);

  HINSTANCE instance_ = nullptr;
  std::wstring title_;
  bool classes_registered_ = false;
  HWND application_ = nullptr;
  HWND window_ = nullptr;
  WindowClient* client_ = nullptr;
  WindowLayout layout_;
  bool window_shown_ = false;
  HDC pictures_dc_ = nullptr;  // a memory DC that each picture is selected into to be copied
  HGDIOBJ pictures_dc_default_ = nullptr;
  std::map<PictureId, HBITMAP> pictures_;
  PictureId next_picture_ = 1;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::map<UINT_PTR, Timer> timers_;
  UINT_PTR next_timer_id_ = 1;
  bool reporting_ = false;
  Delivery* delivery_ = nullptr;
  // A window procedure keeps the first error, raised again once the call into the window system
  // has returned.
  RecordedError callback_error_;
};
