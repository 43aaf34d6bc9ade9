// The application object: connects to the window system, makes the forms, runs the loop.
#pragma once

#include <memory>

#include "platform/backend.h"
#include "platform/components.h"
#include "platform/forms.h"

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Connects to the window system and takes the icon from the "MAINICON" resource.
  void Initialize();
  // Makes a form of class T, sets `Reference` to it before it is built, builds it from the
  // resource named after its class; the first form made is the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    T* form = Create<T>();
    Reference = form;
    Build(*form);
  }
  // Shows the main form and dispatches messages until it is closed.
  void Run();
  void Terminate();
  // Frees the forms, then the window system.
  void Finalize();

  TForm* MainForm() const { return main_form_; }
  Backend& WindowSystem();

 private:
  void Build(TForm& form);
  std::unique_ptr<Backend> backend_;
  TForm* main_form_ = nullptr;
};

extern TApplication* Application;
