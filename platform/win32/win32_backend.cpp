// The Win32 backend: an application window without a frame that carries the taskbar entry and
// owns the dialog-framed clock window, painted by BitBlt from pictures kept as DIB sections, and
// ticks on the wall clock's grid from SetTimer. W functions throughout; captions arrive as UTF-8.
#include <time.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/tick_grid.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"ZegarApplication";
constexpr wchar_t kWindowClass[] = L"ZegarWindow";

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string LastErrorText(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// The executable's file name without folder and extension: the taskbar entry's text and the
// title of error boxes, since the program sets no title of its own.
std::wstring ApplicationTitle() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"zegar";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return L"zegar";
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

// The wall clock the local time is read from, so that the grid and the time shown agree.
std::int64_t WallClockNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// A 32-bit top-down DIB header for `width` x `height` pixels, bytes blue, green, red, alpha.
BITMAPINFO DibHeader(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A 32-bit DIB section holding a copy of `image`.
HBITMAP MakeDib(PictureView image) {
  const BITMAPINFO info = DibHeader(image.Width(), image.Height());
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr) throw OutOfResources(LastErrorText("CreateDIBSection"));
  const auto source = image.Bytes();
  std::copy(source.begin(), source.end(), static_cast<std::uint8_t*>(bits));
  return dib;
}

// An icon from a picture with alpha: a 32-bit DIB section for the colours and a mask that is
// set where the picture is fully transparent (used only where alpha is not).
HICON MakeIcon(const Bitmap32& image) {
  HBITMAP color = MakeDib(image.View());

  // Monochrome bitmap rows are padded to 16 bits.
  const std::size_t mask_row = (static_cast<std::size_t>(image.Width()) + 15) / 16 * 2;
  std::vector<std::uint8_t> mask_bits(mask_row * static_cast<std::size_t>(image.Height()), 0);
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      if (image.GetAlpha(x, y) == 0)
        mask_bits[static_cast<std::size_t>(y) * mask_row + static_cast<std::size_t>(x) / 8] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
  HBITMAP mask = CreateBitmap(image.Width(), image.Height(), 1, 1, mask_bits.data());
  if (mask == nullptr) {
    DeleteObject(color);
    throw OutOfResources(LastErrorText("CreateBitmap"));
  }

  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask;
  icon_info.hbmColor = color;
  HICON icon = CreateIconIndirect(&icon_info);
  // The icon holds copies of both bitmaps.
  DeleteObject(mask);
  DeleteObject(color);
  if (icon == nullptr) throw OutOfResources(LastErrorText("CreateIconIndirect"));
  return icon;
}

// Keeps in a window's system menu only the commands given.
void KeepSystemCommands(HWND window, std::initializer_list<UINT> keep) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  for (const UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) {
    bool kept = false;
    for (const UINT k : keep) kept = kept || k == command;
    if (!kept) DeleteMenu(menu, command, MF_BYCOMMAND);
  }
}

class Win32Backend : public Backend {
 public:
  ~Win32Backend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32> images) override;
  std::optional<TRect> PrimaryScreen() override;
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<TPoint> position) override;
  void InvalidateRect(const TRect& area) override;
  PictureId AddPicture(PictureView picture) override;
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
    void FillRect(const TRect& area, Rgb color) override;
    void DrawPicture(PictureId picture, const TRect& source, TPoint at) override;

   private:
    Win32Backend& backend_;
    HDC dc_;
  };

  static LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static Win32Backend* From(HWND window, UINT message, LPARAM l);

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

  // Errors must not unwind through the window system's frames: a window procedure keeps the
  // first one, raised again once the call into the window system has returned.
  void Record(std::exception_ptr error) noexcept;
  void RaiseRecorded();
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
  std::exception_ptr failed_;
};

// The windows go first, detached from us: destroying them sends messages (activation,
// hiding) that must not reach a client that is gone or pictures that are freed.
Win32Backend::~Win32Backend() {
  for (const auto& entry : timers_) KillTimer(application_, entry.first);
  timers_.clear();
  client_ = nullptr;
  for (HWND* window : {&window_, &application_}) {
    if (*window == nullptr) continue;
    SetWindowLongPtrW(*window, GWLP_USERDATA, 0);
    DestroyWindow(*window);
    *window = nullptr;
  }
  if (pictures_dc_ != nullptr) {
    SelectObject(pictures_dc_, pictures_dc_default_);
    DeleteDC(pictures_dc_);
  }
  for (const auto& entry : pictures_) DeleteObject(entry.second);
  if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  if (classes_registered_) {
    UnregisterClassW(kWindowClass, instance_);
    UnregisterClassW(kApplicationClass, instance_);
  }
}

void Win32Backend::Initialize(Delivery& delivery) {
  delivery_ = &delivery;
  instance_ = GetModuleHandleW(nullptr);
  title_ = ApplicationTitle();

  WNDCLASSEXW application_class{};
  application_class.cbSize = sizeof application_class;
  application_class.lpfnWndProc = &Win32Backend::ApplicationProc;
  application_class.hInstance = instance_;
  application_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The executable's own icon group, until SetApplicationIcon gives the images to use.
  application_class.hIcon =
      static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  application_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance_, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  application_class.lpszClassName = kApplicationClass;
  if (RegisterClassExW(&application_class) == 0)
    throw PlatformError(LastErrorText("Registering the application window class"));

  // No class icon: the clock window shows none in its title bar. No background brush: every
  // pixel is painted from the surface, so erasing first would only flash.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Backend::WindowProc;
  window_class.hInstance = instance_;
  window_class.hCursor = application_class.hCursor;
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0) {
    UnregisterClassW(kApplicationClass, instance_);
    throw PlatformError(LastErrorText("Registering the window class"));
  }
  classes_registered_ = true;

  // Zero size and no frame: it shows nothing but the taskbar entry, and owns the clock
  // window so that the clock window needs no entry of its own.
  application_ = CreateWindowExW(0, kApplicationClass, title_.c_str(),
                                 WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS, 0, 0, 0,
                                 0, nullptr, nullptr, instance_, this);
  if (application_ == nullptr)
    throw PlatformError(LastErrorText("Creating the application window"));
  KeepSystemCommands(application_, {SC_RESTORE, SC_MINIMIZE, SC_CLOSE});
}

void Win32Backend::SetApplicationIcon(std::span<const Bitmap32> images) {
  if (images.empty() || application_ == nullptr) return;
  HICON big = MakeIcon(images[BestFit(images, GetSystemMetrics(SM_CXICON))]);
  HICON small = nullptr;
  try {
    small = MakeIcon(images[BestFit(images, GetSystemMetrics(SM_CXSMICON))]);
  } catch (...) {
    DestroyIcon(big);
    throw;
  }
  SendMessageW(application_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(application_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  big_icon_ = big;
  small_icon_ = small;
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

std::optional<TRect> Win32Backend::PrimaryScreen() {
  // The primary monitor's top-left is the desktop's origin.
  return TRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void Win32Backend::ShowMainWindow(std::optional<TPoint> position) {
  if (window_ == nullptr) return;
  if (!window_shown_ && position)
    SetWindowPos(window_, nullptr, position->x, position->y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  window_shown_ = true;
  ShowWindow(application_, SW_SHOWNOACTIVATE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  RaiseRecorded();
}

void Win32Backend::InvalidateRect(const TRect& area) {
  if (window_ == nullptr) return;
  const RECT rect{area.left, area.top, area.right, area.bottom};
  ::InvalidateRect(window_, &rect, FALSE);
}

PictureId Win32Backend::AddPicture(PictureView picture) {
  if (pictures_dc_ == nullptr) {
    pictures_dc_ = CreateCompatibleDC(nullptr);
    if (pictures_dc_ == nullptr) throw OutOfResources(LastErrorText("CreateCompatibleDC"));
    pictures_dc_default_ = GetCurrentObject(pictures_dc_, OBJ_BITMAP);
  }
  const PictureId id = next_picture_++;
  pictures_[id] = MakeDib(picture);
  return id;
}

void Win32Backend::RemovePicture(PictureId picture) {
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) return;
  SelectObject(pictures_dc_, pictures_dc_default_);  // a bitmap selected into a DC stays
  DeleteObject(found->second);
  pictures_.erase(found);
}

void Win32Backend::PaintCanvas::FillRect(const TRect& area, Rgb color) {
  HBRUSH brush = CreateSolidBrush(RGB(color.r, color.g, color.b));
  if (brush == nullptr) throw OutOfResources(LastErrorText("CreateSolidBrush"));
  const RECT rect{area.left, area.top, area.right, area.bottom};
  ::FillRect(dc_, &rect, brush);
  DeleteObject(brush);
}

void Win32Backend::PaintCanvas::DrawPicture(PictureId picture, const TRect& source, TPoint at) {
  const auto found = backend_.pictures_.find(picture);
  if (found == backend_.pictures_.end()) throw UnknownPicture(picture);
  SelectObject(backend_.pictures_dc_, found->second);
  BitBlt(dc_, at.x, at.y, source.Width(), source.Height(), backend_.pictures_dc_, source.left,
         source.top, SRCCOPY);
}

int Win32Backend::StartTimer(int interval_ms, std::function<void()> tick) {
  if (application_ == nullptr) throw PlatformError("The window system is not initialized");
  const UINT_PTR id = next_timer_id_++;
  Timer timer{std::int64_t{interval_ms} * 1'000'000, std::move(tick)};
  Arm(id, timer);
  timers_.emplace(id, std::move(timer));
  return static_cast<int>(id);
}

void Win32Backend::StopTimer(int id) {
  const auto found = timers_.find(static_cast<UINT_PTR>(id));
  if (found == timers_.end()) return;
  KillTimer(application_, found->first);
  timers_.erase(found);
}

// A one-shot wait to the next grid point, renewed at every tick: however late a tick is (a
// held-up loop, a sleep), it comes once and the next falls on the grid again.
void Win32Backend::Arm(UINT_PTR id, const Timer& timer) {
  const std::int64_t delay = MillisecondsToNextTick(WallClockNs(), timer.period_ns);
  if (SetTimer(application_, id, static_cast<UINT>(delay), nullptr) == 0)
    throw OutOfResources(kNoTimersAvailable);
}

void Win32Backend::Run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return;
    if (got == -1) throw PlatformError(LastErrorText("GetMessage"));
    TranslateMessage(&message);
    DispatchMessageW(&message);
    RaiseRecorded();
  }
}

bool Win32Backend::ReportError(const std::string& message) {
  // The error box runs a loop of its own, in which a failing timer would open box after box.
  if (reporting_) {
    std::fprintf(stderr, "zegar: %s\n", message.c_str());
    return true;
  }
  const std::wstring text = Widen(message);
  reporting_ = true;
  const int answer = MessageBoxW(window_ != nullptr ? window_ : application_, text.c_str(),
                                 title_.c_str(), MB_OKCANCEL | MB_ICONERROR);
  reporting_ = false;
  return answer != IDCANCEL;
}

void Win32Backend::Record(std::exception_ptr error) noexcept {
  if (!failed_) failed_ = std::move(error);
}

void Win32Backend::RaiseRecorded() {
  if (!failed_) return;
  std::exception_ptr failed = std::move(failed_);
  failed_ = nullptr;
  std::rethrow_exception(failed);
}

Win32Backend* Win32Backend::From(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return self;
  }
  return reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Backend::ApplicationProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32Backend* self = From(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  try {
    switch (message) {
      case WM_TIMER:
        return self->OnTimer(w);
      case WM_TIMECHANGE:
        return self->OnTimeChange();
      case WM_POWERBROADCAST:
        if (w == PBT_APMRESUMEAUTOMATIC) self->OnTimeChange();
        break;
      case WM_SYSCOMMAND:
        return self->OnApplicationSysCommand(window, w, l);
      case WM_SIZE:
        return self->OnApplicationSize(w);
      case WM_CLOSE:
        return self->OnApplicationClose();
      case WM_ACTIVATE:
        return self->OnApplicationActivate(w);
      default:
        break;
    }
  } catch (...) {
    self->Record(std::current_exception());
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK Win32Backend::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32Backend* self = From(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  try {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
      case WM_PAINT:
        return self->OnPaint(window);
      case WM_CLOSE:
        return self->OnClose();
      default:
        break;
    }
  } catch (...) {
    self->Record(std::current_exception());
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT Win32Backend::OnTimer(WPARAM id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return 0;
  Arm(id, found->second);
  // Copied: the handler may stop this timer, which frees the entry.
  const std::function<void()> tick = found->second.tick;
  delivery_->Deliver(tick);
  return 0;
}

// The system time was set, or the machine woke: the timers move to the new grid at once. The
// C library reads the time zone again, which may be what changed.
LRESULT Win32Backend::OnTimeChange() {
  _tzset();
  for (const auto& [id, timer] : timers_) Arm(id, timer);
  return 0;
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
    const TRect area{std::max<int>(r.left, 0), std::max<int>(r.top, 0),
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

}  // namespace

std::unique_ptr<Backend> CreateBackend() {
  return std::make_unique<Win32Backend>();
}

void ReportFatalError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  const std::wstring text = Widen(message);
  const std::wstring title = ApplicationTitle();
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
