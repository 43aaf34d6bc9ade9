// Forms: windows built at run time from their stored description, with their members and
// handlers bound by name through a small table the form class publishes.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/backend.h"
#include "platform/bitmap.h"
#include "platform/components/canvas.h"
#include "platform/components/components.h"
#include "platform/components/controls.h"
#include "platform/components/date_time.h"
#include "platform/components/geometry_names.h"
#include "platform/components/scaled_face.h"
#include "platform/in_place.h"

class TForm;

// A member that the loader fills in with the component of the same name.
struct TPublishedField {
  std::string_view name;
  bool (*bind)(TForm& form, TComponent* component);  // false when the class does not fit
};

// A handler that an event property names.
struct TPublishedMethod {
  std::string_view name;
  void (*call)(TForm& form, TObject* sender);
};

struct TPublishedTable {
  std::string_view class_name;  // also the name of the form's description in the resource list
  std::span<const TPublishedField> fields;
  std::span<const TPublishedMethod> methods;
};

namespace published_detail {
template <class>
struct MemberOf;
template <class Form, class T>
struct MemberOf<T * Form::*> {
  using form = Form;
  using type = T;
};
template <auto Member>
bool Bind(TForm& form, TComponent* component) {
  using M = MemberOf<decltype(Member)>;
  auto* typed = dynamic_cast<typename M::type*>(component);
  if (typed == nullptr) return false;
  static_cast<typename M::form&>(form).*Member = typed;
  return true;
}
template <class>
struct MethodOf;
template <class Form>
struct MethodOf<void (Form::*)(TObject*)> {
  using form = Form;
};
template <auto Method>
void Call(TForm& form, TObject* sender) {
  (static_cast<typename MethodOf<decltype(Method)>::form&>(form).*Method)(sender);
}
}  // namespace published_detail

template <auto Member>
constexpr TPublishedField Published(std::string_view name) {
  return {name, &published_detail::Bind<Member>};
}
template <auto Method>
constexpr TPublishedMethod PublishedHandler(std::string_view name) {
  return {name, &published_detail::Call<Method>};
}

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

class TForm : public TControl, public WindowClient {
 public:
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  TPosition Position = TPosition::poDesigned;
  std::string Caption;
  Rgb Color;
  int ClientWidth = 0, ClientHeight = 0;
  bool HorzScrollBarVisible = true;
  TNotifyEvent OnCreate;

  // The members and handlers the description may name.
  virtual TPublishedTable Published() const { return {}; }

  // What the form uses, handed over by its owner when it makes the form: the window system
  // its window and timers live in (closing the main form ends the loop), and the local clock.
  void UseWindowSystem(Backend& window_system, bool main_form);
  void UseClock(const TLocalClock& clock) { clock_ = &clock; }

  // Reads the form's description: creates the components, binds members and handlers, makes
  // the hidden window, starts the timers, then fires OnCreate. The description's bytes must
  // outlive the form: pictures are shown from where they lie (the program's resources do).
  void Load(std::span<const std::uint8_t> description);
  template <OwningTemporary R>
  void Load(R&&) = delete;
  void Show();
  void Close();

  void PaintArea(const TRect& area, Canvas& canvas) override;
  void ScaleChanged(ScreenScale scale) override;
  void PicturesLost() override;
  std::optional<TPoint> PositionAtSize(const TRect& client) override;
  void CloseRequested() override { Close(); }

 protected:
  void InvalidateArea(const TRect& area) override;
  // The local date and time now, from the clock the form was handed.
  TDateTime Now() const;

 private:
  Backend& WindowSystem() const;
  // Where the window goes by its Position, with a client area of `client` device pixels;
  // nothing where the window system places it.
  std::optional<TPoint> PlacedPosition(const TRect& client) const;
  // The ground where no control covers it, then the controls: the form's face within `canvas`'s
  // clip.
  void PaintFace(TCanvas& canvas);
  // Hands the window system, at 1x, every picture the form's image lists keep: all a cell may
  // show, sent when the window is made rather than at the tick that first shows one, and kept
  // there while the form lives at that scale.
  void PreparePictures();
  // Gives up every picture held and starts afresh at `scale`, painting the whole window.
  void StartPictures(ScreenScale scale);

  Backend* window_system_ = nullptr;
  const TLocalClock* clock_ = nullptr;
  bool main_form_ = false;
  bool has_window_ = false;
  bool placed_ = false;
  std::unique_ptr<PictureStore> pictures_;
  std::vector<PictureHandle> listed_;   // the image lists' pictures, kept for the cells to show
  std::unique_ptr<ScaledFace> scaled_;  // at any scale but 1
};
