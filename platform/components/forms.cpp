/*
 * Builds a form from its component description, then serves its window's painting, placing and
 * changes of scale. Load needs UseWindowSystem first; it reads properties, makes and binds the
 * children, creates the window and runs OnCreate last. From then on InvalidateArea turns changes
 * in controls into paint requests and PaintArea paints them, directly at 1x or through an
 * in-memory face at another scale. A null scaled_ means 1x, and StartPictures drops scaled_,
 * listed_ and pictures_ together, because all three depend on the scale.
 */
#include "platform/components/forms.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/components/image_list.h"
#include "platform/components/timer.h"
#include "platform/errors.h"
#include "platform/formats/component_stream.h"

namespace {

// Reads the properties of one component record, naming it in every error.
class PropertyReader {
 public:
  // Keeps references only, so the form and the record must outlive the reader.
  PropertyReader(TForm& form, const ComponentRecord& record) : form_(form), record_(record) {}

  // Being noreturn lets the typed getters below end in Fail without returning a value.
  [[noreturn]] void Fail(const Property& p, const std::string& what) const {
    throw PlatformError("Property " + p.name + " of " + Who() + ": " + what);
  }
  [[noreturn]] void Unknown(const Property& p) const {
    throw PlatformError("Unknown property " + p.name + " of " + Who());
  }

  // Like the other getters, takes exactly one kind of value and converts nothing: a number stored
  // as a string is an error.
  int Int(const Property& p) const {
    if (const auto* v = std::get_if<std::int32_t>(&p.value)) return *v;
    Fail(p, "expected an integer");
  }
  bool Bool(const Property& p) const {
    if (const auto* v = std::get_if<bool>(&p.value)) return *v;
    Fail(p, "expected True or False");
  }
  const std::string& String(const Property& p) const {
    if (const auto* v = std::get_if<std::string>(&p.value)) return *v;
    Fail(p, "expected a string");
  }
  const std::string& Ident(const Property& p) const {
    if (const auto* v = std::get_if<Identifier>(&p.value)) return v->name;
    Fail(p, "expected an identifier");
  }
  const Binary& Bytes(const Property& p) const {
    if (const auto* v = std::get_if<Binary>(&p.value)) return *v;
    Fail(p, "expected binary data");
  }
  template <class Enum, std::size_t N>
  Enum Enumeration(const Property& p, const std::pair<const char*, Enum> (&values)[N]) const {
    // Names must match exactly, case included; one not in the table is an error, never a default.
    const std::string& name = Ident(p);
    for (const auto& [text, value] : values)
      if (name == text) return value;
    Fail(p, "unknown value " + name);
  }
  // An event property names a handler the form publishes.
  TNotifyEvent Handler(const Property& p) const {
    const std::string& name = Ident(p);
    for (const TPublishedMethod& m : form_.Published().methods)
      if (m.name == name) {
        TForm* form = &form_;
        auto call = m.call;
        // Captures the form's pointer and the call by value, not the reader, which is gone by the
        // time the event fires. The form must outlive whatever holds the handler.
        return [form, call](TObject* sender) { call(*form, sender); };
      }
    throw PlatformError(std::string(form_.Published().class_name) + " has no handler " + name +
                        " for " + p.name + " of " + record_.name);
  }

 private:
  std::string Who() const { return record_.name + " (" + record_.class_name + ")"; }
  TForm& form_;
  const ComponentRecord& record_;
};

// Designer-only properties: where the non-visual components' icons sat on the design
// surface, and the version of the designer that wrote the description.
bool IsDesignerOnly(const std::string& name) {
  // Case matters here: lower-case `left` and `top` are skipped, while `Left` and `Top` are real
  // bounds read by ControlBounds.
  return name == "left" || name == "top" || name == "LCLVersion";
}

// Returns whether it used the property, so that a caller tries its own names only on false. A
// wrongly typed value throws instead of returning false.
bool ControlBounds(TControl& c, const PropertyReader& in, const Property& p) {
  if (p.name == "Left")
    c.Left = in.Int(p);
  else if (p.name == "Top")
    c.Top = in.Int(p);
  else if (p.name == "Width")
    c.Width = in.Int(p);
  else if (p.name == "Height")
    c.Height = in.Int(p);
  else
    return false;
  return true;
}

void ReadImage(TImage& image, const PropertyReader& in, const Property& p) {
  if (ControlBounds(image, in, p)) return;
  if (p.name == "AutoSize")
    image.AutoSize = in.Bool(p);
  else if (p.name == "Picture.Data")
    image.Picture()->LoadData(in.Bytes(p));
  else
    in.Unknown(p);
}

// Called once per property, in the order of the record, so `Bitmap` is read with whatever Width
// and Height have been set by then.
void ReadImageList(TImageList& list, const PropertyReader& in, const Property& p) {
  if (p.name == "Width")
    list.Width = in.Int(p);
  else if (p.name == "Height")
    list.Height = in.Int(p);
  else if (p.name == "Bitmap") {
    list.ReadData(in.Bytes(p));
  } else if (!IsDesignerOnly(p.name))
    in.Unknown(p);
}

void ReadTimer(TTimer& timer, const PropertyReader& in, const Property& p) {
  if (p.name == "Interval")
    timer.Interval = in.Int(p);
  else if (p.name == "Enabled")
    timer.Enabled = in.Bool(p);
  else if (p.name == "OnTimer")
    timer.OnTimer = in.Handler(p);
  else if (!IsDesignerOnly(p.name))
    in.Unknown(p);
}

Rgb ColorByName(const PropertyReader& in, const Property& p) {
  static const std::pair<const char*, Rgb> kColors[] = {
      {"clBlack", {0, 0, 0}},        {"clWhite", {255, 255, 255}}, {"clMaroon", {128, 0, 0}},
      {"clGreen", {0, 128, 0}},      {"clNavy", {0, 0, 128}},      {"clGray", {128, 128, 128}},
      {"clSilver", {192, 192, 192}}, {"clRed", {255, 0, 0}},       {"clLime", {0, 255, 0}},
      {"clBlue", {0, 0, 255}},       {"clYellow", {255, 255, 0}},  {"clFuchsia", {255, 0, 255}},
      {"clAqua", {0, 255, 255}},     {"clOlive", {128, 128, 0}},   {"clPurple", {128, 0, 128}},
      {"clTeal", {0, 128, 128}},
  };
  // Only these names are accepted: a colour written as a number is no identifier and fails in
  // Ident.
  return in.Enumeration(p, kColors);
}

void ReadForm(TForm& form, const PropertyReader& in, const Property& p) {
  static const std::pair<const char*, TFormBorderStyle> kBorders[] = {
      {"bsNone", TFormBorderStyle::bsNone},
      {"bsSingle", TFormBorderStyle::bsSingle},
      {"bsSizeable", TFormBorderStyle::bsSizeable},
      {"bsDialog", TFormBorderStyle::bsDialog},
      {"bsToolWindow", TFormBorderStyle::bsToolWindow},
      {"bsSizeToolWin", TFormBorderStyle::bsSizeToolWin}};
  static const std::pair<const char*, TPosition> kPositions[] = {
      {"poDesigned", TPosition::poDesigned},
      {"poDefault", TPosition::poDefault},
      {"poDefaultPosOnly", TPosition::poDefaultPosOnly},
      {"poDefaultSizeOnly", TPosition::poDefaultSizeOnly},
      {"poScreenCenter", TPosition::poScreenCenter},
      {"poDesktopCenter", TPosition::poDesktopCenter},
      {"poMainFormCenter", TPosition::poMainFormCenter},
      {"poOwnerFormCenter", TPosition::poOwnerFormCenter}};
  // Left and Top are the designer's position; centring replaces them when shown.
  if (ControlBounds(form, in, p)) return;
  if (p.name == "HorzScrollBar.Visible")
    form.HorzScrollBarVisible = in.Bool(p);
  else if (p.name == "BorderStyle")
    form.BorderStyle = in.Enumeration(p, kBorders);
  else if (p.name == "Caption")
    form.Caption = in.String(p);
  else if (p.name == "ClientWidth")
    form.ClientWidth = in.Int(p);
  else if (p.name == "ClientHeight")
    form.ClientHeight = in.Int(p);
  else if (p.name == "Color")
    form.Color = ColorByName(in, p);
  else if (p.name == "OnCreate")
    form.OnCreate = in.Handler(p);
  else if (p.name == "Position")
    form.Position = in.Enumeration(p, kPositions);
  else if (!IsDesignerOnly(p.name))
    in.Unknown(p);
}

// Makes the component a child record names, with its class's property reader.
std::unique_ptr<TComponent> MakeChild(TForm& form, Backend& window_system,
                                      const ComponentRecord& record) {
  const PropertyReader in(form, record);
  if (record.class_name == "TImage") {
    auto image = std::make_unique<TImage>();
    // Parented before its properties are read, so images paint in the order of their records.
    // Repaint requests made meanwhile stop in TForm::InvalidateArea, as there is no window yet. If
    // a property throws, the image's destructor takes it off the form again.
    image->SetParent(&form);
    for (const Property& p : record.properties) ReadImage(*image, in, p);
    return image;
  }
  if (record.class_name == "TImageList") {
    auto list = std::make_unique<TImageList>();
    for (const Property& p : record.properties) ReadImageList(*list, in, p);
    return list;
  }
  if (record.class_name == "TTimer") {
    auto timer = std::make_unique<TTimer>(window_system);
    for (const Property& p : record.properties) ReadTimer(*timer, in, p);
    return timer;
  }
  throw PlatformError("Unknown class " + record.class_name + " of component " + record.name);
}

}  // namespace

// Must run before Load, Show or painting, which throw without a window system. Only the pointer is
// kept, so the backend must outlive the form.
void TForm::UseWindowSystem(Backend& window_system, bool main_form) {
  window_system_ = &window_system;
  main_form_ = main_form;
}

Backend& TForm::WindowSystem() const {
  if (window_system_ == nullptr) throw PlatformError("The form has no window system");
  return *window_system_;
}

TDateTime TForm::Now() const {
  if (clock_ == nullptr) throw PlatformError("The form has no clock");
  return clock_->Now();
}

void TForm::Load(std::span<const std::uint8_t> description) {
  // Fetched first, so an unconnected form fails before anything is read or changed.
  Backend& ws = WindowSystem();
  const TPublishedTable table = Published();
  const ComponentRecord root = ReadComponentStream(description);
  if (root.class_name != table.class_name)
    throw PlatformError("The description is of class " + root.class_name + ", not " +
                        std::string(table.class_name));
  SetName(root.name);
  const PropertyReader in(*this, root);
  for (const Property& p : root.properties) ReadForm(*this, in, p);
  // The one range every window system can make.
  if (ClientWidth < 1 || ClientHeight < 1 || ClientWidth > 0x7FFF || ClientHeight > 0x7FFF)
    throw PlatformError("Window size " + std::to_string(ClientWidth) + " x " +
                        std::to_string(ClientHeight) + " is out of range");

  for (const ComponentRecord& record : root.children) {
    if (!record.children.empty())
      throw PlatformError("Component " + record.name + " may not own components");
    // The local pointer owns the child until Insert, so a child that fails a check below is freed,
    // while those inserted before it stay with the form.
    std::unique_ptr<TComponent> child = MakeChild(*this, ws, record);
    child->SetName(record.name);
    const auto& fields = table.fields;
    // Each child needs a published field of exactly its name; a record without one stops the load.
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const TPublishedField& f) { return f.name == record.name; });
    if (field == fields.end())
      throw PlatformError(std::string(table.class_name) + " has no member " + record.name);
    // Binding comes before Insert, because the move leaves `child` null.
    if (!field->bind(*this, child.get()))
      throw PlatformError("Member " + record.name + " of " + std::string(table.class_name) +
                          " does not hold a " + record.class_name);
    Insert(std::move(child));
  }

  // End of loading: the window exists (hidden), the timers run, then OnCreate.
  ws.CreateMainWindow(
      {Caption, ClientWidth, ClientHeight, Color, BorderStyle == TFormBorderStyle::bsDialog},
      *this);
  // Set before the next two calls, which both do nothing while it is false.
  has_window_ = true;
  PreparePictures();
  InvalidateArea({0, 0, ClientWidth, ClientHeight});
  for (const auto& component : Components())
    if (auto* timer = dynamic_cast<TTimer*>(component.get())) timer->Start();
  // Last, so that the handler finds its members bound, the window made and the timers started.
  if (OnCreate) OnCreate(this);
}

// Only poScreenCenter yields a position; any other setting, or no known screen, gives none. On a
// screen 1920 wide starting at 0, a client 301 wide lands at (1920 - 301) / 2 = 809; one 2001 wide
// lands at -40.
std::optional<TPoint> TForm::PlacedPosition(const TRect& client) const {
  if (Position != TPosition::poScreenCenter) return std::nullopt;
  const std::optional<TRect> screen = WindowSystem().PrimaryScreen();
  if (!screen) return std::nullopt;
  // Centred on the primary screen by the client size, halves toward zero, so the frame
  // reaches a little further right and down than exact centring.
  return TPoint{screen->left + (screen->Width() - client.Width()) / 2,
                screen->top + (screen->Height() - client.Height()) / 2};
}

void TForm::Show() {
  std::optional<TPoint> position;
  // Placed only the first time: later calls pass no position.
  if (!placed_)
    position =
        PlacedPosition(scaled_ ? scaled_->DeviceClient() : TRect{0, 0, ClientWidth, ClientHeight});
  // Set before the window is shown, so that a PositionAtSize call made during showing already
  // follows the placing rule.
  placed_ = true;
  WindowSystem().ShowMainWindow(position);
}

// A window placed when it was shown is placed again by the same rule at its new size; one not
// shown yet is placed when it is.
std::optional<TPoint> TForm::PositionAtSize(const TRect& client) {
  if (!placed_) return std::nullopt;
  return PlacedPosition(client);
}

void TForm::Close() {
  // Closing a form other than the main one does nothing here.
  if (main_form_) WindowSystem().Quit();
}

// Ends the walk up the tree that controls start. `wanted` is in 1x client pixels and is cut to the
// client area first; at another scale Affected then turns it into the area to repaint. An area of
// {-5, 0, 10, 10} becomes {0, 0, 10, 10}, and one wholly outside asks for nothing.
void TForm::InvalidateArea(const TRect& wanted) {
  if (!has_window_) return;
  TRect area = wanted.Intersect({0, 0, ClientWidth, ClientHeight});
  if (scaled_ && !area.Empty()) area = scaled_->Affected(area);
  if (!area.Empty()) WindowSystem().InvalidateRect(area);
}

void TForm::PaintFace(TCanvas& canvas) {
  // The ground only where no control covers it, so that nothing is drawn twice.
  std::vector<TRect> ground{canvas.ClipRect()};
  // With a clip of {0, 0, 100, 50} and a control opaque over {0, 0, 40, 50}, only {40, 0, 100, 50}
  // is filled. A control that reports no opaque part gets ground beneath it.
  for (const TControl* control : Controls()) SubtractRect(ground, control->OpaqueRect());
  for (const TRect& r : ground) canvas.FillRect(r, Color);
  // Goes in the order of Controls(), so later controls cover earlier ones. Those outside the clip
  // are skipped and keep the picture they hold.
  for (TControl* control : Controls())
    if (!control->BoundsRect().Intersect(canvas.ClipRect()).Empty())
      control->PaintTo(canvas, {0, 0});
}

void TForm::PaintArea(const TRect& area, Canvas& target) {
  // Made on demand, since StartPictures leaves no store behind at another scale.
  if (!pictures_) pictures_ = std::make_unique<PictureStore>(WindowSystem());
  if (!scaled_) {
    TCanvas canvas(target, *pictures_, area);
    PaintFace(canvas);
  } else {
    // The face at 1x where the device area reads it, then the device pixels from it.
    TCanvas memory(scaled_->Face(), scaled_->Needed(area));
    PaintFace(memory);
    scaled_->Draw(area, target, *pictures_);
  }
  // Only after painting, when the painted controls have taken handles to their new pictures and
  // let go of the old ones.
  pictures_->RemoveUnheld();
}

// Hands over the image lists' pictures before any is shown. Keeping the handles in listed_ holds
// the pictures through each RemoveUnheld, even while no control shows them.
void TForm::PreparePictures() {
  if (!has_window_ || scaled_) return;  // at another scale pictures are made as shown
  if (!pictures_) pictures_ = std::make_unique<PictureStore>(WindowSystem());
  for (const auto& component : Components())
    if (const auto* list = dynamic_cast<const TImageList*>(component.get()))
      for (const Bitmap32& pixels : list->Pictures()) listed_.push_back(pictures_->Show(pixels));
}

void TForm::ScaleChanged(ScreenScale scale) {
  // A repeated report of the current scale is ignored, so no pictures are remade for it.
  if (scaled_ ? scaled_->Scale() == scale : scale == ScreenScale()) return;
  StartPictures(scale);
}

// The window system has none of the pictures' pixels now: they are all made and handed over
// again, as for a new scale.
void TForm::PicturesLost() {
  // Calls StartPictures directly, because ScaleChanged would return at once for an unchanged
  // scale. The scale is passed by value, so it survives the reset of scaled_ there.
  StartPictures(scaled_ ? scaled_->Scale() : ScreenScale());
}

void TForm::StartPictures(ScreenScale scale) {
  scaled_.reset();
  // Pictures at 1x are of no use at another scale, and those at the old scale of none at all:
  // the window system keeps only what the new scale shows.
  listed_.clear();
  // The handles in listed_ came from this store, so they are cleared before it goes.
  pictures_.reset();
  if (scale != ScreenScale()) {
    // Collects the controls' edges in 1x pixels, unsorted and possibly repeated: Left = 10 with
    // Width = 20 adds columns 10 and 30. They are taken once, here, so a control moved later does
    // not change them.
    std::vector<int> columns, rows;
    for (const TControl* control : Controls()) {
      const TRect r = control->BoundsRect();
      columns.insert(columns.end(), {r.left, r.right});
      rows.insert(rows.end(), {r.top, r.bottom});
    }
    scaled_ = std::make_unique<ScaledFace>(scale, ClientWidth, ClientHeight, std::move(columns),
                                           std::move(rows));
  }
  PreparePictures();
  // Comes after scaled_ is settled, because InvalidateArea converts the area with it.
  InvalidateArea({0, 0, ClientWidth, ClientHeight});
}
