// The backend contract's cases (backend_contract_cases.h) on the Win32 backend, one line per
// case; then how the backend lets go of its windows when it is destroyed.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/system.h"
#include "tests/e2e/backend_contract_cases.h"

namespace {

// --- SetTimer made to fail ------------------------------------------------------------------

// The backend is linked into this program, so its calls of SetTimer go through this program's
// import table: the entry is turned to a function that fails while `refuse_timers` is set.
bool refuse_timers = false;
using SetTimerFunction = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
SetTimerFunction system_set_timer = nullptr;

UINT_PTR WINAPI RefusingSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC call) {
  if (refuse_timers) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return system_set_timer(window, id, ms, call);
}

bool DivertSetTimer() {
  system_set_timer = reinterpret_cast<SetTimerFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetTimer")));
  if (system_set_timer == nullptr) return false;
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
         entry->u1.Function != 0; ++entry) {
      if (entry->u1.Function != reinterpret_cast<ULONG_PTR>(system_set_timer)) continue;
      DWORD was = 0;
      if (!VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &was))
        return false;
      entry->u1.Function = reinterpret_cast<ULONG_PTR>(&RefusingSetTimer);
      VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, was, &was);
      return true;
    }
  }
  return false;
}

// --- The window system ------------------------------------------------------------------------

// The Win32 backend with its reports kept instead of shown: its error box, with a loop of its
// own, is backend_probe's to check; here every report is answered OK at once.
class ReportsKept : public Backend {
 public:
  ReportsKept(std::unique_ptr<Backend> backend, std::vector<std::string>& reports)
      : backend_(std::move(backend)), reports_(reports) {}
  void Initialize(Delivery& delivery) override { backend_->Initialize(delivery); }
  void SetApplicationIcon(std::span<const Bitmap32> images) override {
    backend_->SetApplicationIcon(images);
  }
  std::optional<Rect> PrimaryScreen() override { return backend_->PrimaryScreen(); }
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override {
    backend_->CreateMainWindow(layout, client);
  }
  void ShowMainWindow(std::optional<Point> position) override {
    backend_->ShowMainWindow(position);
  }
  void InvalidateRect(const Rect& area) override { backend_->InvalidateRect(area); }
  PictureId AddPicture(const Bitmap32& picture) override { return backend_->AddPicture(picture); }
  void RemovePicture(PictureId picture) override { backend_->RemovePicture(picture); }
  int StartTimer(int interval_ms, std::function<void()> tick) override {
    return backend_->StartTimer(interval_ms, std::move(tick));
  }
  void StopTimer(int id) override { backend_->StopTimer(id); }
  void Run() override { backend_->Run(); }
  void Quit() noexcept override { backend_->Quit(); }
  bool ReportError(const std::string& message) override {
    reports_.push_back(message);
    return true;
  }

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<std::string>& reports_;
};

struct Win32System : WindowSystem {
  std::unique_ptr<Backend> Make() override {
    return std::make_unique<ReportsKept>(CreateBackend(), reports);
  }
  // Kept from the start: ShowMainWindow paints at once, before the loop runs.
  void BeginReports() override {}
  std::vector<std::string> Reports(Backend&) override { return reports; }
  void RefuseTimers(Backend&) override { refuse_timers = true; }
  // GDI's drawing calls fail without a word; none ends the program.
  std::string RefuseNextPaint() override { return {}; }
  ~Win32System() override { refuse_timers = false; }

  std::vector<std::string> reports;
};

// What one case leaves in the thread's queue (a quit, a message of a window gone) is not the
// next one's.
void DrainQueue() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void RunCase(const ContractCase& contract_case) {
  const std::string name = Join({"Win32: ", contract_case.name});
  std::vector<std::string> failures;
  std::string skipped;
  try {
    Win32System system;
    ContractRun run(system);
    contract_case.run(run);
    failures = run.failures;
    skipped = run.skipped;
  } catch (const std::exception& e) {
    failures.push_back(Join({"the case threw: ", e.what()}));
  }
  DrainQueue();
  if (!skipped.empty() && failures.empty()) return Skip(name, skipped);
  std::string detail;
  for (const std::string& failure : failures) detail += (detail.empty() ? "" : "; ") + failure;
  Check(failures.empty(), name, detail);
}

// --- Teardown ---------------------------------------------------------------------------------

// A client that counts what reaches it once it is gone, as the form is before the backend.
class GoneClient : public WindowClient {
 public:
  void PaintArea(const Rect& area, Canvas& canvas) override {
    if (gone) ++reached_when_gone;
    ++paints;
    canvas.FillRect(area, {0, 0, 0});
  }
  void ScaleChanged(ScreenScale) override {}
  void CloseRequested() override {
    if (gone) ++reached_when_gone;
  }
  bool gone = false;
  int paints = 0;
  int reached_when_gone = 0;
};

HWND clock_window = nullptr;
bool destruction_seen = false;

BOOL CALLBACK FindTeardownWindow(HWND window, LPARAM) {
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  if (std::wstring(text) != L"teardown") return TRUE;
  clock_window = window;
  return FALSE;
}

// As the window's destruction begins, while it is still shown, it is repainted at once: the
// kind of message (a hook's, another program's) that may reach a window being destroyed.
LRESULT CALLBACK RepaintWhenDestroyed(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(w) == clock_window) {
    destruction_seen = true;
    RedrawWindow(clock_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

void CheckTeardown() {
  GoneClient client;
  std::unique_ptr<Backend> backend = CreateBackend();
  EventDelivery delivery(*backend);
  backend->Initialize(delivery);
  backend->CreateMainWindow(SmallFixedWindow("teardown"), client);
  backend->ShowMainWindow(std::nullopt);
  EnumThreadWindows(GetCurrentThreadId(), &FindTeardownWindow, 0);
  RedrawWindow(clock_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const int painted_before = client.paints;

  HHOOK hook = SetWindowsHookExW(WH_CBT, &RepaintWhenDestroyed, nullptr, GetCurrentThreadId());
  client.gone = true;
  backend.reset();
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  DrainQueue();

  Check(clock_window != nullptr && painted_before > 0 && destruction_seen,
        "the teardown check repaints the window as its destruction begins",
        Join({"window ", clock_window != nullptr ? "found" : "not found", ", ",
              std::to_string(painted_before), " paints before, destruction ",
              destruction_seen ? "seen" : "not seen"}));
  Check(client.reached_when_gone == 0,
        "the backend reaches no client while its windows are destroyed",
        Join({std::to_string(client.reached_when_gone), " calls after the client was gone"}));
}

}  // namespace

int main() {
  Check(DivertSetTimer(), "SetTimer can be made to fail");
  for (const ContractCase& contract_case : kContractCases) RunCase(contract_case);
  try {
    CheckTeardown();
  } catch (const std::exception& e) {
    Check(false, "the teardown check ran", e.what());
  }
  return failures == 0 ? 0 : 1;
}
