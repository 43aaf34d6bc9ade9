// A small ICC version 2 display profile, built field by field, for the iCCP chunk of the
// generated pictures. Nothing reads it back: the PNG reader shows pixels as stored.
#include <cmath>
#include <string_view>

#include "platform/formats/bytes.h"
#include "platform/formats/png_writer.h"

namespace {

struct Xyz {
  double x, y, z;
};

// s15Fixed16Number: signed, 16 fraction bits.
void PutS15Fixed16(std::vector<std::uint8_t>& out, double v) {
  PutU32BE(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
}

void PutU16BE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v & 0xFF);
}

void PutSignature(std::vector<std::uint8_t>& out, std::string_view four) {
  PutText(out, four);
}

void PadTo4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) PutU8(out, 0);
}

std::vector<std::uint8_t> XyzTag(Xyz v) {
  std::vector<std::uint8_t> out;
  PutSignature(out, "XYZ ");
  PutU32BE(out, 0);
  PutS15Fixed16(out, v.x);
  PutS15Fixed16(out, v.y);
  PutS15Fixed16(out, v.z);
  return out;
}

// textDescriptionType: ASCII text, then empty Unicode and ScriptCode parts.
std::vector<std::uint8_t> DescriptionTag(std::string_view text) {
  std::vector<std::uint8_t> out;
  PutSignature(out, "desc");
  PutU32BE(out, 0);
  PutU32BE(out, static_cast<std::uint32_t>(text.size() + 1));
  PutText(out, text);
  PutU8(out, 0);
  PutU32BE(out, 0);  // Unicode language code
  PutU32BE(out, 0);  // Unicode character count
  PutU16LE(out, 0);  // ScriptCode code (zero either way round)
  PutU8(out, 0);     // ScriptCode count
  out.insert(out.end(), 67, 0);
  return out;
}

std::vector<std::uint8_t> TextTag(std::string_view text) {
  std::vector<std::uint8_t> out;
  PutSignature(out, "text");
  PutU32BE(out, 0);
  PutText(out, text);
  PutU8(out, 0);
  return out;
}

// curveType with one entry: a pure power law, the exponent as u8Fixed8.
std::vector<std::uint8_t> GammaCurveTag(double gamma) {
  std::vector<std::uint8_t> out;
  PutSignature(out, "curv");
  PutU32BE(out, 0);
  PutU32BE(out, 1);
  PutU16BE(out, static_cast<std::uint32_t>(std::lround(gamma * 256.0)));
  return out;
}

struct Tag {
  std::string_view signature;
  int element;  // index into the data elements; tags may share one
};

}  // namespace

std::vector<std::uint8_t> SrgbLikeIccProfile() {
  // The sRGB primaries adapted to the D50 connection space (Bradford), and D65 as the
  // display's white, as version 2 display profiles record them.
  const std::vector<std::vector<std::uint8_t>> elements = {
      DescriptionTag("sRGB-like"),         XyzTag({0.9505, 1.0, 1.0891}),
      XyzTag({0.4361, 0.2225, 0.0139}),    XyzTag({0.3851, 0.7169, 0.0971}),
      XyzTag({0.1431, 0.0606, 0.7141}),    GammaCurveTag(2.2),
      TextTag("No copyright, use freely"),
  };
  const Tag tags[] = {{"desc", 0}, {"wtpt", 1}, {"rXYZ", 2}, {"gXYZ", 3}, {"bXYZ", 4},
                      {"rTRC", 5}, {"gTRC", 5}, {"bTRC", 5}, {"cprt", 6}};
  constexpr std::size_t kHeaderSize = 128, kTagEntrySize = 12;
  const std::size_t tag_count = std::size(tags);

  // Lay the data elements out after the tag table, each on a 4-byte boundary.
  std::vector<std::uint8_t> data;
  std::vector<std::uint32_t> offsets;
  const std::size_t data_start = kHeaderSize + 4 + tag_count * kTagEntrySize;
  for (const auto& element : elements) {
    offsets.push_back(static_cast<std::uint32_t>(data_start + data.size()));
    PutBytes(data, element);
    PadTo4(data);
  }
  const std::size_t total = data_start + data.size();

  std::vector<std::uint8_t> out;
  PutU32BE(out, static_cast<std::uint32_t>(total));
  PutU32BE(out, 0);           // preferred CMM: none
  PutU32BE(out, 0x02100000);  // version 2.1.0
  PutSignature(out, "mntr");  // display device
  PutSignature(out, "RGB ");
  PutSignature(out, "XYZ ");                                             // connection space
  for (std::uint32_t part : {2024, 1, 1, 0, 0, 0}) PutU16BE(out, part);  // a fixed date
  PutSignature(out, "acsp");
  PutU32BE(out, 0);  // primary platform: none
  PutU32BE(out, 0);  // flags
  PutU32BE(out, 0);  // device manufacturer
  PutU32BE(out, 0);  // device model
  PutU32BE(out, 0);  // device attributes (8 bytes)
  PutU32BE(out, 0);
  PutU32BE(out, 0);            // rendering intent: perceptual
  PutS15Fixed16(out, 0.9642);  // connection-space illuminant: D50
  PutS15Fixed16(out, 1.0);
  PutS15Fixed16(out, 0.8249);
  PutU32BE(out, 0);  // creator
  out.resize(kHeaderSize, 0);

  PutU32BE(out, static_cast<std::uint32_t>(tag_count));
  for (const Tag& tag : tags) {
    PutSignature(out, tag.signature);
    PutU32BE(out, offsets[static_cast<std::size_t>(tag.element)]);
    PutU32BE(out,
             static_cast<std::uint32_t>(elements[static_cast<std::size_t>(tag.element)].size()));
  }
  PutBytes(out, data);
  return out;
}
