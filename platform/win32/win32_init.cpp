#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/system.h"
#include "platform/win32/win32_internal.h"

namespace win32 {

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

}  // namespace win32

using namespace win32;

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
  application_class.lpfnWndProc = &Win32Backend::Proc<&Win32Backend::OnApplicationMessage>;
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
  window_class.lpfnWndProc = &Win32Backend::Proc<&Win32Backend::OnWindowMessage>;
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

std::optional<Rect> Win32Backend::PrimaryScreen() {
  // The primary monitor's top-left is the desktop's origin.
  return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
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

std::unique_ptr<Backend> CreateBackend() {
  return std::make_unique<Win32Backend>();
}

void ReportFatalError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  const std::wstring text = Widen(message);
  const std::wstring title = ApplicationTitle();
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
