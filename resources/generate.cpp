// Writes the program's data files from the artwork: the window description with the digit
// strip and colon picture inside, the colon picture, the application icon (and PNG copies of
// its sizes for the desktop), and the Windows manifest. Usage: zegar_generate OUTPUT_DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/formats/component_stream_writer.h"
#include "platform/formats/ico.h"
#include "platform/formats/ico_writer.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_block_writer.h"
#include "platform/formats/png_writer.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zegar_generate OUTPUT_DIR\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const std::vector<PngChunk> ancillary = SrgbLikeChunks();
    // Encoded once, so that kropki.png and the picture inside okno.frm come from the same bytes.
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
    // sizeof counts the literal's closing zero byte; taking 1 off keeps it out of the manifest.
    Write(dir / "zegar.manifest",
          std::span(reinterpret_cast<const std::uint8_t*>(kManifest), sizeof kManifest - 1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zegar_generate: %s\n", e.what());
    return 1;
  }
  return 0;
}
