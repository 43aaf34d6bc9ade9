/*
 * Stores a picture plan as bytes together with row hashes of the pictures it builds, and
 * recognises those pictures later. Write takes the hashes from KeyOf, and Read rebuilds plan and
 * keys, refusing input whose sizes or areas do not hold together. Find hashes a picture the same
 * way, reduced by a whole scale, and gives the index of the key it matches; Scaled enlarges the
 * plan by such a scale. KeyOf and Find must go on hashing alike, or stored plans match nothing.
 */
#include "platform/x11/remote_pictures/known_plan.h"

#include <cstring>

#include "platform/x11/remote_pictures/pixel_words.h"

namespace known_plan {

namespace {

using remote_pictures::Mix;
using remote_pictures::PixelAt;

using picture_plan::Step;

constexpr std::uint8_t kMagic[4] = {'Z', 'P', 'P', '1'};
// The X server makes no pixmap with a longer side.
constexpr int kMostSide = 0x7FFF;

// Chains the hashes of a picture's rows, so that the hash at each row covers every row down to
// it. It reads every `step`-th pixel of every `step`-th row: at 1 the picture itself, at a
// whole scale the picture that the repeated pixels show.
class RowChain {
 public:
  // The width seeds the chain, so equal pixel data cut into rows of another width starts from a
  // different state.
  explicit RowChain(int width) : hash_(Mix(static_cast<std::uint64_t>(width) + 1)) {}
  // The start hashes every pixel it is handed, so a pixel costs only a multiply and a shift;
  // the row's hash is then mixed in whole.
  std::uint64_t Add(const std::uint8_t* row, int width, int step) {
    std::uint64_t h = 0;
    for (int x = 0; x < width; ++x) {
      h = (h ^ PixelAt(row + 4 * static_cast<std::size_t>(x) * static_cast<std::size_t>(step))) *
          0x9E3779B97F4A7C15ull;
      // A multiply carries differences only towards the high bits; this brings them back down, so
      // that they reach the low bits before the next pixel.
      h ^= h >> 32;
    }
    hash_ = Mix(hash_ ^ h);
    return hash_;
  }

 private:
  std::uint64_t hash_;
};

// Puts numbers down low byte first, in the layout that Reader takes them up. U16 keeps just the
// low 16 bits, so sides, coordinates and surface numbers have to lie in 0 to 65535.
class Writer {
 public:
  void U8(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void U16(unsigned v) { U8(v & 0xFF), U8(v >> 8 & 0xFF); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v)), U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Area(const Rect& r) {
    U16(static_cast<unsigned>(r.left)), U16(static_cast<unsigned>(r.top));
    U16(static_cast<unsigned>(r.Width())), U16(static_cast<unsigned>(r.Height()));
  }
  std::vector<std::uint8_t> out;
};

// Takes the bytes in order. A read past the end returns zero or an empty span, moves nothing and
// clears ok_ for good, so a caller may do several reads and check Ok() once, before it relies on
// the values.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  std::size_t Left() const { return bytes_.size() - at_; }
  std::uint64_t Take(int count) {
    if (Left() < static_cast<std::size_t>(count)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
      v |= std::uint64_t{bytes_[at_ + static_cast<std::size_t>(i)]} << (8 * i);
    at_ += static_cast<std::size_t>(count);
    return v;
  }
  int U8() { return static_cast<int>(Take(1)); }
  int U16() { return static_cast<int>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() { return Take(8); }
  Rect Area() {
    // Declarators are evaluated from left to right, which keeps the reads in the order of
    // Writer::Area. The sums of two 16-bit numbers cannot overflow an int.
    const int left = U16(), top = U16(), width = U16(), height = U16();
    return {left, top, left + width, top + height};
  }
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    if (Left() < count) {
      ok_ = false;
      return {};
    }
    const std::span<const std::uint8_t> out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Left and top go unchecked against zero because the areas come from unsigned 16-bit reads.
bool Within(const Rect& r, int width, int height) {
  return !r.Empty() && r.right <= width && r.bottom <= height;
}

}  // namespace

PictureKey KeyOf(PictureView picture) {
  PictureKey key{picture.Width(), picture.Height(), {}};
  RowChain chain(picture.Width());
  for (int y = 0; y < picture.Height(); ++y)
    key.rows.push_back(chain.Add(picture.Row(y).data(), picture.Width(), 1));
  return key;
}

// The order of `pictures` matters: Read numbers them from kFirstPicture on, so picture i must be
// the surface kFirstPicture + i of the plan's steps. The plan's tile_spots and built are not
// stored.
std::vector<std::uint8_t> Write(const picture_plan::Plan& plan,
                                std::span<const PictureView> pictures) {
  Writer w;
  for (const std::uint8_t b : kMagic) w.U8(b);
  w.U8(plan.ground.r), w.U8(plan.ground.g), w.U8(plan.ground.b);
  w.U16(static_cast<unsigned>(pictures.size()));
  for (const PictureView& picture : pictures) {
    const PictureKey key = KeyOf(picture);
    w.U16(static_cast<unsigned>(key.width)), w.U16(static_cast<unsigned>(key.height));
    for (const std::uint64_t h : key.rows) w.U64(h);
  }
  w.U16(static_cast<unsigned>(plan.atlas_width)), w.U16(static_cast<unsigned>(plan.atlas_height));
  w.U32(static_cast<std::uint32_t>(plan.steps.size()));
  for (const Step& step : plan.steps) {
    w.U8(static_cast<unsigned>(step.kind));
    w.U16(static_cast<unsigned>(step.target));
    w.Area(step.area);
    // A copy adds its source and origin, 6 bytes, and a put its raw pixels; another kind ends
    // after the area.
    if (step.kind == Step::Kind::kCopy) {
      w.U16(static_cast<unsigned>(step.source));
      w.U16(static_cast<unsigned>(step.from.x)), w.U16(static_cast<unsigned>(step.from.y));
    } else if (step.kind == Step::Kind::kPut) {
      const std::span<const std::uint8_t> pixels = step.pixels.Bytes();
      w.out.insert(w.out.end(), pixels.begin(), pixels.end());
    }
  }
  // A member of a local is not moved implicitly on return, so without the move the whole buffer
  // would be copied.
  return std::move(w.out);
}

std::optional<KnownPlan> Read(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  // Input that ends early fails here too, as U8 then gives 0 and no byte of kMagic is 0.
  for (const std::uint8_t b : kMagic)
    if (r.U8() != b) return std::nullopt;
  KnownPlan known;
  picture_plan::Plan& plan = known.plan;
  plan.ground.r = static_cast<std::uint8_t>(r.U8());
  plan.ground.g = static_cast<std::uint8_t>(r.U8());
  plan.ground.b = static_cast<std::uint8_t>(r.U8());
  const int count = r.U16();
  for (int i = 0; i < count && r.Ok(); ++i) {
    PictureKey key{r.U16(), r.U16(), {}};
    // The height is held against the bytes left, 8 for each row's hash, before the resize, so a
    // false height cannot cause a large allocation. A truncated read gives 0 and is refused as
    // well.
    if (key.width == 0 || key.height == 0 || key.width > kMostSide || key.height > kMostSide ||
        r.Left() / 8 < static_cast<std::size_t>(key.height))
      return std::nullopt;
    key.rows.resize(static_cast<std::size_t>(key.height));
    for (std::uint64_t& h : key.rows) h = r.U64();
    known.pictures.push_back(std::move(key));
  }
  plan.atlas_width = r.U16();
  plan.atlas_height = r.U16();
  if (!r.Ok() || plan.atlas_width > kMostSide || plan.atlas_height > kMostSide) return std::nullopt;
  // Looks up the size of a step's surface, false if there is no such surface. The subtraction is
  // unsigned: a number below kFirstPicture wraps to a huge one and fails the comparison.
  const auto size_of = [&](std::size_t surface, int& width, int& height) {
    if (surface == picture_plan::kAtlas) {
      width = plan.atlas_width, height = plan.atlas_height;
    } else if (surface - picture_plan::kFirstPicture < known.pictures.size()) {
      const PictureKey& key = known.pictures[surface - picture_plan::kFirstPicture];
      width = key.width, height = key.height;
    } else {
      return false;
    }
    return true;
  };
  const std::uint32_t steps = r.U32();
  // Each step takes at least 11 bytes, so a count beyond what is left is not believed.
  if (!r.Ok() || steps > r.Left() / 11) return std::nullopt;
  plan.steps.reserve(steps);
  for (std::uint32_t i = 0; i < steps; ++i) {
    Step step;
    const int kind = r.U8();
    // Kinds are checked by range before the cast, which relies on kPut having the highest value.
    if (kind > static_cast<int>(Step::Kind::kPut)) return std::nullopt;
    step.kind = static_cast<Step::Kind>(kind);
    step.target = static_cast<std::size_t>(r.U16());
    step.area = r.Area();
    int width = 0, height = 0;
    // An atlas of zero size is let through above, but no step can use it, since an area must be
    // non-empty and inside its surface.
    if (!r.Ok() || !size_of(step.target, width, height) || !Within(step.area, width, height))
      return std::nullopt;
    if (step.kind == Step::Kind::kCopy) {
      step.source = static_cast<std::size_t>(r.U16());
      step.from = {r.U16(), r.U16()};
      const Rect from{step.from.x, step.from.y, step.from.x + step.area.Width(),
                      step.from.y + step.area.Height()};
      if (!r.Ok() || !size_of(step.source, width, height) || !Within(from, width, height))
        return std::nullopt;
    } else if (step.kind == Step::Kind::kPut) {
      // The area has passed Within, so its sides are at most 32767 and the product stays below
      // 2^32. An area of 10 by 2 takes 80 bytes.
      const std::size_t size = static_cast<std::size_t>(step.area.Width()) *
                               static_cast<std::size_t>(step.area.Height()) * 4;
      const std::span<const std::uint8_t> pixels = r.Bytes(size);
      if (!r.Ok()) return std::nullopt;
      step.pixels = Bitmap32(step.area.Width(), step.area.Height(), pixels);
    }
    plan.steps.push_back(std::move(step));
  }
  // Bytes left over after the last step make the whole input invalid.
  if (!r.Ok() || r.Left() != 0) return std::nullopt;
  plan.built.assign(known.pictures.size(), true);
  return known;
}

// The picture must consist of uniform blocks of scale by scale pixels. At scale 2, one of 64 by 32
// is sought as 32 by 16, among keys 32 wide with at least 16 rows.
std::optional<std::size_t> Find(const KnownPlan& known, PictureView picture, int scale) {
  if (scale < 1 || picture.Width() % scale != 0 || picture.Height() % scale != 0)
    return std::nullopt;
  const int width = picture.Width() / scale, rows = picture.Height() / scale;
  // Compares sizes first, so that a picture no key could match costs no pass over its pixels. Zero
  // rows must stop here, because the lookup at the end indexes rows - 1.
  bool candidate = false;
  for (const PictureKey& key : known.pictures)
    candidate |= key.width == width && key.height >= rows;
  if (!candidate || rows == 0) return std::nullopt;
  const std::size_t row_bytes = picture.RowBytes();
  const auto s = static_cast<std::size_t>(scale);
  RowChain chain(width);
  std::uint64_t hash = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.Row(y).data();
    // A row inside a block only has to equal the block's first row: at scale 3, row 5 is compared
    // with row 3. The check across the columns then need not be repeated for it.
    if (y % scale != 0) {
      if (std::memcmp(row, picture.Row(y - y % scale).data(), row_bytes) != 0) return std::nullopt;
      continue;
    }
    // Each pixel of a block is compared with the block's leftmost; at scale 1 the inner loop does
    // nothing.
    for (std::size_t x = 0; x < static_cast<std::size_t>(picture.Width()); x += s)
      for (std::size_t i = 1; i < s; ++i)
        if (std::memcmp(row + 4 * x, row + 4 * (x + i), 4) != 0) return std::nullopt;
    // Reads one pixel per block, giving the hash that KeyOf gives for the unscaled row.
    hash = chain.Add(row, width, scale);
  }
  // The hash at rows - 1 covers the rows from the top down to there, so a picture shorter than the
  // known one matches when it equals its upper part. The first matching key wins.
  for (std::size_t i = 0; i < known.pictures.size(); ++i) {
    const PictureKey& key = known.pictures[i];
    if (key.width == width && key.height >= rows &&
        key.rows[static_cast<std::size_t>(rows) - 1] == hash)
      return i;
  }
  return std::nullopt;
}

picture_plan::Plan Scaled(const picture_plan::Plan& plan, int scale) {
  if (scale == 1) return plan;
  const auto times = [&](const Rect& r) {
    return Rect{r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
  };
  picture_plan::Plan out;
  out.ground = plan.ground;
  out.atlas_width = plan.atlas_width * scale;
  out.atlas_height = plan.atlas_height * scale;
  for (const Point& at : plan.tile_spots) out.tile_spots.push_back({at.x * scale, at.y * scale});
  out.built = plan.built;
  out.steps.reserve(plan.steps.size());
  const auto s = static_cast<std::size_t>(scale);
  for (const Step& step : plan.steps) {
    // The initialisers follow the order of Step's members. Target and source are surface numbers,
    // so they are not multiplied.
    Step scaled{step.kind,
                step.target,
                times(step.area),
                step.source,
                {step.from.x * scale, step.from.y * scale},
                {}};
    // Repeats pixels without blending: at scale 2, column 5 comes from column 2. The result has
    // the uniform blocks that Find asks for.
    if (step.kind == Step::Kind::kPut) {
      const PictureView from = step.pixels.View();
      Bitmap32 pixels(from.Width() * scale, from.Height() * scale);
      for (int y = 0; y < pixels.Height(); ++y) {
        const std::uint8_t* source = from.Row(y / scale).data();
        std::uint8_t* row = pixels.MutableRow(y).data();
        for (std::size_t x = 0; x < static_cast<std::size_t>(pixels.Width()); ++x)
          std::memcpy(row + 4 * x, source + 4 * (x / s), 4);
      }
      scaled.pixels = std::move(pixels);
    }
    out.steps.push_back(std::move(scaled));
  }
  return out;
}

}  // namespace known_plan
