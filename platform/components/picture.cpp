#include "platform/components/picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A word at a time: a tick hashes the keys of the pictures it shows. Keys of one place differ
// in few bytes, and equal hashes are compared in full.
std::uint64_t Hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 0x9e3779b97f4a7c15u;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  return h;
}

}  // namespace

// What the window system holds of one picture. A picture shown keeps its pixels, to know them
// again (they are held where they came from anyway); a made one keeps none, only its key.
struct PictureStore::Held {
  PictureId id = 0;
  Bitmap32 pixels{};  // empty for a made picture
  std::size_t held_bytes = 0;
  // Pixels found equal to `pixels` and kept to be known again without comparing.
  std::vector<Bitmap32> equals{};
  // A made picture is named by its key (and the key's hash), never by its pixels.
  bool made = false;
  std::vector<std::uint8_t> key{};
  std::uint64_t hash = 0;

  bool Shows(const Bitmap32& other) const {
    if (made) return false;
    if (pixels.SharesPixelsWith(other)) return true;
    for (const Bitmap32& e : equals)
      if (e.SharesPixelsWith(other)) return true;
    return false;
  }
  bool Named(std::span<const std::uint8_t> wanted, std::uint64_t wanted_hash) const {
    return made && hash == wanted_hash && key.size() == wanted.size() &&
           std::equal(key.begin(), key.end(), wanted.begin());
  }
};

struct PictureStore::State {
  explicit State(Backend& ws) : window_system(ws) {}
  Backend& window_system;
  std::vector<std::weak_ptr<PictureHandle::Entry>> live;
  // Pictures whose last handle went, removed after the paint unless shown again before. Room
  // for every picture is kept, so that a handle going never allocates.
  std::vector<PictureStore::Held> unheld;

  // Makes room for one more picture held.
  void Reserve() {
    live.reserve(live.size() + 1);
    unheld.reserve(live.size() + 1 + unheld.size());
  }
};

struct PictureHandle::Entry {
  Entry(PictureStore::Held h, std::weak_ptr<PictureStore::State> o)
      : held(std::move(h)), owner(std::move(o)) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (const auto state = owner.lock()) state->unheld.push_back(std::move(held));
  }
  PictureStore::Held held;  // the store adds equals it meets; the pixels never change
  std::weak_ptr<PictureStore::State> owner;
};

PictureId PictureHandle::Id() const {
  return entry_ ? entry_->held.id : 0;
}

std::size_t PictureHandle::HeldBytes() const {
  return entry_ ? entry_->held.held_bytes : 0;
}

PictureStore::PictureStore(Backend& window_system)
    : state_(std::make_shared<State>(window_system)) {}

PictureStore::~PictureStore() {
  for (const auto& weak : state_->live)
    if (const auto entry = weak.lock()) state_->window_system.RemovePicture(entry->held.id);
  RemoveUnheld();
}

template <class Matches>
PictureHandle PictureStore::Known(Matches matches) {
  State& s = *state_;
  for (const auto& weak : s.live)
    if (auto entry = weak.lock(); entry && matches(entry->held)) return PictureHandle(entry);
  for (std::size_t i = 0; i < s.unheld.size(); ++i)
    if (matches(s.unheld[i])) {
      s.Reserve();  // may move the pictures given up: this one is found again by its index
      const auto it = s.unheld.begin() + static_cast<std::ptrdiff_t>(i);
      auto entry = std::make_shared<PictureHandle::Entry>(std::move(*it), state_);
      s.unheld.erase(it);
      s.live.push_back(entry);
      return PictureHandle(std::move(entry));
    }
  return {};
}

PictureHandle PictureStore::Hand(Held held, const Bitmap32& pixels) {
  State& s = *state_;
  // Room first: nothing fails once the window system holds the picture.
  s.Reserve();
  auto entry = std::make_shared<PictureHandle::Entry>(Held{}, std::weak_ptr<State>{});
  held.held_bytes = pixels.Bytes().size();
  held.id = s.window_system.AddPicture(pixels);
  entry->held = std::move(held);
  entry->owner = state_;
  s.live.push_back(entry);
  return PictureHandle(std::move(entry));
}

PictureHandle PictureStore::Show(const Bitmap32& pixels) {
  if (PictureHandle known = Known([&](const Held& held) { return held.Shows(pixels); }))
    return known;
  // Compared only when first met: equal pictures decoded twice are held once.
  if (PictureHandle equal = Known([&](Held& held) {
        if (held.made || held.pixels != pixels) return false;
        held.equals.push_back(pixels);
        return true;
      }))
    return equal;
  return Hand({.pixels = pixels}, pixels);
}

PictureHandle PictureStore::ShowMade(std::vector<std::uint8_t> key,
                                     const std::function<Bitmap32()>& make) {
  const std::uint64_t hash = Hash(key);
  if (PictureHandle known = Known([&](const Held& held) { return held.Named(key, hash); }))
    return known;
  return Hand({.made = true, .key = std::move(key), .hash = hash}, make());
}

void PictureStore::RemoveUnheld() {
  State& s = *state_;
  std::erase_if(s.live, [](const auto& weak) { return weak.expired(); });
  // Cleared, not swapped for a new vector: the room kept for the next pictures given up stays
  // with it.
  for (const Held& held : s.unheld) s.window_system.RemovePicture(held.id);
  s.unheld.clear();
}
