/*
 * Decodes 8-bit RGB and RGBA PNG files into BGRA bitmaps. DecodePng first walks all the chunks,
 * checking their order and checksums, taking the sizes from ReadHeader and only noting where the
 * image data lies. Once the file has proved complete, ImageInflater unpacks those pieces as one
 * stream, Unfilter restores the samples in that buffer, and a last loop reorders them into the
 * bitmap. Faults in the file are reported through the one ByteReader that the helpers share.
 */
#include "platform/formats/png.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the format's own ceiling

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // 3 for RGB, 4 for RGBA
};

// Bytes that cannot be printed become hex, so 0x0A gives \x0A. Such a name is longer than four
// characters and cannot match a known chunk type.
std::string TypeName(std::span<const std::uint8_t> type) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (std::uint8_t c : type) {
    if (c >= 0x20 && c < 0x7F) {
      name += static_cast<char>(c);
    } else {
      name += "\\x";
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name;
}

bool IsLetter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Fails instead of wrapping, so the buffer sizes worked out from the header can be relied on.
std::size_t CheckedMul(const ByteReader& in, std::size_t a, std::size_t b) {
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
    in.Fail("image of " + std::to_string(a) + " x " + std::to_string(b) +
            " bytes is too large for memory");
  return a * b;
}

Header ReadHeader(const ByteReader& in, std::span<const std::uint8_t> data,
                  const PngLimits& limits) {
  if (data.size() != 13) in.Fail("IHDR chunk is " + std::to_string(data.size()) + " bytes, not 13");
  // A second reader walks the fields, while faults in their values are reported through the file's
  // reader.
  ByteReader f(data, "PNG IHDR");
  Header h;
  h.width = f.U32BE("width");
  h.height = f.U32BE("height");
  const std::uint8_t depth = f.U8("bit depth");
  const std::uint8_t colour = f.U8("colour type");
  const std::uint8_t compression = f.U8("compression method");
  const std::uint8_t filter = f.U8("filter method");
  const std::uint8_t interlace = f.U8("interlace method");

  if (h.width == 0 || h.height == 0)
    in.Fail("image size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
            " is empty");
  // DecodePng later casts both sizes to int, which this keeps in range whatever the limits are.
  if (h.width > kMaxChunkLength || h.height > kMaxChunkLength)
    in.Fail("image size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
            " exceeds 2^31 - 1");
  if (h.width > limits.max_width || h.height > limits.max_height)
    in.Fail("image size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
            " exceeds the limit of " + std::to_string(limits.max_width) + " x " +
            std::to_string(limits.max_height));
  switch (colour) {
    case 2:
      h.channels = 3;
      break;
    case 6:
      h.channels = 4;
      break;
    case 0:
      // The refused types have no break: they count on Fail to throw.
      in.Fail("greyscale images (colour type 0) are not supported");
    case 3:
      in.Fail("palette images (colour type 3) are not supported");
    case 4:
      in.Fail("greyscale images with alpha (colour type 4) are not supported");
    default:
      in.Fail("invalid colour type " + std::to_string(colour));
  }
  if (depth != 8)
    in.Fail("bit depth " + std::to_string(depth) + " is not supported (only 8 bits per sample)");
  if (compression != 0) in.Fail("unknown compression method " + std::to_string(compression));
  if (filter != 0) in.Fail("unknown filter method " + std::to_string(filter));
  if (interlace == 1) in.Fail("Adam7 interlaced images are not supported");
  if (interlace != 0) in.Fail("unknown interlace method " + std::to_string(interlace));
  return h;
}

// zlib's memory comes from operator new, so that running out of it is std::bad_alloc here as
// everywhere else, and a failing allocator reaches zlib too.
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return Z_NULL;
  // An exception must not pass through zlib's C code. A null result comes back as Z_MEM_ERROR,
  // which the class below turns into std::bad_alloc.
  return ::operator new (std::size_t{items} * size, std::nothrow);
}
void ZlibFree(voidpf, voidpf p) {
  ::operator delete(p);
}

// Inflates the IDAT stream towards exactly the size the header implies; any byte beyond it,
// and any stream that does not end, is an error. The buffer grows with what really inflates,
// so a header that promises a large picture costs memory only once the data delivers it.
class ImageInflater {
 public:
  // Keeps a reference to the reader, which must outlive this object. The allocators have to be set
  // before inflateInit, which already uses them.
  ImageInflater(const ByteReader& in, std::size_t size) : in_(in), expected_(size) {
    zs_.zalloc = ZlibAlloc;
    zs_.zfree = ZlibFree;
    const int rc = inflateInit(&zs_);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) in_.Fail("cannot start inflating the image data");
  }
  ~ImageInflater() { inflateEnd(&zs_); }
  ImageInflater(const ImageInflater&) = delete;
  ImageInflater& operator=(const ImageInflater&) = delete;

  // Call this for each IDAT part in file order, then Finish once. The stream may break anywhere
  // between parts, as zlib keeps its state from call to call.
  void Feed(std::span<const std::uint8_t> data) {
    if (ended_) {
      // An empty part after the end of the stream does no harm and is accepted.
      if (!data.empty()) in_.Fail("IDAT data after the end of the compressed image stream");
      return;
    }
    zs_.next_in = const_cast<Bytef*>(data.data());  // zlib's API is not const-correct
    zs_.avail_in = static_cast<uInt>(data.size());  // a chunk holds at most 2^31 - 1 bytes
    Run();
    if (ended_ && zs_.avail_in > 0)
      in_.Fail("IDAT data after the end of the compressed image stream");
  }

  std::vector<std::uint8_t> Finish() {
    zs_.next_in = nullptr;
    zs_.avail_in = 0;
    if (!ended_) Run();  // drains output inflate may still hold
    if (!ended_)
      in_.Fail("compressed image data does not end (" + std::to_string(produced_) + " of " +
               std::to_string(expected_) + " bytes inflated)");
    if (produced_ < expected_)
      in_.Fail("too little image data: " + std::to_string(produced_) + " of " +
               std::to_string(expected_) + " bytes");
    // By now the buffer holds exactly expected_ bytes. It is moved out, so the object is of no
    // further use.
    return std::move(out_);
  }

 private:
  void Run() {
    for (;;) {
      // Once the picture is full, inflate must still read the end of the stream and its checksum.
      // It gets this one spare byte as room; if the byte is written, there is too much data.
      std::uint8_t spill = 0;
      const bool full = produced_ == expected_;
      // Doubles from 64 KiB up to the expected size: for 200000 bytes it goes 65536, 131072,
      // 200000. Resizing may move the buffer, so next_out is set anew on each pass.
      if (!full && produced_ == out_.size())
        out_.resize(std::min(expected_, std::max(out_.size() * 2, kFirstBlock)));
      if (full) {
        zs_.next_out = &spill;
        zs_.avail_out = 1;
      } else {
        zs_.next_out = out_.data() + produced_;
        zs_.avail_out = static_cast<uInt>(
            std::min<std::size_t>(out_.size() - produced_, std::numeric_limits<uInt>::max()));
      }
      const uInt space = zs_.avail_out;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      // Tested before the result code, because the surplus byte can arrive with Z_OK or
      // Z_STREAM_END.
      if (full && zs_.avail_out == 0)
        in_.Fail("too much image data: more than the " + std::to_string(expected_) +
                 " bytes the header implies");
      if (!full) produced_ += space - zs_.avail_out;
      switch (rc) {
        case Z_OK:
          break;
        case Z_STREAM_END:
          ended_ = true;
          return;
        case Z_BUF_ERROR:
          // Not an error in itself: if the input is finished too, Finish reports the stream as
          // unended.
          return;  // no progress possible until more input comes
        case Z_NEED_DICT:
          in_.Fail("compressed image data asks for a preset dictionary");
        case Z_MEM_ERROR:
          throw std::bad_alloc();
        default:
          in_.Fail(std::string("corrupt compressed image data (") +
                   (zs_.msg != nullptr ? zs_.msg : "zlib error " + std::to_string(rc)) + ")");
      }
      // A full output buffer means inflate may hold more, so the loop then goes round again even
      // without input.
      if (zs_.avail_in == 0 && zs_.avail_out > 0) return;  // all taken, nothing held back
    }
  }

  static constexpr std::size_t kFirstBlock = 64 << 10;

  const ByteReader& in_;
  const std::size_t expected_;
  z_stream zs_{};
  std::vector<std::uint8_t> out_;
  // Bytes really inflated; out_ may be longer, but never longer than expected_.
  std::size_t produced_ = 0;
  bool ended_ = false;
};

// Picks whichever of left (a), up (b) and up-left (c) lies nearest to a + b - c, ties going to a,
// then b. For 10, 20 and 15 the estimate is 15, so c wins. The sum can leave 0..255, hence int.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Undoes the per-row filters in place: afterwards each row (after its filter byte) holds the
// stored samples.
void Unfilter(const ByteReader& in, std::span<std::uint8_t> raw, std::size_t rows,
              std::size_t row_bytes, std::size_t bpp) {
  const std::size_t stride = row_bytes + 1;
  // Rows go top to bottom and bytes left to right, because the filters refer to neighbours already
  // restored. Neighbours outside the picture count as 0.
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* row = raw.data() + y * stride + 1;
    const std::uint8_t* prev = y > 0 ? raw.data() + (y - 1) * stride + 1 : nullptr;
    const std::uint8_t filter = row[-1];
    auto up = [&](std::size_t i) -> int { return prev != nullptr ? prev[i] : 0; };
    auto left = [&](std::size_t i) -> int { return i >= bpp ? row[i - bpp] : 0; };
    auto up_left = [&](std::size_t i) -> int {
      return prev != nullptr && i >= bpp ? prev[i - bpp] : 0;
    };
    switch (filter) {
      case 0:
        break;
      case 1:
        // The first pixel has no left neighbour and stays as it is.
        for (std::size_t i = bpp; i < row_bytes; ++i)
          row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        break;
      case 2:
        for (std::size_t i = 0; i < row_bytes; ++i)
          row[i] = static_cast<std::uint8_t>(row[i] + up(i));
        break;
      case 3:
        // The sum is taken in int: 200 and 100 average to 150, where a byte would have wrapped.
        // Only the final addition wraps, as the filter intends.
        for (std::size_t i = 0; i < row_bytes; ++i)
          row[i] = static_cast<std::uint8_t>(row[i] + (left(i) + up(i)) / 2);
        break;
      case 4:
        for (std::size_t i = 0; i < row_bytes; ++i)
          row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left(i), up(i), up_left(i)));
        break;
      default:
        in.Fail("unknown filter type " + std::to_string(filter) + " in row " + std::to_string(y));
    }
  }
}

}  // namespace

Bitmap32 DecodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits) {
  ByteReader in(bytes, "PNG");
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    in.Fail("bad signature: not a PNG file");
  in.Take(kPngSignature.size(), "signature");

  Header header;
  std::size_t row_bytes = 0, raw_size = 0;
  // Where the image stream lies in `bytes`; inflated only once the whole file has been checked.
  std::vector<std::span<const std::uint8_t>> idat;
  bool have_header = false, idat_seen = false, idat_done = false, ended = false;
  while (!ended) {
    if (in.AtEnd()) in.Fail("missing IEND chunk");
    const std::size_t start = in.Position();
    const std::uint32_t length = in.U32BE("chunk length");
    const auto type = in.Take(4, "chunk type");
    const std::string name = TypeName(type);
    if (length > kMaxChunkLength)
      in.Fail("chunk " + name + " at byte " + std::to_string(start) + " claims " +
              std::to_string(length) + " bytes, over 2^31 - 1");
    const auto data = in.Take(length, name + " chunk data");
    const std::uint32_t stored_crc = in.U32BE(name + " chunk CRC");
    if (!std::all_of(type.begin(), type.end(), IsLetter))
      in.Fail("invalid chunk type '" + name + "' at byte " + std::to_string(start));

    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, type.data(), 4);
    // The checksum covers type and data but not the length. Empty data is skipped because crc32
    // given a null pointer returns its start value and would lose the type's part.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    if (crc != stored_crc)
      in.Fail("bad CRC in " + name + " chunk at byte " + std::to_string(start));

    if (!have_header && name != "IHDR") in.Fail("first chunk is " + name + ", not IHDR");
    // Set before the chunk is handled, so that IDAT, tEXt, IDAT fails at the third chunk.
    if (idat_seen && name != "IDAT") idat_done = true;

    if (name == "IHDR") {
      if (have_header) in.Fail("more than one IHDR chunk");
      header = ReadHeader(in, data, limits);
      have_header = true;
      row_bytes = CheckedMul(in, header.width, static_cast<std::size_t>(header.channels));
      // Each row has a filter byte in front, and this keeps row_bytes + 1 from wrapping to 0.
      if (row_bytes == std::numeric_limits<std::size_t>::max())
        in.Fail("image rows of " + std::to_string(row_bytes) + " bytes are too large for memory");
      // A 10 x 2 RGB picture inflates to 2 * (30 + 1) = 62 bytes.
      raw_size = CheckedMul(in, header.height, row_bytes + 1);
      // Only the check matters here: the bitmap uses 4 bytes a pixel, so for RGB it can be larger
      // than the inflated data.
      CheckedMul(in, CheckedMul(in, header.width, header.height), Bitmap32::kBytesPerPixel);
    } else if (name == "IDAT") {
      if (idat_done) in.Fail("IDAT chunks are not consecutive");
      idat_seen = true;
      idat.push_back(data);
    } else if (name == "IEND") {
      if (length != 0) in.Fail("IEND chunk is " + std::to_string(length) + " bytes, not 0");
      ended = true;
    } else if (name == "PLTE") {
      // A suggested palette is allowed for truecolour pictures and means nothing here.
      if (idat_seen) in.Fail("PLTE chunk after the image data");
    } else if ((type[0] & 0x20) == 0) {
      // A capital first letter, with bit 0x20 clear, marks a chunk that a decoder must understand;
      // gAMA starts with a small one and is passed over.
      in.Fail("unknown critical chunk " + name);
    }
    // Ancillary chunks (gamma, colour profile, text, ...) are skipped: pixels stay as stored.
  }
  if (!in.AtEnd()) in.Fail(std::to_string(in.Remaining()) + " bytes of data after the IEND chunk");
  if (!idat_seen) in.Fail("missing IDAT chunk");

  ImageInflater inflater(in, raw_size);
  for (const auto part : idat) inflater.Feed(part);
  std::vector<std::uint8_t> raw = inflater.Finish();
  const std::size_t bpp = static_cast<std::size_t>(header.channels);
  Unfilter(in, raw, header.height, row_bytes, bpp);

  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  Bitmap32 image(width, height);
  for (int y = 0; y < height; ++y) {
    // The + 1 steps over the row's filter byte.
    const std::uint8_t* src = raw.data() + static_cast<std::size_t>(y) * (row_bytes + 1) + 1;
    std::span<std::uint8_t> dst = image.MutableRow(y);
    for (std::size_t x = 0; x < header.width; ++x, src += bpp) {
      // PNG stores red first and the bitmap blue first, so the two change places. RGB pixels
      // become opaque.
      dst[x * 4 + 0] = src[2];
      dst[x * 4 + 1] = src[1];
      dst[x * 4 + 2] = src[0];
      dst[x * 4 + 3] = bpp == 4 ? src[3] : 255;
    }
  }
  return image;
}
