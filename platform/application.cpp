/*
 * Ties the forms to the window system and to the registered resources. Initialize connects and
 * hands over the icon, Build fills a form from the resource named after its class, and Run shows
 * the first form built and enters the loop. The backend exists only between Initialize and
 * Finalize; outside that span WindowSystem throws PlatformError, and so do Run with a main form
 * and Terminate.
 */
#include "platform/application.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/formats/ico.h"
#include "platform/resource_list.h"

namespace {

TApplication the_application;

// The casts matter: toupper is undefined for a negative char other than EOF.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

TApplication* Application = &the_application;

TApplication::TApplication() = default;

TApplication::~TApplication() { Finalize(); }

void TApplication::Finalize() {
  // Forms and their timers go before the window system they use.
  while (!Components().empty()) RemoveLast();
  // The form it pointed to went with the components; a second Finalize, from the destructor, finds
  // nothing left to do.
  main_form_ = nullptr;
  backend_.reset();
}

void TApplication::Initialize() {
  backend_ = CreateBackend();
  backend_->Initialize();
  const TLResource* icon = LazarusResources().Find("MAINICON");
  if (icon != nullptr && (SameText(icon->ValueType, "ICO") || SameText(icon->ValueType, "ICON"))) {
    std::vector<Bitmap32> images;
    for (IcoImage& image : DecodeIco(icon->Value)) images.push_back(std::move(image.image));
    backend_->SetApplicationIcon(images);
  }
}

Backend& TApplication::WindowSystem() {
  if (!backend_) throw PlatformError("The application is not initialized");
  return *backend_;
}

void TApplication::Build(TForm& form) {
  if (main_form_ == nullptr) main_form_ = &form;
  const std::string_view class_name = form.Published().class_name;
  const TLResource* description = LazarusResources().Find(class_name);
  if (description == nullptr)
    throw PlatformError("Resource " + std::string(class_name) + " not found");
  form.Load(description->Value);
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  main_form_->Show();
  WindowSystem().Run();
}

void TApplication::Terminate() { WindowSystem().Quit(); }
