// A small helper for the Wayland end-to-end tests: it reads the time off the compositor's
// output, through the screenshooter of a Weston started with --debug (WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR name it).
//
//   wayland_probe face FRM HH:MM:SS K SCALE   waits until the output shows the face of
//                                             HH:MM:SS + k seconds, 0 <= k <= K, with every
//                                             pixel SCALE x SCALE; prints k and the face's
//                                             top-left corner in output pixels
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/face.h"
#include "tests/e2e/weston_shot.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "wayland_probe: %s\n", message.c_str());
  std::exit(1);
}

double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A screenshot taken while the cells of one tick are half painted simply does not match and
// is taken again.
int Face(const char* frm, const char* start_text, const char* k_text, const char* scale_text) {
  const FaceParts parts = ReadFaceParts(frm);
  const int start = ParseTime(start_text);
  if (start < 0) Fail(std::string("not a time HH:MM:SS: ") + start_text);
  const int max_k = std::atoi(k_text), scale = std::atoi(scale_text);
  if (max_k < 0 || scale < 1) Fail("K must be 0 or more and SCALE 1 or more");
  std::vector<Bitmap32> faces;
  for (int k = 0; k <= max_k; ++k)
    faces.push_back(
        ReliableRows(ScalePixels(ComposeFace(parts, (start + k) % 86400), scale), scale));

  char dir[] = "/tmp/zegar-probe-XXXXXX";
  if (mkdtemp(dir) == nullptr) Fail("cannot make a scratch directory");
  std::string last = "no screenshot";
  const double deadline = Seconds() + 5;
  do {
    const Bitmap32 shot = WestonScreenshot(dir);
    if (shot.Empty()) continue;
    last = "shows none of them";
    for (std::size_t k = 0; k < faces.size(); ++k)
      if (const auto at = FindPicture(shot, faces[k])) {
        std::filesystem::remove_all(dir);
        std::printf("%zu %d %d\n", k, at->x, at->y - (scale > 1 ? 1 : 0));
        return 0;
      }
    usleep(20'000);
  } while (Seconds() < deadline);
  std::filesystem::remove_all(dir);
  Fail("the output shows none of the faces of " + std::string(start_text) + " + 0.." + k_text +
       " s at scale " + scale_text + " (" + last + ")");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "face")
      return Face(argv[2], argv[3], argv[4], argv[5]);
    Fail("usage: wayland_probe face FRM HH:MM:SS K SCALE");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
