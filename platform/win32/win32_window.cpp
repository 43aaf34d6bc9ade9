#include <algorithm>

#include "platform/errors.h"
#include "platform/win32/win32_internal.h"

using namespace win32;

void win32::KeepSystemCommands(HWND window, std::initializer_list<UINT> keep) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  for (const UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) {
    bool kept = false;
    for (const UINT k : keep) kept = kept || k == command;
    if (!kept) DeleteMenu(menu, command, MF_BYCOMMAND);
  }
}

void Win32Backend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (application_ == nullptr) throw PlatformError("The window system is not initialized");
  if (window_ != nullptr) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD ex_style = 0;
  if (layout.dialog_frame)
    ex_style |= WS_EX_DLGMODALFRAME;
  else
    style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT outer{0, 0, layout.client_width, layout.client_height};
  if (!AdjustWindowRectEx(&outer, style, FALSE, ex_style))
    throw PlatformError(LastErrorText("AdjustWindowRectEx"));

  const std::wstring caption = Widen(layout.caption);
  window_ = CreateWindowExW(ex_style, kWindowClass, caption.c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                            application_, nullptr, instance_, this);
  if (window_ == nullptr) throw PlatformError(LastErrorText("Creating the window"));

  if (layout.dialog_frame) {
    // A dialog frame shows no icon: clear both, so none is inherited from elsewhere.
    SendMessageW(window_, WM_SETICON, ICON_SMALL, 0);
    SendMessageW(window_, WM_SETICON, ICON_BIG, 0);
    KeepSystemCommands(window_, {SC_MOVE, SC_CLOSE});
  }
}

void Win32Backend::ShowMainWindow(std::optional<Point> position) {
  if (window_ == nullptr) return;
  if (!window_shown_ && position)
    SetWindowPos(window_, nullptr, position->x, position->y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  window_shown_ = true;
  ShowWindow(application_, SW_SHOWNOACTIVATE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  callback_error_.Raise();
}

void Win32Backend::InvalidateRect(const Rect& area) {
  if (window_ == nullptr) return;
  const RECT rect{area.left, area.top, area.right, area.bottom};
  ::InvalidateRect(window_, &rect, FALSE);
}

LRESULT Win32Backend::OnApplicationSysCommand(HWND window, WPARAM w, LPARAM l) {
  switch (w & 0xFFF0) {
    case SC_MINIMIZE:
      // Hidden first, so that the clock window does not linger while the entry minimises.
      if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
      break;
    case SC_RESTORE: {
      const LRESULT result = DefWindowProcW(window, WM_SYSCOMMAND, w, l);
      if (window_ != nullptr && window_shown_) {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
      }
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window, WM_SYSCOMMAND, w, l);
}

LRESULT Win32Backend::OnApplicationSize(WPARAM w) {
  // The shell may minimise or restore the entry without a system command.
  if (window_ == nullptr || !window_shown_) return 0;
  if (w == SIZE_MINIMIZED)
    ShowWindow(window_, SW_HIDE);
  else if (w == SIZE_RESTORED && !IsWindowVisible(window_))
    ShowWindow(window_, SW_SHOW);
  return 0;
}

LRESULT Win32Backend::OnApplicationActivate(WPARAM w) {
  // The taskbar entry activates the zero-size window; the keyboard belongs to the clock window.
  if (LOWORD(w) != WA_INACTIVE && window_ != nullptr && IsWindowVisible(window_))
    SetActiveWindow(window_);
  return 0;
}

LRESULT Win32Backend::OnApplicationClose() {
  if (client_ != nullptr)
    delivery_->Deliver([this] { client_->CloseRequested(); });
  else
    Quit();
  return 0;
}

LRESULT Win32Backend::OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return 0;
  if (client_ != nullptr) {
    const RECT& r = paint.rcPaint;
    const Rect area{std::max<int>(r.left, 0), std::max<int>(r.top, 0),
                    std::min<int>(r.right, layout_.client_width),
                    std::min<int>(r.bottom, layout_.client_height)};
    if (!area.Empty()) {
      // Only the invalid rectangle is painted, by copies from the pictures held. The delivery
      // throws nothing, so EndPaint always follows.
      PaintCanvas canvas(*this, dc);
      delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
    }
  }
  EndPaint(window, &paint);
  return 0;
}

LRESULT Win32Backend::OnClose() {
  // The client decides; for the main form that ends the loop, with no prompt.
  if (client_ != nullptr) delivery_->Deliver([this] { client_->CloseRequested(); });
  return 0;
}
