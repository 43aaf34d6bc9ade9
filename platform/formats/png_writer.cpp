// The PNG writer, used by the resource generator; the program itself only reads.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/errors.h"
#include "platform/formats/bytes.h"
#include "platform/formats/png_writer.h"

namespace {

// The PNG format caps a chunk's length at 2^31 - 1, although its length field has 32 bits.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Compares ASCII ranges directly, so neither the locale nor a negative char can affect the result,
// as they could with isalpha.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Lays a chunk out as length, type, data and CRC. The length counts the data alone, while the CRC
// covers type and data, so an empty chunk still takes 12 bytes.
void PutChunk(std::vector<std::uint8_t>& out, const std::array<char, 4>& type,
              std::span<const std::uint8_t> data) {
  if (data.size() > kMaxChunkLength)
    throw std::length_error("PNG chunk of " + std::to_string(data.size()) + " bytes is too long");
  PutU32BE(out, static_cast<std::uint32_t>(data.size()));
  // Kept as an offset, not a pointer, because the appends below may reallocate `out`.
  const std::size_t type_at = out.size();
  PutText(out, std::string_view(type.data(), type.size()));
  PutBytes(out, data);
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  PutU32BE(out, static_cast<std::uint32_t>(crc));
}

// Returns a zlib stream, the form both IDAT and iCCP carry. The buffer starts at zlib's worst case
// for this input length; compress2 then overwrites `size` with the length really used, and the
// final resize trims to it.
std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  const int rc = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK)
    throw PlatformError("PNG: deflate failed (zlib error " + std::to_string(rc) + ")");
  out.resize(size);
  return out;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. With a=10,
// b=20, c=15 the estimate is 15, the distances are 5, 5 and 0, and c wins. Ties must resolve in
// the order a, b, c, since a decoder repeats the same choice to undo the filter.
int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters one row with `filter` into `out` (without the filter byte).
void FilterRow(int filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> prev,
               std::size_t bpp, std::span<std::uint8_t> out) {
  // Predictions come from unfiltered samples, so `out` must not share storage with `row` or
  // `prev`. Neighbours beyond the left edge or above the first row count as 0.
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Going back `bpp` bytes reaches the same channel of the pixel to the left, not merely the
    // previous byte.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev.empty() ? 0 : prev[i];
    const int c = i >= bpp && !prev.empty() ? prev[i - bpp] : 0;
    int predicted = 0;
    switch (filter) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        // The sum is an int, so it does not wrap at 256: 200 and 101 give 150.
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = PaethPredictor(a, b, c);
        break;
      default:
        break;
    }
    // The difference wraps modulo 256: 5 predicted as 10 is stored as 251, and a decoder's
    // addition wraps back to 5.
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
}

// The usual heuristic: per row, the filter whose output, read as signed bytes, has the
// smallest sum of magnitudes; ties go to the lower filter number, so the choice is fixed.
std::vector<std::uint8_t> FilterImage(std::span<const std::uint8_t> samples, std::size_t rows,
                                      std::size_t row_bytes, std::size_t bpp) {
  std::vector<std::uint8_t> out;
  // Each row takes one extra byte for its filter number.
  out.reserve(rows * (row_bytes + 1));
  std::vector<std::uint8_t> trial(row_bytes), best(row_bytes);
  for (std::size_t y = 0; y < rows; ++y) {
    const auto row = samples.subspan(y * row_bytes, row_bytes);
    const auto prev =
        y > 0 ? samples.subspan((y - 1) * row_bytes, row_bytes) : std::span<const std::uint8_t>{};
    int best_filter = 0;
    // Starting at the maximum lets filter 0 always be taken first, so `best` holds this row's data
    // even if no other filter improves on it.
    std::uint64_t best_cost = UINT64_MAX;
    for (int filter = 0; filter < 5; ++filter) {
      FilterRow(filter, row, prev, bpp, trial);
      std::uint64_t cost = 0;
      // Bytes from 128 up stand for negative differences: 251 means -5 and costs 5.
      for (std::uint8_t v : trial) cost += v < 128 ? v : 256 - v;
      if (cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        // Swapping avoids a copy; `trial` keeps the row size, and its old content is overwritten
        // by the next filter.
        best.swap(trial);
      }
    }
    out.push_back(static_cast<std::uint8_t>(best_filter));
    PutBytes(out, best);
  }
  return out;
}

std::vector<std::uint8_t> BigEndian(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) PutU32BE(out, v);
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Bitmap32& image, bool with_alpha,
                                    std::span<const PngChunk> ancillary) {
  if (image.Empty()) throw std::invalid_argument("PNG: cannot write an empty picture");
  for (const PngChunk& chunk : ancillary) {
    // Bit 0x20 marks a lower-case ASCII letter, and a lower-case first letter marks a chunk as
    // ancillary: "gAMA" passes, "IDAT" is refused.
    if (!std::all_of(chunk.type.begin(), chunk.type.end(), IsLetter) || (chunk.type[0] & 0x20) == 0)
      throw std::invalid_argument("PNG: '" + std::string(chunk.type.data(), 4) +
                                  "' is not an ancillary chunk type");
  }

  const std::size_t bpp = with_alpha ? 4 : 3;
  const std::size_t width = static_cast<std::size_t>(image.Width());
  const std::size_t height = static_cast<std::size_t>(image.Height());
  const std::size_t row_bytes = width * bpp;  // no larger than the bitmap already in memory
  std::vector<std::uint8_t> samples;
  samples.reserve(row_bytes * height);
  for (int y = 0; y < image.Height(); ++y) {
    const auto row = image.Row(y);
    for (std::size_t x = 0; x < width; ++x) {
      // Bitmap rows hold blue, green, red, alpha, while PNG wants red first, hence offsets 2, 1,
      // 0.
      samples.push_back(row[x * 4 + 2]);
      samples.push_back(row[x * 4 + 1]);
      samples.push_back(row[x * 4 + 0]);
      if (with_alpha) samples.push_back(row[x * 4 + 3]);
    }
  }

  std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  std::vector<std::uint8_t> ihdr =
      BigEndian({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
  PutU8(ihdr, 8);                   // bit depth
  PutU8(ihdr, with_alpha ? 6 : 2);  // colour type
  PutU8(ihdr, 0);                   // compression: deflate
  PutU8(ihdr, 0);                   // filter method: adaptive
  PutU8(ihdr, 0);                   // no interlacing
  PutChunk(out, {'I', 'H', 'D', 'R'}, ihdr);
  for (const PngChunk& chunk : ancillary) PutChunk(out, chunk.type, chunk.data);
  // The whole picture goes into a single IDAT, so its compressed size must fit PutChunk's limit.
  PutChunk(out, {'I', 'D', 'A', 'T'}, Compress(FilterImage(samples, height, row_bytes, bpp)));
  PutChunk(out, {'I', 'E', 'N', 'D'}, {});
  return out;
}

std::vector<PngChunk> SrgbLikeChunks() {
  // PNG stores density per metre: 72 / 0.0254 is about 2835.
  std::vector<std::uint8_t> phys = BigEndian({2835, 2835});  // 72 dots per inch
  PutU8(phys, 1);                                            // unit: metre

  std::vector<std::uint8_t> iccp;
  PutText(iccp, "sRGB-like");
  PutU8(iccp, 0);  // end of the profile name
  PutU8(iccp, 0);  // compression: deflate
  PutBytes(iccp, Compress(SrgbLikeIccProfile()));

  // Gamma 1/2.2 and the sRGB white point and primaries, all times 100000.
  return {
      {{'p', 'H', 'Y', 's'}, std::move(phys)},
      {{'i', 'C', 'C', 'P'}, std::move(iccp)},
      {{'g', 'A', 'M', 'A'}, BigEndian({45455})},
      {{'c', 'H', 'R', 'M'}, BigEndian({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000})},
  };
}
