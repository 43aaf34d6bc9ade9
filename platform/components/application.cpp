/*
 * Owns the window system, its delivery point and, as components, the forms. Initialize must come
 * before a form is built or the loop is run, because both need the backend it makes; Finalize
 * undoes it, and running it twice does no harm.
 */
#include "platform/components/application.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/formats/ico.h"

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: toupper is undefined for negative char values.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

TApplication::TApplication(const TLResourceList& resources, const TLocalClock& clock,
                           BackendFactory window_system)
    : resources_(resources), clock_(clock), make_window_system_(std::move(window_system)) {}

TApplication::~TApplication() {
  // Needed here because members are destroyed before the TComponent base, which would otherwise
  // free the forms after their window system.
  Finalize();
}

void TApplication::Finalize() {
  // Forms and their timers go before the window system they use.
  while (!Components().empty()) RemoveLast();
  main_form_ = nullptr;
  // The backend was handed a reference to the delivery point, so it goes first.
  backend_.reset();
  delivery_.reset();
}

void TApplication::Initialize() {
  backend_ = make_window_system_();
  delivery_ = std::make_unique<EventDelivery>(*backend_);
  backend_->Initialize(*delivery_);
  const TLResource* icon = resources_.Find("MAINICON");
  // An icon resource of another type is passed over without an error.
  if (icon != nullptr && (SameText(icon->ValueType, "ICO") || SameText(icon->ValueType, "ICON"))) {
    std::vector<Bitmap32> images;
    for (IcoImage& image : DecodeIco(icon->Value)) images.push_back(std::move(image.image));
    backend_->SetApplicationIcon(images);
  }
  if (const TLResource* plan = resources_.Find("PICTUREPLAN")) backend_->KnowPictures(plan->Value);
}

Backend& TApplication::WindowSystem() {
  if (!backend_) throw PlatformError("The application is not initialized");
  return *backend_;
}

void TApplication::Build(TForm& form) {
  Backend& window_system = WindowSystem();
  const bool main_form = main_form_ == nullptr;
  // Set before Load, which runs OnCreate, so that handler already finds MainForm().
  if (main_form) main_form_ = &form;
  form.UseWindowSystem(window_system, main_form);
  form.UseClock(clock_);
  const std::string_view class_name = form.Published().class_name;
  const TLResource* description = resources_.Find(class_name);
  if (description == nullptr)
    throw PlatformError("Resource " + std::string(class_name) + " not found");
  form.Load(description->Value);
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  main_form_->Show();
  WindowSystem().Run();
  // A failure kept by the delivery point is thrown on only once the loop has ended.
  if (std::exception_ptr failure = delivery_->TakeFailure()) std::rethrow_exception(failure);
}

void TApplication::Terminate() {
  WindowSystem().Quit();
}
