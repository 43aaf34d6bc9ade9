// The shared-memory buffers the window is painted into, and the pictures painted from.
#include "platform/wayland/wayland_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/errors.h"

namespace wayland {

void WaylandBackend::BufferRelease(void* data, wl_buffer*) noexcept {
  static_cast<ShmBuffer*>(data)->held = false;
}

PictureId WaylandBackend::AddPicture(const Bitmap32& picture) {
  const PictureId id = next_picture_++;
  HeldPicture& held = pictures_[id];
  held.share = picture;
  held.view = held.share.View();
  return id;
}

// A buffer a cell still shows, or the compositor still reads, goes when neither is so.
void WaylandBackend::RemovePicture(PictureId picture) {
  const auto it = pictures_.find(picture);
  if (it == pictures_.end()) return;
  RetireParts(it->second);
  pictures_.erase(it);
  // What was composed of it cannot be drawn again; a buffer another drawing still makes stays.
  const std::size_t erased = std::erase_if(
      composed_by_steps_, [&](const auto& entry) { return DrawsPicture(entry.first, picture); });
  if (erased > 0) RetireUnusedComposed();
}

void WaylandBackend::RetireParts(HeldPicture& picture) {
  for (auto& [source, part] : picture.parts) RetirePart(part, retired_);
  picture.parts.clear();
}

// The buffer of a part of a picture (inside it), made the first time a cell shows that part and
// never written again.
ShmBuffer& WaylandBackend::PartBuffer(HeldPicture& picture, const Rect& source, int scale) {
  PicturePart& part = picture.parts[{source.left, source.top, source.right, source.bottom}];
  if (part.buffer == nullptr) {
    const PictureView& view = picture.view;
    std::unique_ptr<ShmBuffer> b = MakeShm(source.Width(), source.Height());
    const std::size_t row = static_cast<std::size_t>(source.Width()) * 4;
    for (int y = 0; y < source.Height(); ++y)
      std::memcpy(b->pixels + static_cast<std::size_t>(y) * row,
                  view.Row(source.top + y).data() + static_cast<std::size_t>(source.left) * 4, row);
    KeepAttached(*b, scale);
    part.buffer = std::move(b);
  }
  return *part.buffer;
}

// The keeper stands beneath the window's opaque surface, within it (one window pixel through a
// viewport, else the buffer at its scale, no larger than the cell that shows it), takes no
// input, and is never committed again.
void WaylandBackend::KeepAttached(ShmBuffer& buffer, int scale) {
  buffer.keeper = Made(wl_compositor_create_surface(compositor_));
  buffer.keeper_subsurface =
      Made(wl_subcompositor_get_subsurface(subcompositor_, buffer.keeper, surface_));
  wl_subsurface_set_sync(buffer.keeper_subsurface);
  wl_subsurface_place_below(buffer.keeper_subsurface, surface_);
  wl_region* none = Made(wl_compositor_create_region(compositor_));
  wl_surface_set_input_region(buffer.keeper, none);
  wl_region_destroy(none);
  if (viewporter_ != nullptr) {
    buffer.keeper_viewport = Made(wp_viewporter_get_viewport(viewporter_, buffer.keeper));
    wp_viewport_set_destination(buffer.keeper_viewport, 1, 1);
  } else if (scale > 1) {
    wl_surface_set_buffer_scale(buffer.keeper, scale);
  }
  wl_surface_attach(buffer.keeper, buffer.buffer, 0, 0);
  wl_surface_commit(buffer.keeper);
  buffer.held = true;
}

// One pixel of the ground, made the first time the surface shows it.
ShmBuffer& WaylandBackend::Ground() {
  if (ground_ != nullptr) return *ground_;
  if (single_pixel_manager_ == nullptr) {
    ground_ = MakeBuffer(1, 1, 1, {});
    return *ground_;
  }
  auto ground = std::make_unique<ShmBuffer>();
  // Each channel spread over the 32 bits the protocol gives it.
  auto channel = [](std::uint8_t v) { return std::uint32_t{v} * 0x01010101u; };
  ground->buffer = Made(wp_single_pixel_buffer_manager_v1_create_u32_rgba_buffer(
      single_pixel_manager_, channel(layout_.color.r), channel(layout_.color.g),
      channel(layout_.color.b), 0xffffffffu));
  ground->width = ground->height = 1;
  wl_buffer_add_listener(ground->buffer, &kBufferListener, ground.get());
  ground_ = std::move(ground);
  return *ground_;
}

void WaylandBackend::SecondBuffer() {
  buffers_[1] = MakeBuffer(shape_.width, shape_.height, shape_.scale, shape_.face);
  damage_.NewBuffer(1);
}

// The window's surface takes a new size or scale. Where the viewport can stretch one pixel of
// the ground over it, that is all it shows until a paint draws more; the buffers of the old
// shape go once the compositor has released them.
void WaylandBackend::Reshape(const SurfaceShape& shape) {
  const SurfaceShape old = shape_;
  shape_ = shape;
  if (viewport_ != nullptr && subcompositor_ != nullptr) {
    for (auto& b : buffers_)
      if (b != nullptr && b->held) retired_.push_back(std::move(b));
    for (auto& b : buffers_) b.reset();
    painted_ = false;
    ground_shown_ = false;
  } else {
    try {
      RenewBuffers();
    } catch (...) {
      shape_ = old;
      throw;
    }
  }
  wl_region* opaque = Made(wl_compositor_create_region(compositor_));
  wl_region_add(opaque, 0, 0, width_, height_);
  wl_surface_set_opaque_region(surface_, opaque);
  wl_region_destroy(opaque);
}

// A buffer of the window painted over the ground.
std::unique_ptr<ShmBuffer> WaylandBackend::MakeBuffer(int width, int height, int scale,
                                                      ScreenScale face) {
  std::unique_ptr<ShmBuffer> b = MakeShm(width, height);
  b->scale = scale;
  b->face = face;
  // The ground where the client does not paint; the client's area is painted whole.
  const std::uint8_t ground[4] = {layout_.color.b, layout_.color.g, layout_.color.r, 255};
  for (std::size_t i = 0; i < b->bytes; i += 4) std::memcpy(b->pixels + i, ground, 4);
  return b;
}

// A buffer of `width` x `height` pixels, in memory of its own that cannot shrink under the
// compositor: allocated in full (so that a lack of memory is an error here, not a SIGBUS
// later), then sealed.
std::unique_ptr<ShmBuffer> WaylandBackend::MakeShm(int width, int height) {
  auto b = std::make_unique<ShmBuffer>();
  b->width = width;
  b->height = height;
  // Both sides are at most kMaxWindowSide * kMaxScale, so the stride fits; the size must fit
  // the 32 bits wl_shm describes it with.
  const std::size_t bytes =
      static_cast<std::size_t>(b->width) * 4 * static_cast<std::size_t>(b->height);
  if (bytes > static_cast<std::size_t>(INT32_MAX))
    throw PlatformError("a window of " + std::to_string(b->width) + " x " +
                        std::to_string(b->height) + " pixels is too large");
  const int fd = memfd_create("zegar", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    throw PlatformError(std::string("cannot create the window's memory: ") + std::strerror(errno));
  const int allocated = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  if (allocated != 0) {
    close(fd);
    if (allocated == ENOMEM || allocated == ENOSPC) throw std::bad_alloc();
    throw PlatformError(std::string("cannot allocate the window's memory: ") +
                        std::strerror(allocated));
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const std::string reason = std::strerror(errno);
    close(fd);
    throw PlatformError("cannot map the window's memory: " + reason);
  }
  b->pixels = static_cast<std::uint8_t*>(memory);
  b->bytes = bytes;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
  close(fd);  // the compositor has its own
  Made(pool);
  b->buffer =
      wl_shm_pool_create_buffer(pool, 0, b->width, b->height, b->width * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  Made(b->buffer);
  wl_buffer_add_listener(b->buffer, &kBufferListener, b.get());
  return b;
}

// A buffer of the surface's shape, to be painted whole; those the compositor still reads are
// kept until it releases them. The second is made once the first is held when the window
// changes again (SecondBuffer): where the cells show the changes, the window's own buffer
// seldom changes.
void WaylandBackend::RenewBuffers() {
  // Made before the old ones are replaced: a failure leaves them whole.
  std::unique_ptr<ShmBuffer> made =
      MakeBuffer(shape_.width, shape_.height, shape_.scale, shape_.face);
  for (auto& b : buffers_)
    if (b != nullptr && b->held) retired_.push_back(std::move(b));
  buffers_[0] = std::move(made);
  buffers_[1].reset();
  damage_.NewBuffers();
  painted_ = true;
}

}  // namespace wayland
