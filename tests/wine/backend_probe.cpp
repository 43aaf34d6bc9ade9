// Builds the clock window with the Win32 backend inside this process and checks what another
// process cannot see under Wine: the system menus and icons, a tick that comes late, and the
// error box (titled with the program's name; OK goes on, Cancel ends
// the loop). Prints one line per check.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/components/application.h"
#include "platform/components/resource_list.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "resources/embedded.h"
#include "win32_probe.h"
#include "zegar/zegar.h"

namespace {

// The command ids in a window's system menu, as a set: order and repeats do not count, and a
// window without such a menu gives an empty set.
std::set<UINT> SystemCommands(HWND window) {
  std::set<UINT> commands;
  HMENU menu = GetSystemMenu(window, FALSE);
  const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    // Wine adds "About Wine" to every system menu.
    if (id == kAboutWine && UnderWine()) continue;
    // Separators report id 0 and items that open a submenu report -1; neither is a command.
    if (id != 0 && id != static_cast<UINT>(-1)) commands.insert(id);
  }
  return commands;
}

// The width of an icon in pixels, or 0 for a null handle or one that GetIconInfo rejects.
// GetIconInfo makes new bitmaps for its caller, so both are deleted here.
int IconWidth(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

HICON IconOf(HWND window, WPARAM kind) {
  return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// Stops at the first window with this caption, since FALSE ends the enumeration. Without a match
// the caller's handle stays null, as it was set.
BOOL CALLBACK FindCaption(HWND window, LPARAM l) {
  if (TextOf(window) == L"Zegar cyfrowy") {
    *reinterpret_cast<HWND*>(l) = window;
    return FALSE;
  }
  return TRUE;
}

// Lists the commands in the order of their numbers, as the set holds them: Restore, Minimize and
// Close come out as {Minimize, Close, Restore}. An id without a name here is shown in hexadecimal.
std::string Names(const std::set<UINT>& commands) {
  std::string out;
  for (const UINT c : commands) {
    const char* name = c == SC_RESTORE    ? "Restore"
                       : c == SC_MOVE     ? "Move"
                       : c == SC_SIZE     ? "Size"
                       : c == SC_MINIMIZE ? "Minimize"
                       : c == SC_MAXIMIZE ? "Maximize"
                       : c == SC_CLOSE    ? "Close"
                                          : nullptr;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", c);
    out += (out.empty() ? "" : ", ") + std::string(name != nullptr ? name : hex);
  }
  return Join({"{", out, "}"});
}

void CheckWindows(HWND clock) {
  HWND application = GetWindow(clock, GW_OWNER);
  const std::set<UINT> clock_menu = SystemCommands(clock);
  Check(clock_menu == std::set<UINT>{SC_MOVE, SC_CLOSE},
        "the clock window's system menu holds Move and Close only", Names(clock_menu));
  const std::set<UINT> app_menu = SystemCommands(application);
  Check(app_menu == std::set<UINT>{SC_RESTORE, SC_MINIMIZE, SC_CLOSE},
        "the application window's system menu holds Restore, Minimize and Close only",
        Names(app_menu));
  Check(IconOf(clock, ICON_BIG) == nullptr && IconOf(clock, ICON_SMALL) == nullptr,
        "the clock window has no icon of its own");
  const int big = IconWidth(IconOf(application, ICON_BIG));
  const int small = IconWidth(IconOf(application, ICON_SMALL));
  Check(big == GetSystemMetrics(SM_CXICON) && small == GetSystemMetrics(SM_CXSMICON),
        "the application window's icons are the images that fit the icon and small-icon sizes",
        std::to_string(big) + " and " + std::to_string(small) + " pixels");
}

void Pump(DWORD ms);

void CheckActivation(HWND clock) {
  // SetActiveWindow and GetActiveWindow work on the calling thread's own windows, so this has to
  // run on the thread that made them.
  SetActiveWindow(GetWindow(clock, GW_OWNER));
  Pump(100);
  Check(GetActiveWindow() == clock,
        "activating the application window (as its taskbar entry does) activates the clock window");
}

// Runs the message loop for about ms milliseconds. The queue is emptied before the time is looked
// at again, so a slow handler can make it last longer.
void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
}

// A tick held up through several periods comes once, at once, and the timer goes on; so it
// does after the system time is set.
void CheckLateTick(Backend& backend, HWND application) {
  constexpr int kPeriod = 100;
  int ticks = 0;
  const int id = backend.StartTimer(kPeriod, [&] { ++ticks; });
  Sleep(4 * kPeriod + kPeriod / 2);  // the loop is held up for four and a half periods
  MSG message;
  do {  // the clock's own timer may come first
    while (!PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) Sleep(1);
    DispatchMessageW(&message);
  } while (message.wParam != static_cast<WPARAM>(id));
  // One message of this timer has been dispatched by now, so a count above 1 means that its
  // handler was also run for missed periods.
  const int after_stall = ticks;
  // Sent, not posted: the window has handled the change before the wait for further ticks begins.
  SendMessageW(application, WM_TIMECHANGE, 0, 0);
  const ULONGLONG end = GetTickCount64() + 5000;
  while (ticks < after_stall + 2 && GetTickCount64() < end) Pump(10);
  const int later = ticks - after_stall;
  // The handler refers to ticks on this stack, so the timer must stop before the function returns.
  backend.StopTimer(id);
  Check(after_stall == 1, "a tick held up through several periods comes once",
        std::to_string(after_stall) + " ticks from the first timer message after 4.5 periods");
  Check(later >= 2, "the timer goes on after a late tick and after a change of the system time",
        std::to_string(later) + " ticks in the 5 s after");
}

// --- The error box, answered from a second thread ---------------------------------------------

struct BoxAnswers {
  // The main thread sets thread and clock before the helper starts, and reads the helper's
  // findings after waiting for it. run_returned is written while the helper polls it, hence
  // atomic.
  DWORD thread = 0;
  HWND clock = nullptr;
  std::wstring first_title, first_text;
  bool first_has_ok_and_cancel = false;
  bool second_seen = false;
  std::atomic<bool> run_returned{false};
  bool cancel_ended_loop = false;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM l) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // #32770 is the system's window class for dialogs, message boxes included. A box not yet visible
  // is passed over and found on a later try.
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(l) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindBox(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, &FindDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Looks every 50 ms, up to 200 times, so for about 10 s, then gives null. The window in other is a
// box already answered, which may still be closing and must not be taken for the next one.
HWND WaitForBox(DWORD thread, HWND other) {
  for (int i = 0; i < 200; ++i) {
    HWND box = FindBox(thread);
    if (box != nullptr && box != other) return box;
    Sleep(50);
  }
  return nullptr;
}

std::wstring BoxText(HWND box) {
  // The message is the box's static control without a button's id.
  HWND child = nullptr;
  while ((child = FindWindowExW(box, child, L"Static", nullptr)) != nullptr) {
    const std::wstring text = TextOf(child);
    if (!text.empty()) return text;
  }
  return {};
}

// Runs on its own thread because the main thread stays inside the box's loop until it is answered.
// Presses OK on the first box and Cancel on the second, then waits up to 250 * 20 ms = 5 s for Run
// to return.
DWORD WINAPI AnswerBoxes(void* parameter) {
  auto* answers = static_cast<BoxAnswers*>(parameter);
  HWND first = WaitForBox(answers->thread, nullptr);
  if (first != nullptr) {
    answers->first_title = TextOf(first);
    answers->first_text = BoxText(first);
    answers->first_has_ok_and_cancel =
        GetDlgItem(first, IDOK) != nullptr && GetDlgItem(first, IDCANCEL) != nullptr;
    PostMessageW(first, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(first, IDOK)));
    for (int i = 0; i < 100 && IsWindow(first); ++i) Sleep(20);
    HWND second = WaitForBox(answers->thread, first);
    if (second != nullptr) {
      answers->second_seen = true;
      PostMessageW(second, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(second, IDCANCEL)));
      for (int i = 0; i < 250 && !answers->run_returned; ++i) Sleep(20);
      answers->cancel_ended_loop = answers->run_returned;
      // Leaves without posting WM_CLOSE: it could still be queued when CheckApplicationClose runs
      // the loop, and end it in place of the close being checked.
      if (answers->cancel_ended_loop) return 0;
    }
  }
  // No box to answer: end the loop the ordinary way, so the probe does not hang.
  PostMessageW(answers->clock, WM_CLOSE, 0, 0);
  return 0;
}

std::string Narrow(const std::wstring& wide) {
  std::string out;
  for (const wchar_t c : wide) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// The application the checks run their loops in.
TApplication* application = nullptr;

void CheckErrorBox(Backend& backend, HWND clock) {
  BoxAnswers answers;
  answers.thread = GetCurrentThreadId();
  answers.clock = clock;
  // The handler throws on each tick, so a second error follows the first once OK has let the loop
  // go on.
  const int id = backend.StartTimer(200, [] { throw PlatformError("Probe error 42"); });
  HANDLE helper = CreateThread(nullptr, 0, &AnswerBoxes, &answers, 0, nullptr);
  application->Run();  // returns when Cancel ends the loop
  answers.run_returned = true;
  // The helper writes into answers on this stack, so its end is awaited, for up to 20 s, before
  // the results are read.
  WaitForSingleObject(helper, 20000);
  CloseHandle(helper);
  backend.StopTimer(id);
  Check(answers.first_title == L"win32_backend_probe",
        "an error in a handler is shown in a box titled with the program's name",
        Join({"\"", Narrow(answers.first_title), "\""}));
  Check(answers.first_text == L"Probe error 42" && answers.first_has_ok_and_cancel,
        "the box shows the error's message with OK and Cancel",
        Join({"\"", Narrow(answers.first_text), "\""}));
  Check(answers.second_seen, "after OK the program goes on (the next error shows a new box)");
  Check(answers.cancel_ended_loop, "Cancel ends the program's loop");
}

// Close on the taskbar entry's menu ends the program as the clock window's close button does.
void CheckApplicationClose(Backend& backend, HWND clock) {
  bool timed_out = false;
  // If the close does not end the loop, this timer does after 5 s, and timed_out tells the two
  // apart.
  const int id = backend.StartTimer(5000, [&] {
    timed_out = true;
    application->Terminate();
  });
  PostMessageW(GetWindow(clock, GW_OWNER), WM_CLOSE, 0, 0);
  application->Run();
  backend.StopTimer(id);
  Check(!timed_out, "closing the application window ends the program's loop");
}

}  // namespace

// Registers the resources before the form is created from them, and shows the form before looking
// for its window. The close check comes last, since it ends the program's loop. A std::exception
// is printed as a failed check and gives exit code 1.
int main() {
  try {
    LazarusResources().Add("MAINICON", "ICO", {embedded::Icon()});
    LazarusResources().Add("TOkno", "FORMDATA", {embedded::WindowDescription()});
    const TSystemClock local_clock;
    TApplication Application(LazarusResources(), local_clock, CreateBackend);
    application = &Application;
    Application.Initialize();
    Application.CreateForm(Okno);
    Application.MainForm()->Show();
    Pump(300);
    HWND clock = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindCaption, reinterpret_cast<LPARAM>(&clock));
    Check(clock != nullptr, "the clock window is made in this process");
    if (clock != nullptr) {
      CheckWindows(clock);
      CheckActivation(clock);
      CheckLateTick(Application.WindowSystem(), GetWindow(clock, GW_OWNER));
      CheckErrorBox(Application.WindowSystem(), clock);
      CheckApplicationClose(Application.WindowSystem(), clock);
    }
    Application.Finalize();
  } catch (const std::exception& e) {
    std::printf("not ok - the probe ran: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
