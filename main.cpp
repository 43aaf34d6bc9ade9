// The program entry: registers the window description and the icon, then builds and runs the
// clock window.
#include <exception>
#include <new>

#include "platform/application.h"
#include "platform/resource_list.h"
#include "platform/system.h"
#include "resources/embedded.h"
#include "zegar/zegar.h"

int main() {
  try {
    LazarusResources().Add("MAINICON", "ICO", {embedded::Icon()});
    LazarusResources().Add("TOkno", "FORMDATA", {embedded::WindowDescription()});
    const TSystemClock clock;
    TApplication Application(LazarusResources(), clock, CreateBackend);
    Application.Initialize();
    Application.CreateForm(Okno);
    Application.Run();
    Application.Finalize();
  } catch (const std::bad_alloc&) {
    ReportFatalError("out of memory");
    return 1;
  } catch (const std::exception& e) {
    ReportFatalError(e.what());
    return 1;
  }
  return 0;
}
