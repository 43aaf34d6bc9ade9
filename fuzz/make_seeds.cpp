// Writes the small seed inputs of the fuzzers: valid minimal files made with the writers, and
// the malformed inputs of the reader tests. Run once by hand; its output is kept in the tree:
//   zegar_fuzz_seeds fuzz/corpus
// With --from-resources it instead makes small seeds out of the generated resource files, for
// the timed runs of scripts/fuzz:
//   zegar_fuzz_seeds --from-resources resources CORPUS_DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/formats/bytes.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"
#include "platform/formats/ico.h"
#include "platform/formats/ico_writer.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_block_writer.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/png_writer.h"
#include "tests/component_stream_cases.h"
#include "tests/xsettings_blob.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Save(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

// A small picture with some of every channel, so filters and alpha have work to do.
Bitmap32 Picture(int width, int height, bool translucent) {
  Bitmap32 image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetPixel(x, y,
                     {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y),
                      static_cast<std::uint8_t>(17 * (x + y))},
                     translucent ? static_cast<std::uint8_t>(255 - 50 * ((x + y) % 4)) : 255);
  return image;
}

void ComponentStreams(const fs::path& dir) {
  Save(dir, "good", stream_cases::GoodStream());
  for (const stream_cases::MalformedStream& c : stream_cases::MalformedStreams())
    Save(dir, std::string("bad_") + c.name, c.bytes);
}

void ImageListBlocks(const fs::path& dir) {
  const Bytes two = WriteImageListBlock({2, 2, 3, Bytes(2 * 2 * 3 * 4, 0x5A)});
  Save(dir, "two_images", two);
  const Bytes pixel = {1, 2, 3, 255};
  Save(dir, "one_pixel", WriteImageListBlock({1, 1, 1, pixel}));
  Save(dir, "no_images", WriteImageListBlock({0, 100, 150, {}}));
  Save(dir, "bad_empty", {});
  Save(dir, "bad_header_cut_short", Cut(two, 5));
  Save(dir, "bad_pixels_cut_short", Cut(two, two.size() - 1));
  Bytes trailing = two;
  trailing.push_back(0);
  Save(dir, "bad_trailing_byte", trailing);
  Save(dir, "bad_huge_count", WriteImageListBlock({0xFFFFFFFF, 100, 150, {}}));
}

void Pngs(const fs::path& dir) {
  const Bytes rgb = EncodePng(Picture(3, 2, false), false, SrgbLikeChunks());
  Save(dir, "rgb_with_ancillary_chunks", rgb);
  Save(dir, "rgba", EncodePng(Picture(4, 3, true), true));
  Save(dir, "one_pixel", EncodePng(Picture(1, 1, false), false));
  Save(dir, "bad_empty", {});
  Save(dir, "bad_signature_only", Cut(rgb, 8));
  Save(dir, "bad_cut_in_idat", Cut(rgb, rgb.size() - 20));
  Bytes crc = rgb;
  crc[8 + 8 + 13] ^= 1;  // the last byte of IHDR's CRC
  Save(dir, "bad_ihdr_crc", crc);
}

void Icos(const fs::path& dir) {
  const std::vector<IcoImage> both = {{Picture(16, 16, true), true}, {Picture(3, 2, true), false}};
  const Bytes ico = EncodeIco(both);
  Save(dir, "png_and_bitmap", ico);
  Save(dir, "one_bitmap", EncodeIco(std::vector<IcoImage>{{Picture(1, 1, false), false}}));
  Save(dir, "bad_empty", {});
  Save(dir, "bad_header_only", Cut(ico, 6));
  Save(dir, "bad_cut_in_image", Cut(ico, ico.size() - 7));
}

void XSettings(const fs::path& dir) {
  const Bytes gnome = XSettingsBlob(false)
                          .String("Net/ThemeName", "Adwaita")
                          .Colour("Gtk/Color")
                          .Integer("Gdk/WindowScalingFactor", 2)
                          .Integer("Xft/DPI", 192 * 1024)
                          .Bytes();
  Save(dir, "lsb_gnome", gnome);
  Save(dir, "msb_xft_dpi", XSettingsBlob(true).Integer("Xft/DPI", 144 * 1024).Bytes());
  Save(dir, "xft_dpi_as_a_string", XSettingsBlob(false).String("Xft/DPI", "196608").Bytes());
  Save(dir, "bad_empty", {});
  Save(dir, "bad_cut_in_a_name", Cut(gnome, 20));
  Save(dir, "bad_huge_count", XSettingsBlob(true).Integer("Xft/DPI", 1).Bytes(0xFFFFFFFF));
  // Not a property at all: the resources' text, which the target reads from the same bytes.
  Bytes resources;
  PutText(resources, "! comment\nXcursor.size:\t24\nXft.dpi:\t168\n");
  Save(dir, "resources_xft_dpi", resources);
}

Bytes Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The digit strip one row high (each picture's middle row): its real count and width, at a
// size the fuzzer mutates quickly.
Bytes OneRow(const ImageListBlock& strip) {
  const std::size_t row = std::size_t{strip.width} * 4, picture = row * strip.height;
  Bytes rows;
  for (std::size_t i = 0; i < strip.count; ++i) {
    const auto line = strip.pixels.subspan(i * picture + strip.height / 2 * row, row);
    rows.insert(rows.end(), line.begin(), line.end());
  }
  return WriteImageListBlock({strip.count, strip.width, 1, rows});
}

// The pictures inside the window description seed the PNG reader and its digit strip the
// image-list reader; a copy of the description with every binary value cut short seeds the
// stream reader at a size it can mutate quickly.
void FromWindow(ComponentRecord& record, const fs::path& root) {
  for (Property& p : record.properties) {
    auto* data = std::get_if<Binary>(&p.value);
    if (data == nullptr) continue;
    if (p.name == "Picture.Data")
      Save(root / "fuzz_png", "window_" + record.name, ReadPictureData(*data).bytes);
    if (p.name == "Bitmap")
      Save(root / "fuzz_image_list_block", "window_" + record.name + "_one_row",
           OneRow(ReadImageListBlock(*data)));
    *data = Binary(Bytes(
        data->begin(),
        data->begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(data->size()), 32)));
  }
  for (ComponentRecord& child : record.children) FromWindow(child, root);
}

// Each small picture of the icon, alone in an icon of its own.
void FromIcon(const Bytes& icon, const fs::path& root) {
  for (const IcoImage& image : DecodeIco(icon)) {
    if (image.image.Width() > 64) continue;
    const std::string name =
        "icon_" + std::to_string(image.image.Width()) + "_" + (image.png ? "png" : "bitmap");
    Save(root / "fuzz_ico", name, EncodeIco(std::vector<IcoImage>{image}));
  }
}

// Seeds taken from the generated resources, for the timed runs of scripts/fuzz. The resource
// files themselves are replayed whole by CTest; at their full size (the window description
// is over half a megabyte) they would slow every mutation down. Every file must be there: a
// step that quietly made no seeds is how timed runs went without them before.
void FromResources(const fs::path& resources, const fs::path& root) {
  // The record's binary values point into these bytes until FromWindow replaces them.
  const Bytes frm = Load(resources / "okno.frm");
  ComponentRecord window = ReadComponentStream(frm);
  FromWindow(window, root);
  Save(root / "fuzz_component_stream", "window_cut_short", WriteComponentStream(window));
  Save(root / "fuzz_png", "kropki", Load(resources / "kropki.png"));
  FromIcon(Load(resources / "zegar.ico"), root);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 4 && std::string(argv[1]) == "--from-resources") {
    FromResources(argv[2], argv[3]);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR | --from-resources RESOURCES_DIR CORPUS_DIR\n",
                 argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  ComponentStreams(root / "fuzz_component_stream");
  ImageListBlocks(root / "fuzz_image_list_block");
  Pngs(root / "fuzz_png");
  Icos(root / "fuzz_ico");
  XSettings(root / "fuzz_xsettings");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "zegar_fuzz_seeds: %s\n", e.what());
  return 1;
}
