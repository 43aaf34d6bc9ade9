// The committed data files: the window description and what it holds, the colon picture, the
// icon, the manifest, and the resource list they are registered in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "platform/components/resource_list.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"
#include "platform/formats/ico.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/png.h"
#include "resources/artwork.h"

namespace {

// A file that can't be opened records a failure but doesn't stop the test: the result is then
// empty, so tests that index into it check the size with an ASSERT first.
std::vector<std::uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(ZEGAR_RESOURCES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lowest byte first, as ICO fields are stored. The top byte is cast before its shift because a
// value of 128 or more, promoted to int, would shift into the sign bit. The caller must make sure
// that four bytes are there.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A component and its properties on one line, in the order stored, the children indented below
// it: integers in decimal, strings quoted, identifiers bare, booleans True or False, and binary
// blocks as [binary], their contents read on their own.
struct Shown {
  std::string operator()(std::int32_t v) const { return std::to_string(v); }
  std::string operator()(const std::string& v) const { return "'" + v + "'"; }
  std::string operator()(const Identifier& v) const { return v.name; }
  std::string operator()(bool v) const { return v ? "True" : "False"; }
  std::string operator()(const Binary&) const { return "[binary]"; }
};
void Describe(const ComponentRecord& record, const std::string& indent,
              std::vector<std::string>& lines) {
  std::string line = indent + record.name + ": " + record.class_name;
  for (const Property& p : record.properties)
    line += " " + p.name + "=" + std::visit(Shown{}, p.value);
  lines.push_back(line);
  for (const ComponentRecord& child : record.children) Describe(child, indent + "  ", lines);
}

const Binary& BinaryOf(const ComponentRecord& record, const std::string& name) {
  static const Binary none;
  for (const Property& p : record.properties)
    if (p.name == name && std::holds_alternative<Binary>(p.value)) return std::get<Binary>(p.value);
  ADD_FAILURE() << "no binary " << name << " in " << record.name;
  return none;
}

// The stored description read back with the program's reader: the window, its ten components in
// the order they are created and their properties in the order stored, then what the binary
// blocks hold: the colon picture in both colon cells and the ten digits in the strip.
TEST(WindowDescription, HoldsExactlyTheWindowAndItsTenComponents) {
  const std::vector<std::uint8_t> frm = ReadFile("okno.frm");
  const std::vector<std::uint8_t> png = ReadFile("kropki.png");
  // 615,536 bytes with a 7,328-byte colon picture, which is stored twice.
  EXPECT_EQ(frm.size(), 615'536 - 2 * (7'328 - png.size()));
  ASSERT_EQ(std::string(frm.begin(), frm.begin() + 4), "TPF0");

  const ComponentRecord root = ReadComponentStream(frm);
  std::vector<std::string> lines;
  Describe(root, "", lines);
  // clang-format off
  const std::vector<std::string> expected = {
      "Okno: TOkno Left=170 Height=149 Top=659 Width=780 HorzScrollBar.Visible=False"
          " BorderStyle=bsDialog Caption='Zegar cyfrowy' ClientHeight=149 ClientWidth=780"
          " Color=clBlack OnCreate=FormCreate Position=poScreenCenter LCLVersion='0.9.30'",
      "  Cyfra10godz: TImage Left=20 Height=150 Top=0 Width=100",
      "  Cyfra01godz: TImage Left=120 Height=150 Top=0 Width=100",
      "  Cyfra10min: TImage Left=291 Height=150 Top=0 Width=100",
      "  Cyfra01min: TImage Left=391 Height=150 Top=0 Width=100",
      "  Cyfra10sek: TImage Left=562 Height=150 Top=0 Width=100",
      "  Cyfra01sek: TImage Left=662 Height=150 Top=0 Width=100",
      "  Kropki1: TImage Left=220 Height=150 Top=0 Width=71 AutoSize=True Picture.Data=[binary]",
      "  Kropki2: TImage Left=491 Height=150 Top=0 Width=71 AutoSize=True Picture.Data=[binary]",
      "  Cyfry: TImageList Height=150 Width=100 left=227 top=8 Bitmap=[binary]",
      "  Timer1: TTimer OnTimer=Timer1Timer left=527 top=8",
  };
  // clang-format on
  EXPECT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i)
    EXPECT_EQ(lines[i], expected[i]);
  ASSERT_EQ(root.children.size(), 10u);

  // Each colon cell: a counted class name, a 32-bit length and the PNG, whose pixels are the
  // colon's.
  for (const std::size_t colon : {6u, 7u}) {
    const ComponentRecord& cell = root.children[colon];
    SCOPED_TRACE(cell.name);
    const Binary& data = BinaryOf(cell, "Picture.Data");
    EXPECT_EQ(data.size(), 1 + 23 + 4 + png.size());
    const PictureData picture = ReadPictureData(data);
    EXPECT_EQ(picture.class_name, "TPortableNetworkGraphic");
    EXPECT_TRUE(std::ranges::equal(picture.bytes, png));
    EXPECT_EQ(DecodePng(picture.bytes), artwork::DrawColon());
  }

  // The strip: ten pictures of 100 x 150, digit d at index d, and nothing after them.
  const Binary& strip = BinaryOf(root.children[8], "Bitmap");
  EXPECT_EQ(strip.size(), 600'014u);
  EXPECT_EQ(std::string(strip.begin(), strip.begin() + 2), "Li");
  const ImageListBlock block = ReadImageListBlock(strip);
  ASSERT_EQ(block.count, 10u);
  ASSERT_EQ(block.width, 100u);
  ASSERT_EQ(block.height, 150u);
  for (int d = 0; d < 10; ++d)
    EXPECT_EQ(
        Bitmap32(100, 150, block.pixels.subspan(static_cast<std::size_t>(d) * 60'000, 60'000)),
        artwork::DrawDigit(d))
        << "digit " << d;

  // Nothing but the records: writing them again gives the same bytes (smallest integer tags).
  EXPECT_EQ(WriteComponentStream(root), frm);
}

TEST(ColonPicture, IsAnRgbPngOfTheColonArtwork) {
  const std::vector<std::uint8_t> png = ReadFile("kropki.png");
  // IHDR: 71 x 150, depth 8, colour type 2, not interlaced.
  ASSERT_GT(png.size(), 33u);
  // These 13 bytes start at offset 16, after the 8-byte signature and the chunk's own length and
  // type. PNG numbers are stored highest byte first, unlike those U32 reads.
  const std::uint8_t ihdr[] = {0, 0, 0, 71, 0, 0, 0, 150, 8, 2, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(ihdr), std::end(ihdr), png.begin() + 16));
  std::vector<std::string> chunks;
  // Steps from chunk to chunk without checking checksums. The 12 covers length, type and checksum:
  // IHDR at 8 holds 13 bytes, so the next chunk starts at 8 + 12 + 13 = 33.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = static_cast<std::uint32_t>(png[at]) << 24 | png[at + 1] << 16 |
                                 png[at + 2] << 8 | png[at + 3];
    chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    at += 12 + length;
  }
  // The list is exact, so re-saving the picture with a text chunk, or with its pixels split over
  // two IDAT chunks, fails even if it looks the same.
  EXPECT_EQ(chunks,
            (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "gAMA", "cHRM", "IDAT", "IEND"}));
  EXPECT_EQ(DecodePng(png), artwork::DrawColon());
}

TEST(Icon, HasSixImagesLaidOutAsTheDesktopExpects) {
  const std::vector<std::uint8_t> ico = ReadFile("zegar.ico");
  ASSERT_GE(ico.size(), 102u);
  EXPECT_EQ((std::vector<std::uint8_t>(ico.begin(), ico.begin() + 6)),
            (std::vector<std::uint8_t>{0, 0, 1, 0, 6, 0}));
  const int sizes[] = {256, 128, 64, 48, 32, 16};
  // The first image follows the 6-byte header and six 16-byte directory entries: 6 + 6 * 16 = 102.
  // Adding up the sizes from there proves that the images lie in directory order with no gaps.
  std::uint32_t offset = 102;
  for (int i = 0; i < 6; ++i) {
    const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    const int size = sizes[i];
    // A side has one byte in the directory, where 256 is written as 0; the mask gives just that
    // and leaves the smaller sizes alone.
    EXPECT_EQ(ico[e], size & 0xFF) << size;
    EXPECT_EQ(ico[e + 1], size & 0xFF) << size;
    EXPECT_EQ((std::vector<std::uint8_t>(ico.begin() + static_cast<std::ptrdiff_t>(e + 2),
                                         ico.begin() + static_cast<std::ptrdiff_t>(e + 8))),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 32, 0}))
        << size;
    const std::uint32_t bytes = U32(ico, e + 8);
    EXPECT_EQ(U32(ico, e + 12), offset) << size;
    if (size != 256) {
      const std::uint32_t s = static_cast<std::uint32_t>(size);
      // A 40-byte header, four bytes a pixel, then a one-bit mask whose rows are padded to 32
      // bits. For 48: 40 + 9,216 + 48 * 8 = 9,640.
      EXPECT_EQ(bytes, 40 + s * s * 4 + s * ((s + 31) / 32 * 4)) << size;
      // The stored height counts the colour rows and the mask rows together, hence twice the side.
      EXPECT_EQ(U32(ico, offset + 8), 2 * s) << "height field of " << size;
    } else {
      // The largest image is stored as a PNG, whose signature has 'P' as its second byte.
      EXPECT_EQ(ico[offset + 1], 'P');
    }
    offset += bytes;
  }
  // Nothing may follow the last image.
  EXPECT_EQ(offset, ico.size());

  const std::vector<IcoImage> images = DecodeIco(ico);
  ASSERT_EQ(images.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(images[static_cast<std::size_t>(i)].image, artwork::DrawIcon(sizes[i])) << sizes[i];
    // The separate PNG files must show the same pixels as the icon, so a change to the artwork
    // means regenerating both.
    EXPECT_EQ(DecodePng(ReadFile("icons/" + std::to_string(sizes[i]) + "x" +
                                 std::to_string(sizes[i]) + "/zegar.png")),
              artwork::DrawIcon(sizes[i]));
  }
}

TEST(Manifest, AsksForCommonControls6AndNoElevation) {
  const std::vector<std::uint8_t> bytes = ReadFile("zegar.manifest");
  const std::string manifest(bytes.begin(), bytes.end());
  // Plain text search: quotes, spacing and attribute order must match exactly.
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "level=\"asInvoker\" uiAccess=\"false\"", "processorArchitecture=\"x86\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  // The word may not appear at all, not even in an XML comment.
  EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
}

TEST(ResourceList, FindsByNameWithTheTypeUpperCasedAndThePiecesJoined) {
  TLResourceList list;
  // The list can point straight into such arrays, so they must outlive it.
  const std::uint8_t a[] = {1, 2}, b[] = {3}, c[] = {9};
  list.Add("MAINICON", "ico", {a, b});
  list.Add("TOkno", "FormData", {c});
  const TLResource* icon = list.Find("MAINICON");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->ValueType, "ICO");
  EXPECT_EQ(std::vector(icon->Value.begin(), icon->Value.end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
  const TLResource* form = list.Find("TOkno");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ValueType, "FORMDATA");
  // Built-in data given in one piece stays where it is.
  EXPECT_EQ(form->Value.data(), c);
  EXPECT_EQ(form->Value.size(), 1u);
  // Looking a name up again gives the same entry, not a fresh copy.
  EXPECT_EQ(list.Find("MAINICON"), icon);
  // Names, unlike types, keep their case and must match it.
  EXPECT_EQ(list.Find("Tokno"), nullptr);
}

}  // namespace
