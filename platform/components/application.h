// The application object: connects to the window system, makes the forms, runs the loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/backend.h"
#include "platform/components/components.h"
#include "platform/components/date_time.h"
#include "platform/components/forms.h"
#include "platform/components/resource_list.h"
#include "platform/delivery.h"

class TApplication : public TComponent {
 public:
  using BackendFactory = std::function<std::unique_ptr<Backend>()>;

  // Everything the application uses is handed in: the resources its forms and icon are found
  // in, the local clock its forms read, and how to reach the window system.
  TApplication(const TLResourceList& resources, const TLocalClock& clock,
               BackendFactory window_system);
  ~TApplication() override;

  // Connects to the window system, takes the icon from the "MAINICON" resource and hands it
  // the "PICTUREPLAN" resource, how the pictures the forms will show can be built.
  void Initialize();
  // Makes a form of class T, sets `Reference` to it before it is built, builds it from the
  // resource named after its class; the first form made is the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    T* form = Create<T>();
    Reference = form;
    Build(*form);
  }
  // Shows the main form and dispatches messages until it is closed. Every tick, paint and close
  // comes through the application's delivery point: an error a handler raises is reported and
  // the loop goes on, unless the report says to end it.
  void Run();
  void Terminate();
  // Frees the forms, then the window system.
  void Finalize();

  TForm* MainForm() const { return main_form_; }
  Backend& WindowSystem();

 private:
  void Build(TForm& form);
  const TLResourceList& resources_;
  const TLocalClock& clock_;
  BackendFactory make_window_system_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<EventDelivery> delivery_;
  TForm* main_form_ = nullptr;
};
