// Malformed PNG files must raise FormatError; anything else that goes wrong crashes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/errors.h"
#include "platform/formats/png.h"
#include "platform/formats/png_writer.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kMaxImageData = 1 << 20;  // what the mutator inflates at most

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Chunk {
  std::size_t offset;  // of its length field
  std::uint32_t length;
};

// The whole chunks after the signature, as far as they go.
std::vector<Chunk> Chunks(const std::uint8_t* data, std::size_t size) {
  std::vector<Chunk> chunks;
  std::size_t pos = kSignatureBytes;
  while (size >= 12 && pos <= size - 12) {
    const std::uint32_t length = Be32(data + pos);
    if (length > size - 12 - pos) break;
    chunks.push_back({pos, length});
    pos += 12 + std::size_t{length};
  }
  return chunks;
}

void FixCrcs(std::uint8_t* data, std::size_t size) {
  for (const Chunk& c : Chunks(data, size)) {
    const std::uint8_t* typed = data + c.offset + 4;
    const uLong crc = crc32(crc32(0, nullptr, 0), typed, 4 + c.length);
    PutBe32(data + c.offset + 8 + c.length, static_cast<std::uint32_t>(crc));
  }
}

bool IsIdat(const std::uint8_t* data, const Chunk& c) {
  return std::memcmp(data + c.offset + 4, "IDAT", 4) == 0;
}

bool Inflate(const Bytes& in, Bytes& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int status = Z_OK;
  while (status == Z_OK && out.size() < kMaxImageData) {
    const std::size_t at = out.size();
    out.resize(at + 16384);
    z.next_out = out.data() + at;
    z.avail_out = 16384;
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// Mutates the filtered scanlines inside the IDAT chunks and packs them again, so the image
// data get past zlib's checksum and reach the unfiltering; 0 when the file has none to mutate.
std::size_t MutateImageData(std::uint8_t* data, std::size_t size, std::size_t max_size) {
  const std::vector<Chunk> chunks = Chunks(data, size);
  Bytes packed;
  for (const Chunk& c : chunks)
    if (IsIdat(data, c))
      packed.insert(packed.end(), data + c.offset + 8, data + c.offset + 8 + c.length);
  Bytes raw;
  if (packed.empty() || !Inflate(packed, raw)) return 0;
  const std::size_t raw_size = raw.size();
  raw.resize(raw_size * 2 + 64);
  raw.resize(LLVMFuzzerMutate(raw.data(), raw_size, raw.size()));
  Bytes repacked(compressBound(raw.size()));
  uLongf repacked_size = repacked.size();
  if (compress2(repacked.data(), &repacked_size, raw.data(), raw.size(), 6) != Z_OK) return 0;
  repacked.resize(repacked_size);

  // Signature and chunks before the first IDAT, one IDAT, then the chunks after the last.
  Bytes out(data, data + kSignatureBytes);
  bool idat_written = false;
  for (const Chunk& c : chunks) {
    if (!IsIdat(data, c)) {
      out.insert(out.end(), data + c.offset, data + c.offset + 12 + c.length);
    } else if (!idat_written) {
      idat_written = true;
      const std::size_t at = out.size();
      out.resize(at + 8);
      PutBe32(out.data() + at, static_cast<std::uint32_t>(repacked.size()));
      std::memcpy(out.data() + at + 4, "IDAT", 4);
      out.insert(out.end(), repacked.begin(), repacked.end());
      out.resize(out.size() + 4);  // the CRC, filled in below
    }
  }
  if (out.size() > max_size) return 0;
  FixCrcs(out.data(), out.size());
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace

// Most mutations of a PNG file only break a CRC. So a quarter of them are left as they are (to
// try the checks), the rest get their CRCs fixed, and half of all mutate the image data itself.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  switch (random() % 4) {
    case 0:
      return LLVMFuzzerMutate(data, size, max_size);
    case 1:
      break;
    default:
      if (const std::size_t n = MutateImageData(data, size, max_size)) return n;
      break;
  }
  size = LLVMFuzzerMutate(data, size, max_size);
  FixCrcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PngLimits limits;
  Bitmap32 image;
  try {
    image = DecodePng({data, size}, limits);
  } catch (const FormatError&) {
    return 0;
  }
  if (image.Width() <= 0 || image.Height() <= 0 ||
      static_cast<std::uint32_t>(image.Width()) > limits.max_width ||
      static_cast<std::uint32_t>(image.Height()) > limits.max_height ||
      image.Bytes().size() != image.RowBytes() * static_cast<std::size_t>(image.Height()))
    std::abort();
  // A decoded picture survives the writer and the reader unchanged (tried on small ones only:
  // the writer tries every filter on every row, which would slow the fuzzing down).
  if (image.Bytes().size() <= 64 * 1024 &&
      !(DecodePng(EncodePng(image, /*with_alpha=*/true), limits) == image))
    std::abort();
  return 0;
}
