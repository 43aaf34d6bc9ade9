// Pictures a window shows: immutable pixels the window system keeps a copy of, behind counted
// handles. Whoever shows or keeps a picture holds a handle to it; when the last handle goes,
// the window system's copy is removed after the paint in which it went, so that a picture
// given up and shown again within one paint is never sent twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"

class PictureStore;

// A share in one picture the window system holds. Copies share it; an empty handle holds none.
class PictureHandle {
 public:
  PictureHandle() = default;
  explicit operator bool() const { return entry_ != nullptr; }
  // The window system's name for it, valid while the store that made it lives.
  PictureId Id() const;
  // What the window system keeps of it: 4 bytes a pixel.
  std::size_t HeldBytes() const;
  bool operator==(const PictureHandle& other) const { return entry_ == other.entry_; }

 private:
  friend class PictureStore;
  struct Entry;
  explicit PictureHandle(std::shared_ptr<const Entry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<const Entry> entry_;
};

// The pictures one window has handed to the window system, each distinct content once: pixels
// shared by reference are one picture, and so are pixels equal to those of a picture held.
class PictureStore {
 public:
  explicit PictureStore(Backend& window_system);
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;
  // Removes every picture at once; handles still alive hold nothing the window system knows.
  ~PictureStore();

  // The picture showing `pixels`, handed to the window system the first time they are met.
  PictureHandle Show(const Bitmap32& pixels);
  // The picture named by `key` (bytes that say what it is made from); `make` builds its pixels
  // only when no picture of that key is held. For pictures that cost more to make than to name.
  // The store keeps none of the pixels made: the window system keeps what it needs.
  PictureHandle ShowMade(std::vector<std::uint8_t> key, const std::function<Bitmap32()>& make);
  // Removes what no handle holds any more: called after each paint.
  void RemoveUnheld();

  // What the store and its pictures share: the pictures whose last handle went tell it, and
  // what it keeps of each picture.
  struct State;
  struct Held;

 private:
  // The picture held, or given up since the last paint, that `matches`; none when there is
  // none.
  template <class Matches>
  PictureHandle Known(Matches matches);
  PictureHandle Hand(Held held, const Bitmap32& pixels);
  std::shared_ptr<State> state_;
};
