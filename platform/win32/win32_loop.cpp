/*
 * Pumps the thread's messages and routes them through one switch for each of the two windows. Proc
 * finds the backend with From and runs the switch under callback_error_, and Run raises a recorded
 * error after dispatch. Messages that a switch leaves go to DefWindowProcW.
 */
#include "platform/errors.h"
#include "platform/win32/win32_internal.h"

using namespace win32;

void Win32Backend::Run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return;
    // GetMessageW has three outcomes despite its BOOL: 0 for WM_QUIT, which Quit posts, and -1 for
    // failure, which a plain truth test would take for a message.
    if (got == -1) throw PlatformError(LastErrorText("GetMessage"));
    TranslateMessage(&message);
    DispatchMessageW(&message);
    callback_error_.Raise();
  }
}

Win32Backend* Win32Backend::From(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    // The `this` given to CreateWindowExW. Messages sent before WM_NCCREATE find the slot still
    // zero, so From returns null and Proc uses DefWindowProcW.
    auto* self = static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return self;
  }
  return reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT Win32Backend::OnApplicationMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      return OnTimer(w);
    case WM_TIMECHANGE:
      return OnTimeChange();
    case WM_POWERBROADCAST:
      if (w == PBT_APMRESUMEAUTOMATIC) OnTimeChange();
      // Breaks rather than returns, so the system's default answer still goes back.
      break;
    case WM_SYSCOMMAND:
      return OnApplicationSysCommand(window, w, l);
    case WM_SIZE:
      return OnApplicationSize(w);
    case WM_CLOSE:
      return OnApplicationClose();
    case WM_ACTIVATE:
      return OnApplicationActivate(w);
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT Win32Backend::OnWindowMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      return OnPaint(window);
    case WM_CLOSE:
      // Not passed on, since DefWindowProcW would destroy the window at once.
      return OnClose();
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}
