// The committed data files: the window description and what it holds, the colon picture, the
// icon, the manifest, and the resource list they are registered in.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/components/resource_list.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"
#include "platform/formats/ico.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_block_writer.h"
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

Property Int(const char* name, std::int32_t v) {
  return {name, v};
}
// Wrapping the text in Identifier keeps names such as clBlack apart from quoted strings such as
// the caption, which are given as std::string.
Property Ident(const char* name, const char* v) {
  return {name, Identifier{v}};
}

TEST(WindowDescription, HoldsExactlyTheWindowAndItsTenComponents) {
  const std::vector<std::uint8_t> frm = ReadFile("okno.frm");
  // The expected size below moves by two bytes for each byte the picture changes. The subtraction
  // is unsigned, yet a picture larger than 7,328 bytes still works out, since the wrap cancels.
  const std::vector<std::uint8_t> png = ReadFile("kropki.png");
  // 615,536 bytes with a 7,328-byte colon picture, which is stored twice.
  EXPECT_EQ(frm.size(), 615'536 - 2 * (7'328 - png.size()));
  ASSERT_EQ(std::string(frm.begin(), frm.begin() + 4), "TPF0");

  const ComponentRecord root = ReadComponentStream(frm);
  EXPECT_EQ(root.class_name, "TOkno");
  EXPECT_EQ(root.name, "Okno");
  // Vectors compare in order, so a property that is added, missing or moved fails here even if its
  // value is right.
  EXPECT_EQ(root.properties, (std::vector<Property>{Int("Left", 170),
                                                    Int("Height", 149),
                                                    Int("Top", 659),
                                                    Int("Width", 780),
                                                    {"HorzScrollBar.Visible", false},
                                                    Ident("BorderStyle", "bsDialog"),
                                                    {"Caption", std::string("Zegar cyfrowy")},
                                                    Int("ClientHeight", 149),
                                                    Int("ClientWidth", 780),
                                                    Ident("Color", "clBlack"),
                                                    Ident("OnCreate", "FormCreate"),
                                                    Ident("Position", "poScreenCenter"),
                                                    {"LCLVersion", std::string("0.9.30")}}));

  // The colon picture's stored form: counted class name, 32-bit length, the PNG.
  std::vector<std::uint8_t> picture_bytes = {23};
  // Its 23 letters must agree with the count byte already placed in front.
  const std::string cls = "TPortableNetworkGraphic";
  picture_bytes.insert(picture_bytes.end(), cls.begin(), cls.end());
  // Lowest byte first: a length of 7,328 (0x1CA0) is stored as A0 1C 00 00.
  for (int i = 0; i < 4; ++i)
    picture_bytes.push_back(static_cast<std::uint8_t>(png.size() >> (8 * i)));
  picture_bytes.insert(picture_bytes.end(), png.begin(), png.end());
  const Binary picture(picture_bytes);

  std::vector<std::uint8_t> strip;
  {
    std::vector<std::uint8_t> pixels;
    // The digits go in from 0 to 9, so a digit's place in the strip is its value.
    for (int d = 0; d < 10; ++d) {
      const Bitmap32 digit = artwork::DrawDigit(d);
      pixels.insert(pixels.end(), digit.Bytes().begin(), digit.Bytes().end());
    }
    strip = WriteImageListBlock({10, 100, 150, pixels});
  }
  // Ten pictures of 100 x 150 at four bytes a pixel make 600,000 bytes; the other 14 belong to the
  // block around them.
  ASSERT_EQ(strip.size(), 600'014u);

  // The digit images carry no Picture.Data, so a picture saved into one of them in the form would
  // fail the comparison.
  auto digit = [](const char* name, int left) {
    return ComponentRecord{
        "TImage",
        name,
        {Int("Left", left), Int("Height", 150), Int("Top", 0), Int("Width", 100)},
        {}};
  };
  auto colon = [&](const char* name, int left) {
    return ComponentRecord{"TImage",
                           name,
                           {Int("Left", left),
                            Int("Height", 150),
                            Int("Top", 0),
                            Int("Width", 71),
                            {"AutoSize", true},
                            {"Picture.Data", picture}},
                           {}};
  };
  // The order is that of the stream, as children are compared by index. The images touch without
  // gaps: 20 + 100 = 120, 120 + 100 = 220, then a colon 71 wide leads to 291, and so on to 762 of
  // the 780 pixels.
  const std::vector<ComponentRecord> children = {
      digit("Cyfra10godz", 20),
      digit("Cyfra01godz", 120),
      digit("Cyfra10min", 291),
      digit("Cyfra01min", 391),
      digit("Cyfra10sek", 562),
      digit("Cyfra01sek", 662),
      colon("Kropki1", 220),
      colon("Kropki2", 491),
      {"TImageList",
       "Cyfry",
       {Int("Height", 150),
        Int("Width", 100),
        Int("left", 227),
        Int("top", 8),
        {"Bitmap", Binary(strip)}},
       {}},
      {"TTimer", "Timer1", {Ident("OnTimer", "Timer1Timer"), Int("left", 527), Int("top", 8)}, {}}};
  // A different count must end the test here, because the loop indexes the parsed children by the
  // expected count.
  ASSERT_EQ(root.children.size(), children.size());
  for (std::size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(root.children[i], children[i]) << children[i].name;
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
