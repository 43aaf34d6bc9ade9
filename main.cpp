// The program entry: registers the icon, then builds and runs the clock window.
#include <exception>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/resource_list.h"
#include "resources/embedded.h"
#include "zegar/zegar.h"

int main() {
  try {
    LazarusResources().Add("MAINICON", "ICO", {embedded::Icon()});
    Application->Initialize();
    Application->CreateForm(Okno);
    Application->Run();
    Application->Finalize();
  } catch (const std::exception& e) {
    ReportFatalError(e.what());
    return 1;
  }
  return 0;
}
