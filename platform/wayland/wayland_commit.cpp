// What is painted into which buffer, what is damaged, and when the surface is committed.
#include "platform/wayland/wayland_internal.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/errors.h"

namespace wayland {

namespace {

// Draws into a buffer, in its pixels: the layer draws at the buffer's scale. The client's area
// lies at `origin` in the buffer; everything is clipped to `clip`, in the client's pixels, and
// to the buffer (a window too small for the face at its smallest scale shows its middle).
class BufferCanvas : public Canvas {
 public:
  BufferCanvas(ShmBuffer& buffer, Point origin, const Rect& clip,
               const std::map<PictureId, HeldPicture>& pictures)
      : buffer_(buffer),
        origin_(origin),
        clip_(clip.Intersect(
            {-origin.x, -origin.y, buffer.width - origin.x, buffer.height - origin.y})),
        pictures_(pictures) {}

  void FillRect(const Rect& area, Rgb color) override {
    const Rect r = area.Intersect(clip_).Offset(origin_.x, origin_.y);
    if (r.Empty()) return;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top; y < r.bottom; ++y) {
      std::uint8_t* row = Row(y);
      for (int x = r.left; x < r.right; ++x) std::memcpy(row + x * 4, pixel, 4);
    }
  }

  void DrawPicture(PictureId picture, const Rect& source, Point at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) throw UnknownPicture(picture);
    const PictureView bitmap = it->second.view;
    const Rect inside = source.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    const Rect target = inside.Offset(at.x - source.left, at.y - source.top).Intersect(clip_);
    if (target.Empty()) return;
    const int dx = source.left - at.x, dy = source.top - at.y;  // target to picture
    const std::size_t span = static_cast<std::size_t>(target.Width()) * 4;
    for (int y = target.top; y < target.bottom; ++y)
      std::memcpy(Row(y + origin_.y) + (target.left + origin_.x) * 4,
                  bitmap.Row(y + dy).data() + (target.left + dx) * 4, span);
  }

 private:
  std::uint8_t* Row(int y) {
    return buffer_.pixels +
           static_cast<std::size_t>(y) * static_cast<std::size_t>(buffer_.width) * 4;
  }

  ShmBuffer& buffer_;
  Point origin_;
  Rect clip_;
  const std::map<PictureId, HeldPicture>& pictures_;
};

// Whether every pixel of a part of a picture (inside it) has one colour.
bool OneColour(const PictureView& picture, const Rect& part) {
  if (part.Empty()) return true;
  const std::uint8_t* first = picture.Row(part.top).data() + part.left * 4;
  for (int y = part.top; y < part.bottom; ++y) {
    const std::uint8_t* row = picture.Row(y).data();
    for (int x = part.left; x < part.right; ++x)
      if (std::memcmp(row + x * 4, first, 3) != 0) return false;
  }
  return true;
}

// Far more than a face's cells show of one picture (a digit strip's ten digits and a blank).
constexpr std::size_t kMaxParts = 64;

// Notes what a paint draws, in the pixels of the window's buffer, without drawing it.
class StepCanvas : public Canvas {
 public:
  StepCanvas(Point origin, std::map<PictureId, HeldPicture>& pictures, Rgb ground,
             std::list<std::unique_ptr<ShmBuffer>>& retired)
      : origin_(origin), pictures_(pictures), ground_(ground), retired_(retired) {}

  void FillRect(const Rect& area, Rgb color) override {
    steps.push_back({area.Offset(origin_.x, origin_.y), 0, false, {}, color == ground_, color});
  }
  void DrawPicture(PictureId picture, const Rect& source, Point at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) throw UnknownPicture(picture);
    HeldPicture& held = it->second;
    const Rect inside = source.Intersect({0, 0, held.view.Width(), held.view.Height()});
    const Rect area = inside.Offset(at.x - source.left + origin_.x, at.y - source.top + origin_.y);
    // Parts are told apart by their rectangle: looked at once each. Those no cell shows go once
    // there are many, so that odd rectangles do not pile up.
    if (held.parts.size() >= kMaxParts)
      for (auto it = held.parts.begin(); it != held.parts.end();) {
        const ShmBuffer* b = it->second.buffer.get();
        if (b != nullptr && b->cells_showing > 0) {
          ++it;
          continue;
        }
        RetirePart(it->second, retired_);
        it = held.parts.erase(it);
      }
    const auto [part, seen_first] =
        held.parts.try_emplace({inside.left, inside.top, inside.right, inside.bottom});
    if (seen_first) part->second.one_colour = OneColour(held.view, inside);
    const bool one_colour = part->second.one_colour;
    bool ground = false;
    if (one_colour && !inside.Empty()) {
      const std::uint8_t* pixel = held.view.Row(inside.top).data() + inside.left * 4;
      ground = pixel[0] == ground_.b && pixel[1] == ground_.g && pixel[2] == ground_.r;
    }
    steps.push_back({area, picture, !one_colour, inside, ground});
  }

  std::vector<PaintStep> steps;

 private:
  Point origin_;
  std::map<PictureId, HeldPicture>& pictures_;
  Rgb ground_;
  std::list<std::unique_ptr<ShmBuffer>>& retired_;
};

// The pixels the steps draw over `area`, rows of 4 bytes a pixel, on the ground.
std::vector<std::uint8_t> Compose(const std::vector<PaintStep>& steps, const Rect& area,
                                  const std::map<PictureId, HeldPicture>& pictures, Rgb ground) {
  const std::size_t row = static_cast<std::size_t>(area.Width()) * 4;
  std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(area.Height()));
  auto fill = [&](const Rect& r, Rgb c) {
    const std::uint8_t pixel[4] = {c.b, c.g, c.r, 255};
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y - area.top) * row +
                        static_cast<std::size_t>(x - area.left) * 4,
                    pixel, 4);
  };
  fill(area, ground);
  for (const PaintStep& step : steps) {
    const Rect part = step.area.Intersect(area);
    if (part.Empty()) continue;
    if (step.picture == 0) {
      fill(part, step.color);
      continue;
    }
    const PictureView& view = pictures.at(step.picture).view;
    const int dx = step.source.left - step.area.left, dy = step.source.top - step.area.top;
    const std::size_t span = static_cast<std::size_t>(part.Width()) * 4;
    for (int y = part.top; y < part.bottom; ++y)
      std::memcpy(pixels.data() + static_cast<std::size_t>(y - area.top) * row +
                      static_cast<std::size_t>(part.left - area.left) * 4,
                  view.Row(y + dy).data() + static_cast<std::size_t>(part.left + dx) * 4, span);
  }
  return pixels;
}

bool AllGround(const std::vector<std::uint8_t>& pixels, Rgb ground) {
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    if (pixels[i] != ground.b || pixels[i + 1] != ground.g || pixels[i + 2] != ground.r)
      return false;
  return true;
}

std::uint64_t PixelHash(const std::vector<std::uint8_t>& pixels, int width) {
  std::uint64_t hash = 14695981039346656037ull ^ static_cast<std::uint64_t>(width);
  for (const std::uint8_t byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

void WakeDone(void*, wl_callback* callback, std::uint32_t) noexcept {
  wl_callback_destroy(callback);
}
constexpr wl_callback_listener kWakeListener = {WakeDone};

}  // namespace

Cell& WaylandBackend::FreeCell() {
  for (const auto& cell : cells_)
    if (cell->shown == nullptr) return *cell;
  auto cell = std::make_unique<Cell>();
  cell->surface = Made(wl_compositor_create_surface(compositor_));
  cell->subsurface = Made(wl_subcompositor_get_subsurface(subcompositor_, cell->surface, surface_));
  wl_subsurface_set_sync(cell->subsurface);
  // The pointer goes to the window beneath, as if the cell were not there.
  wl_region* none = Made(wl_compositor_create_region(compositor_));
  wl_surface_set_input_region(cell->surface, none);
  wl_region_destroy(none);
  cells_.push_back(std::move(cell));
  return *cells_.back();
}

// Attaches a buffer made before: the cell is damaged no wider than itself, and nothing is drawn.
void WaylandBackend::ShowInCell(Cell& cell, ShmBuffer& buffer, const Rect& area, int scale) {
  if (cell.area != area || cell.shown == nullptr) {
    wl_subsurface_set_position(cell.subsurface, area.left / scale, area.top / scale);
    cell.area = area;
  }
  if (cell.shown == &buffer) return;
  if (cell.destination_width != 0) {
    // Shown through its viewport at a scale before: at its buffer's scale from now on.
    wp_viewport_set_destination(cell.viewport, -1, -1);
    const wl_fixed_t unset = wl_fixed_from_int(-1);
    wp_viewport_set_source(cell.viewport, unset, unset, unset, unset);
    cell.destination_width = cell.destination_height = 0;
    cell.source = {};
  }
  if (cell.scale != scale) {
    wl_surface_set_buffer_scale(cell.surface, scale);
    cell.scale = scale;
  }
  AttachToCell(cell, buffer, buffer.width / scale, buffer.height / scale);
}

// The cell, of `width` x `height` window pixels, shows the buffer from the window's next commit:
// damaged no wider than itself.
void WaylandBackend::AttachToCell(Cell& cell, ShmBuffer& buffer, int width, int height) {
  if (cell.width != width || cell.height != height) {
    wl_region* opaque = Made(wl_compositor_create_region(compositor_));
    wl_region_add(opaque, 0, 0, width, height);
    wl_surface_set_opaque_region(cell.surface, opaque);
    wl_region_destroy(opaque);
    cell.width = width;
    cell.height = height;
  }
  wl_surface_attach(cell.surface, buffer.buffer, 0, 0);
  wl_surface_damage_buffer(cell.surface, 0, 0, buffer.width, buffer.height);
  wl_surface_commit(cell.surface);
  if (cell.shown != nullptr) --cell.shown->cells_showing;
  ++buffer.cells_showing;
  buffer.held = true;
  cell.shown = &buffer;
}

// The cell shows nothing from the window's next commit; the buffer beneath is painted there.
void WaylandBackend::HideCell(Cell& cell) {
  if (cell.shown == nullptr) return;
  wl_surface_attach(cell.surface, nullptr, 0, 0);
  wl_surface_commit(cell.surface);
  --cell.shown->cells_showing;
  cell.shown = nullptr;
}

void WaylandBackend::HideCells() {
  for (const auto& cell : cells_) HideCell(*cell);
}

// Each changed area is painted once to see what it draws. Pictures, or parts of them, drawn where
// a subsurface can stand are shown in cells; an area the cells do not cover wholly is handed on to
// the window's buffer, to be painted there. What a paint changes waits for the next round.
bool WaylandBackend::PaintCells(int scale, Point client_origin, const Rect& buffer_area) {
  const std::vector<Rect> changed = damage_.TakeChanged();
  std::vector<Rect> for_buffer;
  bool cells_changed = false;
  for (const Rect& area : changed) {
    StepCanvas canvas(client_origin, pictures_, layout_.color, retired_);
    bool painted_whole = false;
    delivery_->Deliver([&] {
      client_->PaintArea(area, canvas);
      painted_whole = true;
    });
    if (!painted_whole) continue;  // told once; the area keeps what it showed
    const Rect painted = area.Offset(client_origin.x, client_origin.y);
    const std::vector<CellDraw> draws = CellDraws(canvas.steps, scale, buffer_area);
    // A cell that the paint touches but does not draw again shows nothing from now on.
    for (const auto& cell : cells_) {
      if (cell->shown == nullptr || cell->area.Intersect(painted).Empty()) continue;
      const bool drawn_again = std::any_of(draws.begin(), draws.end(),
                                           [&](const CellDraw& d) { return d.area == cell->area; });
      if (!drawn_again) {
        HideCell(*cell);
        cells_changed = true;
      }
    }
    std::vector<Rect> covered;
    for (const CellDraw& draw : draws) {
      Cell* cell = nullptr;
      for (const auto& c : cells_)
        if (c->shown != nullptr && c->area == draw.area) cell = c.get();
      if (cell == nullptr) cell = &FreeCell();
      ShmBuffer& buffer = PartBuffer(pictures_.at(draw.picture), draw.source, scale);
      cells_changed = cells_changed || cell->shown != &buffer || cell->area != draw.area;
      ShowInCell(*cell, buffer, draw.area, scale);
      covered.push_back(draw.area);
    }
    // Beneath the cells, the ground alone shows what is left, where the surface shows it.
    if (!Covers(covered, painted) &&
        (painted_ || !OnlyGroundBesideCells(canvas.steps, scale, buffer_area)))
      for_buffer.push_back(area);
  }
  ForBuffer(for_buffer);
  return cells_changed;
}

// What a paint of cells left for the window's buffer is what changed there. What changed
// during the paint waits, as it does for the buffer, and a round-trip wakes the loop for it
// where no release would.
void WaylandBackend::ForBuffer(const std::vector<Rect>& for_buffer) {
  const std::vector<Rect> arrived = damage_.TakeChanged();
  for (const Rect& area : for_buffer) damage_.Change(area);
  if (!arrived.empty()) {
    wl_callback* wake = Made(wl_display_sync(display_));
    wl_callback_add_listener(wake, &kWakeListener, nullptr);
    for (const Rect& area : arrived) damage_.Later(area);
  }
}

bool WaylandBackend::PlanCellGrid(ScreenScale screen, Point client_origin) {
  const Rect client = ClientArea();
  StepCanvas canvas(client_origin, pictures_, layout_.color, retired_);
  bool painted_whole = false;
  delivery_->Deliver([&] {
    client_->PaintArea({0, 0, client.Width(), client.Height()}, canvas);
    painted_whole = true;
  });
  if (!painted_whole) return false;
  std::vector<int> across, down;
  for (const PaintStep& step : canvas.steps) {
    across.insert(across.end(), {step.area.left, step.area.right});
    down.insert(down.end(), {step.area.top, step.area.bottom});
  }
  const int step = screen.Numerator();
  // The device pixel that holds the surface's logical edge.
  auto end = [&](int client_end, int surface_end, int logical) -> std::optional<int> {
    if (client_end != surface_end) return std::nullopt;
    return static_cast<int>(screen.Ceil(logical));
  };
  cell_grid_ = CellGrid(
      CellCuts(across, client.left, client.right, step, end(client.right, shape_.width, width_)),
      CellCuts(down, client.top, client.bottom, step, end(client.bottom, shape_.height, height_)));
  return !cell_grid_.empty();
}

ShmBuffer* WaylandBackend::ComposedBuffer(const std::vector<PaintStep>& steps, const Rect& cell,
                                          ScreenScale screen) {
  std::vector<int> drawn = DrawnOver(steps, cell);
  const auto known = composed_by_steps_.find(drawn);
  if (known != composed_by_steps_.end()) return known->second;
  const std::vector<std::uint8_t> pixels = Compose(steps, cell, pictures_, layout_.color);
  ShmBuffer* buffer = nullptr;
  if (!AllGround(pixels, layout_.color)) {
    // Other drawings may make the same pixels (a part of a picture that reads beyond the
    // cell's control, but not so far as to differ): those share the buffer.
    const std::uint64_t hash = PixelHash(pixels, cell.Width());
    for (auto [it, end] = composed_.equal_range(hash); it != end && buffer == nullptr; ++it)
      if (it->second->width == cell.Width() && it->second->bytes == pixels.size() &&
          std::memcmp(it->second->pixels, pixels.data(), pixels.size()) == 0)
        buffer = it->second;
    if (buffer == nullptr) {
      std::unique_ptr<ShmBuffer> made = MakeShm(cell.Width(), cell.Height());
      std::memcpy(made->pixels, pixels.data(), pixels.size());
      made->composed = true;
      // Without viewports the cell shows it at the scale's whole number (see ShowComposed).
      KeepAttached(*made, screen.Numerator());
      buffer = made.get();
      composed_.emplace(hash, buffer);
      retired_.push_back(std::move(made));
    }
  }
  composed_by_steps_.emplace(std::move(drawn), buffer);
  return buffer;
}

void WaylandBackend::RetireComposed() {
  for (auto& [hash, buffer] : composed_) buffer->composed = false;
  composed_.clear();
  composed_by_steps_.clear();
  cell_grid_.clear();
}

void WaylandBackend::RetireUnusedComposed() {
  std::set<const ShmBuffer*> used;
  for (const auto& [drawn, buffer] : composed_by_steps_) used.insert(buffer);
  std::erase_if(composed_, [&](const auto& entry) {
    if (used.contains(entry.second)) return false;
    entry.second->composed = false;
    return true;
  });
}

// Places the cell at whole logical pixels, its buffer's pixels on the device's: the cell's
// edges lie on the grid of the scale's numerator.
void WaylandBackend::ShowComposed(Cell& cell, ShmBuffer& buffer, const Rect& area,
                                  ScreenScale screen) {
  const int n = screen.Numerator(), d = screen.Denominator();
  const int left = area.left / n * d, top = area.top / n * d;
  // A cell that runs to the surface's edge ends there, within its last device pixel.
  const bool cut_right = area.right % n != 0, cut_bottom = area.bottom % n != 0;
  const int width = (cut_right ? width_ : area.right / n * d) - left;
  const int height = (cut_bottom ? height_ : area.bottom / n * d) - top;
  if (cell.area != area || cell.shown == nullptr) {
    wl_subsurface_set_position(cell.subsurface, left, top);
    cell.area = area;
  }
  if (cell.shown == &buffer) return;
  if (viewporter_ != nullptr) {
    if (cell.viewport == nullptr)
      cell.viewport = Made(wp_viewporter_get_viewport(viewporter_, cell.surface));
    if (cell.scale > 1) wl_surface_set_buffer_scale(cell.surface, 1);
    cell.scale = 1;
    if (cell.destination_width != width || cell.destination_height != height) {
      wp_viewport_set_destination(cell.viewport, width, height);
      cell.destination_width = width;
      cell.destination_height = height;
    }
    // The device pixels of the logical size, to the 256ths of a pixel the protocol has: one
    // for one, the part of the last pixel beyond the edge left out.
    const std::array<wl_fixed_t, 2> source = {
        cut_right ? static_cast<wl_fixed_t>(std::int64_t{width} * n * 256 / d)
                  : wl_fixed_from_int(area.Width()),
        cut_bottom ? static_cast<wl_fixed_t>(std::int64_t{height} * n * 256 / d)
                   : wl_fixed_from_int(area.Height())};
    if (cell.source != source) {
      wp_viewport_set_source(cell.viewport, 0, 0, source[0], source[1]);
      cell.source = source;
    }
  } else if (cell.scale != n) {
    // A whole scale without viewports: the buffer's own scale.
    wl_surface_set_buffer_scale(cell.surface, n);
    cell.scale = n;
  }
  AttachToCell(cell, buffer, width, height);
}

// Each changed area is painted over the whole of the cells it touches, to see what each cell
// shows now; a cell shows the buffer of that content, made the first time it is met. What the
// cells do not cover goes to the window's buffer, unless the surface shows the ground alone and
// that is all there is.
bool WaylandBackend::PaintComposedCells(ScreenScale screen, Point client_origin,
                                        const Rect& buffer_area) {
  if (cell_grid_.empty() && !PlanCellGrid(screen, client_origin)) return false;
  const std::vector<Rect> changed = damage_.TakeChanged();
  std::vector<Rect> for_buffer;
  bool cells_changed = false;
  for (const Rect& area : changed) {
    const Rect painted = area.Offset(client_origin.x, client_origin.y);
    Rect reach = painted;
    std::vector<const Rect*> touched;
    for (const Rect& cell : cell_grid_)
      if (!cell.Intersect(painted).Empty()) {
        touched.push_back(&cell);
        reach = {std::min(reach.left, cell.left), std::min(reach.top, cell.top),
                 std::max(reach.right, cell.right), std::max(reach.bottom, cell.bottom)};
      }
    StepCanvas canvas(client_origin, pictures_, layout_.color, retired_);
    bool painted_whole = false;
    delivery_->Deliver([&] {
      client_->PaintArea(reach.Offset(-client_origin.x, -client_origin.y), canvas);
      painted_whole = true;
    });
    if (!painted_whole) continue;  // told once; the area keeps what it showed
    std::vector<Rect> covered;
    for (const Rect* place : touched) {
      ShmBuffer* buffer = ComposedBuffer(canvas.steps, *place, screen);
      Cell* cell = nullptr;
      for (const auto& c : cells_)
        if (c->shown != nullptr && c->area == *place) cell = c.get();
      if (buffer == nullptr) {
        if (cell != nullptr) {
          HideCell(*cell);
          cells_changed = true;
        }
        continue;
      }
      if (cell == nullptr) cell = &FreeCell();
      cells_changed = cells_changed || cell->shown != buffer;
      ShowComposed(*cell, *buffer, *place, screen);
      covered.push_back(*place);
    }
    if (Covers(covered, painted)) continue;
    bool ground_beside = !painted_;
    if (ground_beside) {
      std::vector<Rect> left{painted.Intersect(buffer_area)};
      for (const Rect& part : covered) SubtractRect(left, part);
      for (const Rect& part : left)
        ground_beside =
            ground_beside &&
            AllGround(Compose(canvas.steps, part, pictures_, layout_.color), layout_.color);
    }
    if (!ground_beside) for_buffer.push_back(area);
  }
  ForBuffer(for_buffer);
  return cells_changed;
}

// The window's size, whatever the buffer's: through the viewport where there is one, else by the
// buffer's scale.
void WaylandBackend::SizeThroughViewport(int buffer_scale) {
  if (scale_sent_ != buffer_scale) {
    wl_surface_set_buffer_scale(surface_, buffer_scale);
    scale_sent_ = buffer_scale;
  }
  if (viewport_ != nullptr && (destination_width_ != width_ || destination_height_ != height_)) {
    wp_viewport_set_destination(viewport_, width_, height_);
    destination_width_ = width_;
    destination_height_ = height_;
  }
}

// The one pixel of the ground, stretched over the window, with whatever the cells show.
void WaylandBackend::ShowGround() {
  ShmBuffer& ground = Ground();
  SizeThroughViewport(1);
  wl_surface_attach(surface_, ground.buffer, 0, 0);
  wl_surface_damage_buffer(surface_, 0, 0, 1, 1);
  wl_surface_commit(surface_);
  ground.held = true;
  ground_shown_ = true;
  renewed_ = false;
}

void WaylandBackend::InvalidateRect(const Rect& area) {
  damage_.Change(area);
}

// Paints the changed areas into a buffer the compositor does not hold, together with whatever
// that buffer missed while the other one was shown, and damages only the changed areas. A new
// scale or size is sent here, with the buffer made for it, and nowhere else: so a scale the
// compositor says is drawn in the next frame, and every frame is at the scale last said.
void WaylandBackend::PaintPending() {
  std::erase_if(retired_, [](const std::unique_ptr<ShmBuffer>& b) {
    if (b->cells_showing > 0 || b->composed) return false;
    b->DropKeeper();  // the compositor may let it go now
    return !b->held;
  });
  if (!configured_ || surface_ == nullptr) return;
  damage_.Ripen();
  const ScreenScale screen = SurfaceScale();
  // Where the window is smaller than the face, the face shrinks to fit it.
  const ScreenScale face =
      FitScale(layout_.client_width, layout_.client_height, width_, height_, screen);
  if (face != told_scale_) {
    // The layer draws at the new scale from now on; everything is painted again.
    told_scale_ = face;
    damage_.SetClientSize(static_cast<int>(face.Round(layout_.client_width)),
                          static_cast<int>(face.Round(layout_.client_height)));
    damage_.ChangeAll();
    delivery_->Deliver([&] { client_->ScaleChanged(face); });
  }
  // At fractional scales, device pixels at buffer scale 1 through the viewport; else the
  // integer scale itself.
  const int buffer_scale = fractional_scale_ != nullptr ? 1 : screen.Numerator();
  const SurfaceShape shape{static_cast<int>(screen.Round(width_)),
                           static_cast<int>(screen.Round(height_)), buffer_scale, face};
  if (shape != shape_) {
    Reshape(shape);
    RetireComposed();
    HideCells();  // placed anew at the new size or scale
    renewed_ = true;
    damage_.ChangeAll();
  }
  // At whole scales the pictures stand in cells of their own, placed on whole window pixels.
  bool cells_changed = false;
  if (subcompositor_ != nullptr && damage_.Changed()) {
    const Rect client = ClientArea();
    const Rect whole{0, 0, shape_.width, shape_.height};
    if (screen.Whole() && face.Whole())
      cells_changed = PaintCells(screen.Numerator(), {client.left, client.top}, whole);
    else if (viewport_ != nullptr || screen.Whole())
      cells_changed = PaintComposedCells(screen, {client.left, client.top}, whole);
  }
  if (!damage_.Changed()) {
    if (!painted_ && !ground_shown_) {
      ShowGround();
    } else if (commit_needed_ || cells_changed) {
      // An acknowledged configure, and the cells' new pictures, take effect with a commit.
      wl_surface_commit(surface_);
    }
    commit_needed_ = false;
    return;
  }
  if (!painted_) {
    // More than the ground and the cells: the surface shows a buffer painted whole from now on.
    RenewBuffers();
    ground_shown_ = false;
    renewed_ = true;
  }
  // The buffer shown last misses nothing; the other only what changed since.
  if (buffers_[0]->held && buffers_[1] == nullptr) SecondBuffer();
  const int index =
      damage_.Target({buffers_[0]->held, buffers_[1] == nullptr || buffers_[1]->held});
  if (index < 0) {
    // Both held: painted when one is released; the cells show now.
    if (cells_changed) wl_surface_commit(surface_);
    return;
  }
  ShmBuffer* target = buffers_[index].get();

  // Taken out before painting: what a paint invalidates waits for the next commit.
  const BufferDamage::Round round = damage_.Take(index);
  const std::vector<Rect>& changed = round.changed;
  const Rect client = ClientArea();
  for (const Rect& area : round.paint) {
    BufferCanvas canvas(*target, {client.left, client.top}, area, pictures_);
    delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
  }
  damage_.Shown(index, changed);

  SizeThroughViewport(target->scale);
  wl_surface_attach(surface_, target->buffer, 0, 0);
  if (renewed_) {
    wl_surface_damage_buffer(surface_, 0, 0, target->width, target->height);
  } else {
    for (const Rect& area : changed) {
      const Rect at = area.Offset(client.left, client.top);
      wl_surface_damage_buffer(surface_, at.left, at.top, at.Width(), at.Height());
    }
  }
  wl_surface_commit(surface_);
  target->held = true;
  renewed_ = false;
  commit_needed_ = false;
}

}  // namespace wayland
