/*
 * Checks the PNG reader and writer, the reader mostly on files put together here chunk by chunk,
 * so that a mistake shared by reader and writer cannot hide. A picture is turned into samples,
 * filtered, deflated, wrapped in chunks with their CRCs and joined behind the signature, and each
 * stage can be spoilt on its own to make a malformed file. The global allocation operators are
 * replaced for the whole program and obey two variables, which a scope object sets around a decode
 * and puts back afterwards.
 */
#include "platform/formats/png.h"
#include "platform/formats/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

// Allocations the tests refuse: any larger than a ceiling, and any that asks for no exception
// (zlib's, through the reader). Replacing the global operators reaches the library's code too.
namespace {
// SIZE_MAX stands for no ceiling. Both variables are initialised at compile time, so allocations
// made before main already see valid values.
std::size_t g_alloc_ceiling = SIZE_MAX;
bool g_refuse_nothrow = false;
}  // namespace

// A request for 0 bytes asks malloc for 1, as malloc(0) may return null while operator new must
// not. The array forms need no replacement: by default they call these.
void* operator new(std::size_t n) {
  if (n > g_alloc_ceiling) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Reports refusal by returning null, as callers of the nothrow form expect; it must not throw.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_refuse_nothrow || n > g_alloc_ceiling) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}
// Not inlined: GCC would then pair the free with an operator new and warn of a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  // Both operators new take their memory from malloc, so free is its match, and it accepts null as
  // delete must.
  std::free(p);
}
// The sized form has to be replaced along with the plain one; malloc keeps its own sizes, so the
// argument is not needed.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// Switches a refusal on for its scope.
class RefuseAllocations {
 public:
  // The ceiling itself is still granted: only larger requests are refused. Pass SIZE_MAX to refuse
  // by the nothrow flag alone.
  RefuseAllocations(std::size_t ceiling, bool nothrow) {
    g_alloc_ceiling = ceiling;
    g_refuse_nothrow = nothrow;
  }
  // Goes back to refusing nothing, not to the values found before, so these scopes are not to be
  // nested. It also runs when the decode throws, before the handler is entered, which leaves the
  // handler free to allocate.
  ~RefuseAllocations() {
    g_alloc_ceiling = SIZE_MAX;
    g_refuse_nothrow = false;
  }
  // A copy would lift the refusal when it was destroyed, while the first object was still in
  // scope.
  RefuseAllocations(const RefuseAllocations&) = delete;
  RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

using Bytes = std::vector<std::uint8_t>;

// Works out a correct length and CRC for whatever type and data it is given, so a malformed chunk
// built with it fails for its content and not for its checksum.
Bytes Chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  PutU32BE(out, static_cast<std::uint32_t>(data.size()));
  PutText(out, type);
  PutBytes(out, data);
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers type and data but not the length, hence the 4 bytes skipped: for a 13-byte
  // IHDR, out holds 21 bytes here and 17 are summed.
  crc = crc32(crc, out.data() + 4, static_cast<uInt>(out.size() - 4));
  PutU32BE(out, static_cast<std::uint32_t>(crc));
  return out;
}

// The defaults describe 8-bit RGBA without interlacing; colour 2 is RGB. Values are written
// unchecked so that tests can ask for invalid ones.
Bytes Ihdr(std::uint32_t w, std::uint32_t h, int colour = 6, int depth = 8, int interlace = 0) {
  Bytes d;
  PutU32BE(d, w);
  PutU32BE(d, h);
  // In file order: depth, colour type, compression method, filter method, interlace method. With
  // the two sizes they make up 13 bytes.
  for (int v : {depth, colour, 0, 0, interlace}) PutU8(d, static_cast<std::uint32_t>(v));
  return Chunk("IHDR", d);
}

Bytes Deflate(const Bytes& raw) {
  // An upper bound to begin with; compress2 replaces it by the length really written, to which the
  // buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// Adds nothing but the signature, so missing, repeated or misplaced chunks can be written as they
// are.
Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out(kPngSignature.begin(), kPngSignature.end());
  for (const Bytes& c : chunks) PutBytes(out, c);
  return out;
}

Bytes Iend() {
  return Chunk("IEND", {});
}

// Pixels that differ in every channel from their neighbours, so that each filter has work.
Bitmap32 Picture(int w, int h) {
  Bitmap32 image(w, h);
  // The seed is fixed, so equal sizes give equal pictures and a test may call this again for the
  // expected result. The arithmetic is unsigned, where overflow wraps.
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const auto r = static_cast<std::uint8_t>(seed >> 8),
                 g = static_cast<std::uint8_t>(seed >> 16);
      // Alpha varies too, so a picture has to go through Opaque before it is compared with one
      // decoded from RGB.
      image.SetPixel(x, y, {r, g, static_cast<std::uint8_t>(x * 37 + y * 11)},
                     static_cast<std::uint8_t>(seed >> 24));
    }
  return image;
}

// Samples in file order (RGB or RGBA), rows without filter bytes.
Bytes Samples(const Bitmap32& image, int channels) {
  Bytes out;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      const Rgb c = image.GetRgb(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
      if (channels == 4) out.push_back(image.GetAlpha(x, y));
    }
  return out;
}

// Filters every row with the one given filter type, as the format defines it.
Bytes FilterAll(const Bytes& samples, int w, int h, int channels, int filter) {
  const int stride = w * channels;
  auto at = [&](int x, int y) -> int {
    // Here x counts bytes, not pixels. What lies left of the row or above the image counts as 0,
    // as the format has it.
    return x < 0 || y < 0 ? 0 : samples[static_cast<std::size_t>(y * stride + x)];
  };
  Bytes out;
  for (int y = 0; y < h; ++y) {
    out.push_back(static_cast<std::uint8_t>(filter));
    for (int x = 0; x < stride; ++x) {
      // The neighbours are the same channel one pixel to the left, above, and above left. They are
      // read from the unfiltered samples, which are what a decoder has rebuilt by then.
      const int a = at(x - channels, y), b = at(x, y - 1), c = at(x - channels, y - 1);
      const int p = a + b - c;
      // Takes the neighbour closest to p, with ties going to a, then b. With a = 10, b = 20 and c
      // = 15, p is 15, the distances are 5, 5 and 0, and c is chosen.
      const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c)
                            ? a
                            : (std::abs(p - b) <= std::abs(p - c) ? b : c);
      const int predicted[] = {0, a, b, (a + b) / 2, paeth};
      // The filter type is the index, so it must be 0 to 4. The difference is kept modulo 256: 5 -
      // 10 is stored as 251, and adding 10 again gives 5.
      out.push_back(static_cast<std::uint8_t>(at(x, y) - predicted[filter]));
    }
  }
  return out;
}

// Works on its own copy, so the caller keeps the picture with its alpha.
Bitmap32 Opaque(Bitmap32 image) {
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, image.GetRgb(x, y), 255);
  return image;
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  // Starts behind the 8-byte signature and goes on while a length and a type still fit.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 |
                                                            png[at + 2] << 8 | png[at + 3]);
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // Length, type and CRC take 4 bytes each besides the data: from IHDR at 8, the next chunk is
    // at 8 + 12 + 13 = 33.
    at += 12 + length;
  }
  return types;
}

TEST(PngTest, RoundTripKeepsPixelsAndIsRepeatable) {
  const Bitmap32 picture = Picture(23, 17);
  const Bytes rgba = EncodePng(picture, true);
  EXPECT_EQ(DecodePng(rgba), picture);
  EXPECT_EQ(EncodePng(picture, true), rgba);

  const Bytes rgb = EncodePng(picture, false);
  // The signature is 8 bytes, the chunk's length and type 8, then width, height and depth 9, which
  // puts the colour type at 25; 2 is RGB.
  EXPECT_EQ(rgb[25], 2) << "colour type";
  EXPECT_EQ(DecodePng(rgb), Opaque(picture)) << "the RGB writer drops alpha";
}

TEST(PngTest, ColonStylePictureHasItsChunksInOrderAndDecodesAsStored) {
  // Made opaque first because the file is written as RGB and decodes with alpha 255.
  const Bitmap32 colon = Opaque(Picture(71, 150));
  const Bytes png = EncodePng(colon, false, SrgbLikeChunks());
  EXPECT_EQ(ChunkTypes(png),
            (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "gAMA", "cHRM", "IDAT", "IEND"}));
  EXPECT_EQ(DecodePng(png), colon);
}

TEST(PngTest, SrgbLikeChunksCarryTheirValues) {
  const std::vector<PngChunk> chunks = SrgbLikeChunks();
  ASSERT_EQ(chunks.size(), 4u);
  // Values as 32-bit big-endian numbers, followed by the tail as single bytes.
  auto be = [](std::initializer_list<std::uint32_t> values, std::initializer_list<int> tail = {}) {
    Bytes out;
    for (std::uint32_t v : values) PutU32BE(out, v);
    for (int v : tail) PutU8(out, static_cast<std::uint32_t>(v));
    return out;
  };
  EXPECT_EQ(std::string(chunks[0].type.data(), 4), "pHYs");
  // Pixels per metre on both axes, about 72 to the inch, and unit 1 for the metre.
  EXPECT_EQ(chunks[0].data, be({2835, 2835}, {1}));
  EXPECT_EQ(std::string(chunks[2].type.data(), 4), "gAMA");
  // The exponent 1 / 2.2 times 100000.
  EXPECT_EQ(chunks[2].data, be({45455}));
  EXPECT_EQ(std::string(chunks[3].type.data(), 4), "cHRM");
  // The x and y of white, red, green and blue, times 100000: white is 0.3127, 0.3290.
  EXPECT_EQ(chunks[3].data, be({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));

  const PngChunk& iccp = chunks[1];
  EXPECT_EQ(std::string(iccp.type.data(), 4), "iCCP");
  const std::string_view name = "sRGB-like";
  ASSERT_GT(iccp.data.size(), name.size() + 2);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(iccp.data.data()), name.size() + 2),
            std::string("sRGB-like\0\0", name.size() + 2))
      << "name, terminator, compression method 0";
  const Bytes profile = SrgbLikeIccProfile();
  // One byte more than expected, so a profile that is a byte too long still inflates and shows up
  // as unequal.
  Bytes inflated(profile.size() + 1);
  uLongf size = static_cast<uLongf>(inflated.size());
  const std::size_t skip = name.size() + 2;
  ASSERT_EQ(uncompress(inflated.data(), &size, iccp.data.data() + skip,
                       static_cast<uLong>(iccp.data.size() - skip)),
            Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, profile);
}

// The structure an ICC reader relies on: header fields, a tag table whose elements lie inside
// the profile on 4-byte boundaries, and tag types that match their tags.
TEST(PngTest, IccProfileIsAConsistentVersion2RgbDisplayProfile) {
  const Bytes p = SrgbLikeIccProfile();
  auto u32 = [&](std::size_t at) {
    ByteReader r(std::span<const std::uint8_t>(p).subspan(at), "profile");
    return r.U32BE("field");
  };
  auto sig = [&](std::size_t at) { return std::string(p.begin() + at, p.begin() + at + 4); };
  // Signed fixed point with 16 fraction bits: 0x00010000 reads as 1.0.
  auto s15 = [&](std::size_t at) { return static_cast<std::int32_t>(u32(at)) / 65536.0; };
  // A 128-byte header and the 4-byte tag count; without them the reads below would run past the
  // end.
  ASSERT_GE(p.size(), 132u);
  EXPECT_EQ(u32(0), p.size());
  EXPECT_EQ(p[8], 2) << "major version";
  EXPECT_EQ(sig(12), "mntr");
  EXPECT_EQ(sig(16), "RGB ");
  EXPECT_EQ(sig(20), "XYZ ");
  EXPECT_EQ(sig(36), "acsp");

  const std::uint32_t count = u32(128);
  // A table entry is 12 bytes: signature, offset and size. Nine tags, for example, end the table
  // at 132 + 108 = 240.
  const std::size_t table_end = 132 + 12 * std::size_t{count};
  ASSERT_LE(table_end, p.size());
  std::map<std::string, std::size_t> tags;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 132 + 12 * std::size_t{i};
    const std::uint32_t offset = u32(entry + 4), size = u32(entry + 8);
    SCOPED_TRACE(sig(entry));
    EXPECT_EQ(offset % 4, 0u);
    EXPECT_GE(offset, table_end);
    // Added in 64 bits, since in 32 an offset of 0xFFFFFFFC with size 8 would wrap round to 4 and
    // pass.
    ASSERT_LE(std::uint64_t{offset} + size, p.size());
    tags[sig(entry)] = offset;
  }
  const std::map<std::string, std::string> types = {
      {"desc", "desc"}, {"wtpt", "XYZ "}, {"rXYZ", "XYZ "}, {"gXYZ", "XYZ "}, {"bXYZ", "XYZ "},
      {"rTRC", "curv"}, {"gTRC", "curv"}, {"bTRC", "curv"}, {"cprt", "text"}};
  for (const auto& [tag, type] : types) {
    // Must stop here when the tag is absent: the lookup with [] below would insert it with offset
    // 0 and read the header instead.
    ASSERT_TRUE(tags.contains(tag)) << tag;
    EXPECT_EQ(sig(tags[tag]), type) << tag;
  }
  // One curve entry: gamma 2.2 as u8Fixed8.
  EXPECT_EQ(u32(tags["rTRC"] + 8), 1u);
  // The value follows the type, 4 reserved bytes and the count, so it is at 12; 563 / 256 is
  // 2.199.
  EXPECT_EQ(p[tags["rTRC"] + 12] * 256 + p[tags["rTRC"] + 13], 563);
  // The colorants add up to the D50 white of the connection space.
  for (int axis = 0; axis < 3; ++axis) {
    // An XYZ element has its numbers after the type and 4 reserved bytes; the header has the
    // white's at 68. The tolerance leaves room for rounding in the three addends.
    const std::size_t at = 8 + 4 * static_cast<std::size_t>(axis);
    EXPECT_NEAR(s15(tags["rXYZ"] + at) + s15(tags["gXYZ"] + at) + s15(tags["bXYZ"] + at),
                s15(68 + 4 * static_cast<std::size_t>(axis)), 0.002);
  }
}

TEST(PngTest, DecodesEachFilterTypeForRgbAndRgba) {
  const char* names[] = {"None", "Sub", "Up", "Average", "Paeth"};
  const Bitmap32 picture = Picture(7, 5);
  for (int channels : {3, 4}) {
    const Bitmap32 expected = channels == 4 ? picture : Opaque(picture);
    for (int filter = 0; filter < 5; ++filter) {
      SCOPED_TRACE(std::string(names[filter]) + ", " + std::to_string(channels) + " channels");
      // The filter goes on the first row and the first pixel too, so the cases where a neighbour
      // is missing are covered for every type.
      const Bytes raw = FilterAll(Samples(picture, channels), 7, 5, channels, filter);
      const Bytes png =
          Png({Ihdr(7, 5, channels == 4 ? 6 : 2), Chunk("IDAT", Deflate(raw)), Iend()});
      EXPECT_EQ(DecodePng(png), expected);
    }
  }
}

// Layouts a reader must accept: the image stream split over many IDAT chunks (some empty),
// ancillary chunks anywhere, a suggested palette for a truecolour picture.
TEST(PngTest, AcceptsValidChunkLayouts) {
  const Bitmap32 picture = Picture(5, 4);
  const Bytes z = Deflate(FilterAll(Samples(picture, 4), 5, 4, 4, 4));
  Bytes split = Png({Ihdr(5, 4)});
  // Each compressed byte gets a chunk of its own, with an empty one after the fourth, so the
  // reader has to carry the zlib stream across chunk borders.
  for (std::size_t i = 0; i < z.size(); ++i) {
    PutBytes(split, Chunk("IDAT", {z[i]}));
    if (i == 3) PutBytes(split, Chunk("IDAT", {}));
  }
  PutBytes(split, Iend());
  const Bytes text = Chunk("tEXt", {'a', 0, 'b'});
  // A small first letter marks a chunk as ancillary, so zzZz may be skipped although unknown;
  // ABCD, in the next test, may not.
  const struct {
    const char* name;
    Bytes png;
  } cases[] = {
      {"one-byte IDAT chunks", split},
      {"ancillary chunks around the data",
       Png({Ihdr(5, 4), text, Chunk("IDAT", z), text, Chunk("zzZz", {1, 2}), Iend()})},
      {"suggested palette", Png({Ihdr(5, 4), Chunk("PLTE", {1, 2, 3}), Chunk("IDAT", z), Iend()})},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodePng(c.png), picture) << c.name;
}

TEST(PngTest, RejectsMalformedFilesNamingTheFault) {
  const int w = 3, h = 2;
  // Two rows of a filter byte and 3 x 4 samples make 26 bytes, the number the messages about too
  // little data refer to.
  const Bytes raw = FilterAll(Samples(Picture(w, h), 4), w, h, 4, 0);
  const Bytes z = Deflate(raw);
  const Bytes idat = Chunk("IDAT", z);
  const Bytes good = Png({Ihdr(w, h), idat, Iend()});
  // The cases are variations of this file, so their rejection means something only if it is
  // accepted.
  ASSERT_NO_THROW(DecodePng(good));

  // Leaves the CRC as it was. The bad CRC case changes byte 32, the last of IHDR's own CRC.
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  const Bytes ihdr = Ihdr(w, h);
  // Cuts off length and type in front and, behind, the CRC with the last data byte. Chunk then
  // works out a new CRC, so the size of 12 is the only fault.
  const Bytes ihdr12 = Chunk("IHDR", Bytes(ihdr.begin() + 8, ihdr.end() - 5));
  Bytes bad_filter = raw;
  // The types run from 0 to 4, so 5 is the first unknown one; byte 0 is the filter byte of row 0.
  bad_filter[0] = 5;
  Bytes extra_row = raw;
  extra_row.insert(extra_row.end(), raw.begin(),
                   raw.begin() + static_cast<std::ptrdiff_t>(1 + w * 4));
  Bytes z_plus = z;
  z_plus.push_back(0);
  Bytes huge_length = Png({Ihdr(w, h)});
  // One more than the largest length the format allows, with no data behind it, so it must be
  // refused on the number alone.
  PutU32BE(huge_length, 0x80000000u);
  PutText(huge_length, "IDAT");
  // The largest picture the limits allow, whose data is missing or falls short: refused without
  // allocating for the pixels it promises (the cases run with large allocations refused).
  const std::uint32_t big = PngLimits{}.max_width;
  ASSERT_EQ(big, PngLimits{}.max_height);
  // Each row has a filter byte besides its pixels. The product is formed in std::size_t, as the
  // 32-bit type of big might not hold it.
  const std::string big_size = std::to_string(std::size_t{big} * (big * 4 + 1));

  const struct {
    const char* name;
    Bytes png;
    std::string message;
    PngLimits limits = {};
  } cases[] = {
      {"bad signature", with(good, 1, 'Q'), "bad signature"},
      {"empty file", {}, "bad signature"},
      {"bad CRC", with(good, 8 + 8 + 13 + 3, 0), "bad CRC in IHDR chunk"},
      {"IHDR 12 bytes", Png({ihdr12, idat, Iend()}), "IHDR chunk is 12 bytes, not 13"},
      {"IHDR not first", Png({Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Ihdr(w, h), idat, Iend()}),
       "first chunk is gAMA, not IHDR"},
      {"two IHDR", Png({Ihdr(w, h), Ihdr(w, h), idat, Iend()}), "more than one IHDR"},
      {"bit depth 16", Png({Ihdr(w, h, 6, 16), idat, Iend()}), "bit depth 16 is not supported"},
      {"bit depth 4", Png({Ihdr(w, h, 2, 4), idat, Iend()}), "bit depth 4 is not supported"},
      {"palette", Png({Ihdr(w, h, 3), idat, Iend()}), "palette images (colour type 3)"},
      {"grey", Png({Ihdr(w, h, 0), idat, Iend()}), "greyscale images (colour type 0)"},
      {"grey with alpha", Png({Ihdr(w, h, 4), idat, Iend()}),
       "greyscale images with alpha (colour type 4)"},
      {"colour type 7", Png({Ihdr(w, h, 7), idat, Iend()}), "invalid colour type 7"},
      {"interlaced", Png({Ihdr(w, h, 6, 8, 1), idat, Iend()}), "Adam7 interlaced"},
      {"zero width", Png({Ihdr(0, h), idat, Iend()}), "image size 0 x 2 is empty"},
      {"zero height", Png({Ihdr(w, 0), idat, Iend()}), "image size 3 x 0 is empty"},
      {"width over the limit", good, "3 x 2 exceeds the limit of 2 x 10", {2, 10}},
      {"height over the limit", good, "3 x 2 exceeds the limit of 10 x 1", {10, 1}},
      {"size over 2^31 - 1",
       Png({Ihdr(0x80000000u, 1), idat, Iend()}),
       "exceeds 2^31 - 1",
       {0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"missing IDAT", Png({Ihdr(w, h), Iend()}), "missing IDAT chunk"},
      {"missing IDAT, largest picture", Png({Ihdr(big, big), Iend()}), "missing IDAT chunk"},
      {"stream cut short, largest picture",
       Png({Ihdr(big, big), Chunk("IDAT", Bytes(z.begin(), z.end() - 8)), Iend()}),
       "compressed image data does not end"},
      {"too little data, largest picture", Png({Ihdr(big, big), idat, Iend()}),
       "too little image data: 26 of " + big_size + " bytes"},
      {"stream cut short", Png({Ihdr(w, h), Chunk("IDAT", Bytes(z.begin(), z.end() - 8)), Iend()}),
       "compressed image data does not end"},
      {"too little data",
       Png({Ihdr(w, h), Chunk("IDAT", Deflate(Bytes(raw.begin(), raw.end() - 1))), Iend()}),
       "too little image data: 25 of 26 bytes"},
      {"too much data", Png({Ihdr(w, h), Chunk("IDAT", Deflate(extra_row)), Iend()}),
       "too much image data"},
      {"bytes after the stream", Png({Ihdr(w, h), Chunk("IDAT", z_plus), Iend()}),
       "IDAT data after the end of the compressed image stream"},
      {"IDAT after the stream ended", Png({Ihdr(w, h), idat, Chunk("IDAT", {0}), Iend()}),
       "IDAT data after the end of the compressed image stream"},
      {"corrupt stream", Png({Ihdr(w, h), Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF}), Iend()}),
       "corrupt compressed image data"},
      {"bad filter byte", Png({Ihdr(w, h), Chunk("IDAT", Deflate(bad_filter)), Iend()}),
       "unknown filter type 5 in row 0"},
      {"unknown critical chunk", Png({Ihdr(w, h), Chunk("ABCD", {}), idat, Iend()}),
       "unknown critical chunk ABCD"},
      {"chunk type not letters", Png({Ihdr(w, h), Chunk("ab1d", {}), idat, Iend()}),
       "invalid chunk type 'ab1d'"},
      {"IDAT not consecutive",
       Png({Ihdr(w, h), Chunk("IDAT", Bytes(z.begin(), z.begin() + 4)), Chunk("tEXt", {'a', 0}),
            Chunk("IDAT", Bytes(z.begin() + 4, z.end())), Iend()}),
       "IDAT chunks are not consecutive"},
      {"PLTE after IDAT", Png({Ihdr(w, h), idat, Chunk("PLTE", {1, 2, 3}), Iend()}),
       "PLTE chunk after the image data"},
      {"IEND with data", Png({Ihdr(w, h), idat, Chunk("IEND", {0})}), "IEND chunk is 1 bytes"},
      {"data after IEND", Png({Ihdr(w, h), idat, Iend(), Bytes{0}}),
       "1 bytes of data after the IEND chunk"},
      {"missing IEND", Png({Ihdr(w, h), idat}), "missing IEND chunk"},
      {"truncated chunk", Bytes(good.begin(), good.end() - 20), "truncated IDAT chunk data"},
      {"truncated CRC", Bytes(good.begin(), good.end() - 2), "truncated IEND chunk CRC"},
      {"chunk length over 2^31 - 1", huge_length, "claims 2147483648 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Requests above 1 MiB are refused, while zlib's nothrow ones below that go through.
      // Declared inside the try so that it has ended before a handler runs.
      const RefuseAllocations large(1 << 20, false);
      DecodePng(c.png, c.limits);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only there, so this asks that the message
      // start with PNG.
      EXPECT_EQ(std::string(e.what()).rfind("PNG", 0), 0u) << e.what();
    } catch (const std::bad_alloc&) {
      // Caught apart from FormatError so that a reader which allocates by the promised size fails
      // with a message saying so.
      ADD_FAILURE() << "allocated more than the data holds";
    }
  }
}

// zlib running out of memory is reported as that, not as bad data.
TEST(PngTest, ZlibOutOfMemoryIsOutOfMemory) {
  const Bytes png = EncodePng(Picture(3, 2), true);
  try {
    // No ceiling here: the reader's ordinary allocations succeed and zlib's alone fail. The file
    // was encoded beforehand, as the writer may need zlib's memory too.
    const RefuseAllocations zlib(SIZE_MAX, true);
    DecodePng(png);
    ADD_FAILURE() << "decoded without zlib's memory";
  } catch (const std::bad_alloc& e) {
    EXPECT_EQ(ErrorText(e), "out of memory");
  }
  // With the refusal lifted the same file decodes, so the failure came from the memory and not
  // from the data.
  EXPECT_EQ(DecodePng(png), Picture(3, 2));
}

}  // namespace
