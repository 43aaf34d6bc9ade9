// The program entry: registers the window description, the icon and the plan of its pictures,
// then builds and runs the clock window.
#include <exception>

#include "platform/components/application.h"
#include "platform/components/resource_list.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "resources/embedded.h"
#include "zegar/zegar.h"

int main() {
  try {
    LazarusResources().Add("MAINICON", "ICO", {embedded::Icon()});
    LazarusResources().Add("TOkno", "FORMDATA", {embedded::WindowDescription()});
    LazarusResources().Add("PICTUREPLAN", "PLAN", {embedded::PicturePlan()});
    const TSystemClock clock;
    TApplication Application(LazarusResources(), clock, CreateBackend);
    Application.Initialize();
    Application.CreateForm(Okno);
    Application.Run();
    Application.Finalize();
  } catch (const std::exception& e) {
    ReportFatalError(ErrorText(e));
    return 1;
  }
  return 0;
}
