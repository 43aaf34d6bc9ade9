// Writes the program's data files from the artwork: the window description with the digit
// strip and colon picture inside, the colon picture, the application icon (and PNG copies of
// its sizes for the desktop), the Windows manifest, and the plan by which an X server over a
// link builds the digits and colon from few bytes. Usage: zegar_generate OUTPUT_DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/component_stream_writer.h"
#include "platform/formats/ico.h"
#include "platform/formats/ico_writer.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_block_writer.h"
#include "platform/formats/png_writer.h"
#include "platform/x11/remote_pictures/known_plan.h"
#include "platform/x11/remote_pictures/picture_plan.h"
#include "platform/x11/remote_pictures/picture_tiles.h"
#include "resources/artwork.h"
#include "resources/window_description.h"

namespace {

// Each size is drawn once and used twice: as an image in zegar.ico, in this order, and as
// icons/NxN/zegar.png. Only the 256 entry gets true in its second IcoImage field, from the
// comparison in main.
constexpr int kIconSizes[] = {256, 128, 64, 48, 32, 16};

constexpr char kManifest[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Zegar.DigitalClock" version="1.0.0.0" processorArchitecture="x86"/>
  <description>Zegar cyfrowy, a digital clock</description>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
)";

// Makes the missing directories first, because ofstream creates a file but not the folders above
// it, and replaces an older file whole. A failure leaves as an exception, which main turns into
// exit code 1.
void Write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state that write does not clear, so this one test
  // catches both a path that cannot be opened and a write that reported an error.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Appends the pixels of digits 0 to 9 whole, one picture after another, so that picture n of the
// block shows digit n. The count of 10 given to the block must match the loop bound.
std::vector<std::uint8_t> DigitStrip() {
  std::vector<std::uint8_t> pixels;
  for (int d = 0; d < 10; ++d) {
    const Bitmap32 digit = artwork::DrawDigit(d);
    pixels.insert(pixels.end(), digit.Bytes().begin(), digit.Bytes().end());
  }
  return WriteImageListBlock({10, artwork::kDigitWidth, artwork::kDigitHeight, pixels});
}

// The digits and the colon, split and planned here once rather than at each start. The plan
// checks itself pixel for pixel; one that leaves a picture out is a fault of the artwork or
// the planner, told here rather than paid for at start.
std::vector<std::uint8_t> PicturePlan() {
  std::vector<Bitmap32> pictures;
  for (int d = 0; d < 10; ++d) pictures.push_back(artwork::DrawDigit(d));
  pictures.push_back(artwork::DrawColon());
  std::vector<PictureView> views;
  for (const Bitmap32& p : pictures) views.push_back(p.View());
  const picture_tiles::Split split = picture_tiles::SplitPictures(views);
  const picture_plan::Plan plan = picture_plan::PlanPictures(split, views);
  for (const bool built : plan.built)
    if (!built) throw std::runtime_error("the plan does not build every digit and the colon");
  return known_plan::Write(plan, views);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zegar_generate OUTPUT_DIR\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const std::vector<PngChunk> ancillary = SrgbLikeChunks();
    const std::vector<std::uint8_t> colon = EncodePng(artwork::DrawColon(), false, ancillary);
    Write(dir / "kropki.png", colon);
    Write(dir / "okno.frm", WriteComponentStream(ClockWindowDescription(DigitStrip(), colon)));

    std::vector<IcoImage> icons;
    for (int size : kIconSizes) {
      icons.push_back({artwork::DrawIcon(size), size == 256});
      const std::string px = std::to_string(size) + "x" + std::to_string(size);
      Write(dir / "icons" / px / "zegar.png", EncodePng(icons.back().image, true));
    }
    Write(dir / "zegar.ico", EncodeIco(icons));
    Write(dir / "pictures.plan", PicturePlan());
    Write(dir / "zegar.manifest",
          std::span(reinterpret_cast<const std::uint8_t*>(kManifest), sizeof kManifest - 1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zegar_generate: %s\n", e.what());
    return 1;
  }
  return 0;
}
