// Starts zegar.exe, finds its windows and checks them as a user and the shell see them: frame,
// system menus, ownership, size and place, icons, the face against the wall clock, minimising
// through the application window, and a clean exit on close. Prints one line per check.
// Usage: zegar_probe [--face-only] <zegar.exe> [folder for pictures of failed face checks]
// With --face-only it checks the face alone, for runs in a changed environment (such as TZ).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/formats/bytes.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/png.h"
#include "platform/formats/png_writer.h"
#include "resources/embedded.h"
#include "win32_probe.h"

namespace {

// Prints the check as skipped and stops there: unlike a failed check it does not stand in the way
// of exit code 0. The flush puts the line out at once, even into a pipe, so it is not lost if the
// probe is ended later.
void Skip(const std::string& what, const std::string& why) {
  std::printf("skip - %s: %s\n", what.c_str(), why.c_str());
  std::fflush(stdout);
}

// Asks for the size first, then converts. The length is passed explicitly, so neither call counts
// a terminating zero. Empty text must return early, because WideCharToMultiByte treats a length of
// zero as an error.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Returns at most 255 characters, the last place being the terminator. The zeroed buffer makes a
// window without a title, or one that has gone, read as empty text.
std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// Waits for `done` up to `ms` milliseconds, looking every 50.
template <class F>
bool WaitFor(F done, DWORD ms) {
  // The condition is tested before the deadline, so it is looked at once even with `ms` 0, and
  // once more after the last sleep. A wait can overrun by one sleep plus the time `done` takes.
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

// --- The expected face, composed from the embedded window description ---------------------

struct Face {
  int width = 0, height = 0;
  std::vector<std::uint8_t> strip;  // ten digit pictures
  int digit_width = 0, digit_height = 0;
  Bitmap32 colon;
  std::vector<std::pair<int, int>> colons;  // left, top
  // One digit position. The name is kept because `At` reads from it which digit of which number
  // belongs here.
  struct Cell {
    std::string name;
    int left = 0, top = 0;
  };
  std::vector<Cell> cells;

  // Draws the face for a time from 0 to 86399. For 47109 the divisions give h = 13, m = 785 % 60 =
  // 5 and s = 9, so the cells show 13:05:09.
  Bitmap32 At(int seconds_of_day) const {
    const int h = seconds_of_day / 3600, m = seconds_of_day / 60 % 60, s = seconds_of_day % 60;
    Bitmap32 face(width, height);
    face.Fill({0, 0, 0});
    for (const auto& [left, top] : colons) face.Blit(colon, left, top);
    for (const Cell& cell : cells) {
      // The end of the name picks hours or minutes, and any other ending means seconds. The two
      // characters after the five of "Cyfra" pick the digit: with h = 13, Cyfra10godz gets 1 and
      // Cyfra01godz gets 3.
      const int value = cell.name.ends_with("godz") ? h : cell.name.ends_with("min") ? m : s;
      const int digit = cell.name.substr(5, 2) == "10" ? value / 10 : value % 10;
      // Each picture takes four bytes a pixel and the ten lie one after another, so the picture of
      // digit 7 starts at byte 7 * size.
      const std::size_t size = static_cast<std::size_t>(digit_width) * digit_height * 4;
      const std::span<const std::uint8_t> pixels(strip.data() + size * digit, size);
      face.Blit(Bitmap32(digit_width, digit_height, pixels), cell.left, cell.top);
    }
    return face;
  }
};

// A property of the right name but another type is passed over like a missing one. Both end in an
// exception, so a wrong description cannot quietly turn into a size or position of zero.
int IntProperty(const ComponentRecord& record, const std::string& name) {
  for (const Property& p : record.properties)
    if (p.name == name)
      if (const auto* v = std::get_if<std::int32_t>(&p.value)) return *v;
  throw FormatError(record.name + " has no integer " + name);
}

// The reference points into `record`, so the record must outlive its use.
const Binary& BinaryProperty(const ComponentRecord& record, const std::string& name) {
  for (const Property& p : record.properties)
    if (p.name == name)
      if (const auto* v = std::get_if<Binary>(&p.value)) return *v;
  throw FormatError(record.name + " has no binary " + name);
}

// Builds the expected face from the root's direct children. It throws on anything missing or odd,
// so the probe stops before starting the program instead of comparing against half a face.
Face ComposeFrom(std::span<const std::uint8_t> description) {
  const ComponentRecord root = ReadComponentStream(description);
  Face face;
  face.width = IntProperty(root, "ClientWidth");
  face.height = IntProperty(root, "ClientHeight");
  for (const ComponentRecord& child : root.children) {
    if (child.name == "Cyfry") {
      ImageListBlock block = ReadImageListBlock(BinaryProperty(child, "Bitmap"));
      // `At` uses the digit itself as the index into the strip, so fewer than ten pictures would
      // make it read past the end.
      if (block.count != 10) throw FormatError("the digit strip does not hold ten pictures");
      face.digit_width = static_cast<int>(block.width);
      face.digit_height = static_cast<int>(block.height);
      face.strip.assign(block.pixels.begin(), block.pixels.end());
    } else if (child.name.starts_with("Kropki")) {
      // Both colons share one picture: the second child's replaces the first's, and only the
      // positions are collected separately.
      face.colon = DecodePng(ReadPictureData(BinaryProperty(child, "Picture.Data")).bytes);
      face.colons.emplace_back(IntProperty(child, "Left"), IntProperty(child, "Top"));
    } else if (child.name.starts_with("Cyfra")) {
      face.cells.push_back({child.name, IntProperty(child, "Left"), IntProperty(child, "Top")});
    }
  }
  // Six cells and two colons make a whole HH:MM:SS face. With one missing, every comparison with
  // the screen would fail for a reason unrelated to the program.
  if (face.cells.size() != 6 || face.colons.size() != 2 || face.strip.empty())
    throw FormatError("the description lacks cells, colons or the strip");
  return face;
}

// --- Reading the screen ----------------------------------------------------------------------

// The client area as the screen shows it.
std::optional<Bitmap32> Capture(HWND window, int width, int height) {
  // Copies from the screen and not from the window, so whatever covers the window gets into the
  // picture too. Returns nothing if the bitmap cannot be made or the copy fails.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory; a positive one would give the picture
  // upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::optional<Bitmap32> result;
  if (dib != nullptr) {
    HGDIOBJ old = SelectObject(memory, dib);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      // GDI may still hold the copy in its queue, so it must be flushed before the bitmap's memory
      // is read directly.
      GdiFlush();
      // Rows of 32-bit pixels need no padding, so the size is simply width * height * 4. The
      // pixels are copied out because their memory goes with the bitmap.
      const std::size_t size = static_cast<std::size_t>(width) * height * 4;
      std::vector<std::uint8_t> pixels(static_cast<std::uint8_t*>(bits),
                                       static_cast<std::uint8_t*>(bits) + size);
      for (std::size_t i = 3; i < size; i += 4) pixels[i] = 255;  // the screen has no alpha
      result.emplace(width, height, pixels);
    }
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(dib);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return result;
}

int SecondsOfDayNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
}

std::string Clock(int seconds_of_day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds_of_day / 3600,
                seconds_of_day / 60 % 60, seconds_of_day % 60);
  return text;
}

// Empty means that no pictures are saved. Set once, in wmain, before any check runs.
std::wstring picture_folder;

// The names are fixed, so a later failed face check overwrites the pictures of an earlier one.
void SavePicture(const Bitmap32& picture, const std::string& name) {
  if (picture_folder.empty()) return;
  const std::vector<std::uint8_t> png = EncodePng(picture, false);
  std::ofstream out(std::filesystem::path(picture_folder) / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The time of day the window shows, searched within `spread` seconds of `around`.
std::optional<int> ShownTime(const Face& face, const Bitmap32& shown, int around, int spread) {
  // Tries the nearest times first, so the closest match wins. Times wrap at midnight: around 86399
  // with d = 2 the later candidate 86401 becomes 1, and around 0 with d = 1 the earlier candidate
  // -1 becomes 86399.
  for (int d = 0; d <= spread; ++d)
    for (const int t : {around - d, around + d}) {
      const int wrapped = (t % 86400 + 86400) % 86400;
      if (face.At(wrapped) == shown) return wrapped;
    }
  return std::nullopt;
}

// Checks that the window shows the wall clock's time, give or take two seconds; returns it.
// The time the window shows near `around`, read up to three times: a capture may fall in the
// middle of a repaint, but the same wrong face three times is a fault.
std::optional<int> ReadTime(const Face& face, HWND window, int around, int spread,
                            std::optional<Bitmap32>& shown, ULONGLONG& captured_at) {
  // `around` stays the same over the attempts, so `spread` must also cover the seconds that pass
  // in the pauses. `shown` and `captured_at` are left as the last attempt set them.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(300);
    shown = Capture(window, face.width, face.height);
    // Taken right after the capture and before the search, so that the time spent comparing faces
    // does not count as time passed on the clock.
    captured_at = GetTickCount64();
    // An unreadable screen ends the attempts at once. The empty `shown` lets the caller tell this
    // from a face that matched no time.
    if (!shown) return std::nullopt;
    if (const std::optional<int> time = ShownTime(face, *shown, around, spread)) return time;
  }
  return std::nullopt;
}

// Reads the wall clock first, then the window, and reports the result as one check. The returned
// time and the moment of capture let wmain measure how far the clock moves on later.
std::optional<int> CheckFace(const Face& face, HWND window, const std::string& what,
                             ULONGLONG* captured_at = nullptr) {
  std::optional<Bitmap32> shown;
  ULONGLONG at = 0;
  const int now = SecondsOfDayNow();
  const std::optional<int> time = ReadTime(face, window, now, 2, shown, at);
  if (captured_at != nullptr) *captured_at = at;
  Check(time.has_value(), what,
        !shown  ? "the screen could not be read"
        : !time ? Join({"no face within two seconds of ", Clock(now), " matches"})
                : std::string());
  if (shown && !time) {
    SavePicture(*shown, "shown.png");
    SavePicture(face.At(now), "expected.png");
  }
  return time;
}

// --- Windows of the program -------------------------------------------------------------------

// The commands of a window's system menu; nothing when the menu cannot be read.
std::optional<std::set<UINT>> SystemCommands(HWND window) {
  // FALSE asks for the window's menu as it stands; TRUE would reset it to the default one. A
  // missing menu, a failed count and an empty menu all give nothing.
  std::set<UINT> commands;
  HMENU menu = GetSystemMenu(window, FALSE);
  const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
  if (count <= 0) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    // Wine adds "About Wine" to every system menu.
    if (id == kAboutWine && UnderWine()) continue;
    // Separators have the id 0 and items that open a submenu have -1, so neither counts as a
    // command.
    if (id != 0 && id != static_cast<UINT>(-1)) commands.insert(id);
  }
  return commands;
}

// The set is sorted by command number, which fixes the order of the names: Restore has the highest
// of those listed, so Restore, Minimize and Close come out as {Minimize, Close, Restore}.
std::string Names(const std::set<UINT>& commands) {
  std::string out;
  for (const UINT c : commands) {
    const char* name = c == SC_RESTORE    ? "Restore"
                       : c == SC_MOVE     ? "Move"
                       : c == SC_SIZE     ? "Size"
                       : c == SC_MINIMIZE ? "Minimize"
                       : c == SC_MAXIMIZE ? "Maximize"
                       : c == SC_CLOSE    ? "Close"
                                          : "other";
    out += (out.empty() ? "" : ", ") + std::string(name);
  }
  return Join({"{", out, "}"});
}

// The sets must be equal, so an extra command fails as surely as a missing one. An unreadable menu
// is skipped only under Wine; on Windows it fails. A menu that Wine does show is checked as usual.
void CheckSystemMenu(HWND window, const std::set<UINT>& expected, const std::string& what) {
  const std::optional<std::set<UINT>> commands = SystemCommands(window);
  if (!commands && UnderWine())
    Skip(what, "Wine does not show one program's menus to another");
  else
    Check(commands && *commands == expected, what, commands ? Names(*commands) : "no menu");
}

// Carries the process to look for into the EnumWindows callback, and the window found back out.
struct ClockSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM l) {
  auto* search = reinterpret_cast<ClockSearch*>(l);
  DWORD owner_process = 0;
  GetWindowThreadProcessId(window, &owner_process);
  // The title keeps out the program's other windows, such as the application window named "zegar".
  // Requiring visibility makes the search go on until the clock is really shown.
  if (owner_process == search->process && TextOf(window) == L"Zegar cyfrowy" &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// EnumWindows also returns FALSE when the callback stops it early, so its result says nothing
// here; `found` stays null if no window fits.
HWND FindClock(DWORD process) {
  ClockSearch search{process, nullptr};
  EnumWindows(&LookAtWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// GetIconInfo hands out copies of the bitmaps, which must be deleted here. A black and white icon
// has no colour bitmap, so its mask, equally wide, is measured. A failure gives 0, which matches
// no icon size.
int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

std::string Point(int x, int y) {
  return Join({"(", std::to_string(x), ", ", std::to_string(y), ")"});
}

// The icon still belongs to the window, so callers must not destroy it. SendMessageW waits until
// the other program answers.
HICON IconOf(HWND window, WPARAM kind) {
  return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
}

void CheckIcons(HWND clock, HWND application) {
  const HICON big = IconOf(application, ICON_BIG), small = IconOf(application, ICON_SMALL);
  // This comes before the check that the clock has no icon, which would otherwise pass under Wine
  // merely because no icon is ever given.
  if (big == nullptr && small == nullptr && UnderWine()) {
    Skip("the icons of the clock and application windows",
         "Wine answers another program's WM_GETICON with no icon");
    return;
  }
  Check(IconOf(clock, ICON_BIG) == nullptr && IconOf(clock, ICON_SMALL) == nullptr,
        "the clock window has no icon of its own");
  Check(big != nullptr && small != nullptr, "the application window has a big and a small icon");
  const int big_width = big != nullptr ? IconWidth(big) : 0;
  const int small_width = small != nullptr ? IconWidth(small) : 0;
  Check(big_width == GetSystemMetrics(SM_CXICON) && small_width == GetSystemMetrics(SM_CXSMICON),
        "the application window's icons fit the icon and small-icon sizes",
        std::to_string(big_width) + " and " + std::to_string(small_width) + " pixels");
}

void CheckWindows(HWND clock, PROCESS_INFORMATION& process, const Face& face) {
  const LONG style = GetWindowLongW(clock, GWL_STYLE);
  const LONG ex_style = GetWindowLongW(clock, GWL_EXSTYLE);
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so it has to be compared whole. A test
  // for non-zero would accept a plain border.
  Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0 &&
            (ex_style & WS_EX_DLGMODALFRAME) != 0,
        "the clock window has a dialog frame with a title bar and a system menu");
  Check((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0,
        "the clock window has no sizing border and no minimise or maximise box");

  RECT client{};
  GetClientRect(clock, &client);
  Check(client.right == face.width && client.bottom == face.height,
        "the client area is " + std::to_string(face.width) + " x " + std::to_string(face.height),
        std::to_string(client.right) + " x " + std::to_string(client.bottom));

  RECT outer{};
  GetWindowRect(clock, &outer);
  // The client size is centred but the outer corner is placed there: on a screen 1024 wide, a
  // client width of 300 would put the outer left edge at 362.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - face.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - face.height) / 2;
  Check(outer.left == x && outer.top == y,
        "the outer top-left corner is at ((screen - client) / 2) = " + Point(x, y),
        Point(outer.left, outer.top));

  CheckSystemMenu(clock, {SC_MOVE, SC_CLOSE},
                  "the clock window's system menu holds Move and Close only");

  HWND application = GetWindow(clock, GW_OWNER);
  Check(application != nullptr, "the clock window has an owner");
  // The remaining checks all need the application window, so without one they are left out after
  // the single failure above.
  if (application == nullptr) return;
  DWORD owner_process = 0;
  GetWindowThreadProcessId(application, &owner_process);
  Check(owner_process == process.dwProcessId && GetWindow(application, GW_OWNER) == nullptr,
        "the owner is a top-level window of the same program");
  RECT app_rect{};
  GetWindowRect(application, &app_rect);
  const LONG app_style = GetWindowLongW(application, GWL_STYLE);
  // Visible here means the window's style flag, which a window of zero size can have although
  // nothing of it can be seen.
  Check(app_rect.right == app_rect.left && app_rect.bottom == app_rect.top &&
            (app_style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)) == 0 &&
            IsWindowVisible(application),
        "the application window is visible, of zero size and without a frame");
  Check(TextOf(application) == L"zegar",
        "the application window, which carries the taskbar entry, is named after the executable",
        Join({"\"", Narrow(TextOf(application)), "\""}));
  CheckSystemMenu(application, {SC_RESTORE, SC_MINIMIZE, SC_CLOSE},
                  "the application window's system menu holds Restore, Minimize and Close only");

  CheckIcons(clock, application);
}

// Drives the program through the application window, as the taskbar would. Messages are posted,
// not sent, so the probe does not hang on a busy program, and each effect is awaited for up to ten
// seconds.
void CheckMinimise(HWND clock, HWND application, const Face& face) {
  RECT before{};
  GetWindowRect(clock, &before);
  PostMessageW(application, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  const bool hidden =
      WaitFor([&] { return !IsWindowVisible(clock) && IsIconic(application); }, 10000);
  Check(hidden, "minimising the application window hides the clock window");
  // Time must pass while the window is hidden, so that the last check can see the count going on
  // meanwhile.
  Sleep(1500);
  PostMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  const bool shown =
      WaitFor([&] { return IsWindowVisible(clock) && !IsIconic(application); }, 10000);
  Check(shown, "restoring the application window shows the clock window again");
  RECT after{};
  GetWindowRect(clock, &after);
  Check(after.left == before.left && after.top == before.top, "at the same place",
        Point(after.left, after.top) + " after " + Point(before.left, before.top));
  // The capture reads the screen, so the clock has to be in front; the pause leaves time for
  // repainting.
  SetForegroundWindow(clock);
  Sleep(700);
  CheckFace(face, clock, "after restoring it shows the time counted on meanwhile");
}

}  // namespace

// Returns 0 when every check passed, 1 when one failed and 2 when the probe could not begin: wrong
// usage, a bad description or a program that does not start.
int wmain(int argc, wchar_t** argv) {
  const bool face_only = argc > 1 && std::wstring(argv[1]) == L"--face-only";
  if (face_only) {
    // Shifts the arguments by one, so that the program's path is argv[1] with or without the
    // option.
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: zegar_probe [--face-only] <zegar.exe> [picture folder]\n");
    return 2;
  }
  if (argc > 2) picture_folder = argv[2];
  Face face;
  try {
    face = ComposeFrom(embedded::WindowDescription());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zegar_probe: %s\n", e.what());
    return 2;
  }

  // The quotes keep a path with spaces together as one argument. The text is held in a string of
  // its own because CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "zegar_probe: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }

  HWND clock = nullptr;
  // The condition also stores the window it finds, so `clock` is set exactly when `found` is true.
  const bool found =
      WaitFor([&] { return (clock = FindClock(process.dwProcessId)) != nullptr; }, 60000);
  Check(found, "the program shows a window titled \"Zegar cyfrowy\"");
  if (found && face_only) {
    Sleep(1000);  // the first paint
    const char* tz = std::getenv("TZ");
    TIME_ZONE_INFORMATION zone{};
    const DWORD season = GetTimeZoneInformation(&zone);
    // Windows gives the bias as the minutes to add to local time to reach UTC, hence the minus
    // sign. A Bias of -60 with a DaylightBias of -60 in summer makes +120.
    const long ahead = -(zone.Bias + (season == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                      : season == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                        : 0));
    // Where the system's zone is UTC, a TZ misread as UTC would pass unseen.
    std::printf("# the system's zone is %+ld min from UTC\n", ahead);
    CheckFace(
        face, clock,
        Join({"with TZ=", tz != nullptr ? tz : "(unset)", " it shows the system's local time"}));
    PostMessageW(clock, WM_CLOSE, 0, 0);
  } else if (found) {
    Sleep(1000);  // the first paint
    CheckWindows(clock, process, face);

    ULONGLONG first_at = 0, later_at = 0;
    const std::optional<int> first =
        CheckFace(face, clock, "it shows the wall clock's time", &first_at);
    Sleep(3000);
    std::optional<Bitmap32> later;
    // Searches from `first` to `first` + 6, so a clock that has stopped is still read and fails as
    // having moved 0 seconds, not as an unknown face.
    const std::optional<int> second =
        first ? ReadTime(face, clock, *first + 3, 3, later, later_at) : std::nullopt;
    const double elapsed = static_cast<double>(later_at - first_at) / 1000.0;
    // Adding a day before the remainder carries the difference over midnight: from 86398 to 1
    // gives 3. The -1 stands for no second reading.
    const int moved = second ? (*second - *first + 86400) % 86400 : -1;
    // The captures fall anywhere within a second, so the count may differ by less than one.
    Check(second && moved > elapsed - 1.0 && moved < elapsed + 1.0,
          "a few seconds later it has moved on by as many seconds",
          second  ? std::to_string(moved) + " s after " + std::to_string(elapsed) + " s"
          : first ? Join({"no face near ", Clock(*first + 3), " matches"})
                  : "no first time");

    HWND application = GetWindow(clock, GW_OWNER);
    if (application != nullptr) CheckMinimise(clock, application, face);

    PostMessageW(clock, WM_CLOSE, 0, 0);
  }
  // If no clock window was found, nothing has been asked to close, and this wait normally runs its
  // full 20 seconds before the program is ended by force.
  const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  // `ended` is tested along with the code, because a process still running also yields a number,
  // STILL_ACTIVE, which is no exit code.
  Check(ended && code == 0, "closing the clock window ends the program with exit code 0",
        ended ? "exit code " + std::to_string(code) : "still running");
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return failures == 0 ? 0 : 1;
}
