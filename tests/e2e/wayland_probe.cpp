// A small helper for the Wayland end-to-end tests: it reads the time off the compositor's
// output, through the screenshooter of a Weston started with --debug (WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR name it) or from a screenshot taken by the test, and starts the clock on a
// connection it hands over.
//
//   wayland_probe face FRM HH:MM:SS K SCALE   waits until the output shows the face of
//                                             HH:MM:SS + k seconds, 0 <= k <= K, with every
//                                             pixel SCALE x SCALE; prints k and the face's
//                                             top-left corner in output pixels
//   wayland_probe face-in FRM HH:MM:SS K SCALE PNG
//                                             the same in one PNG picture, whole faces only;
//                                             prints k, the corner, the picture's width and
//                                             height and how many of its pixels outside the
//                                             face are not black; exit 1 when none is there
//   wayland_probe with-socket PATH PROGRAM [ARG...]
//                                             connects to the compositor's socket PATH and
//                                             runs PROGRAM with WAYLAND_SOCKET set to that
//                                             connection, WAYLAND_DISPLAY and DISPLAY unset
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/formats/png.h"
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

// The faces of HH:MM:SS + 0..K s, every pixel SCALE x SCALE; `reliable_rows` trims them to
// what Weston can be relied on to show.
std::vector<Bitmap32> Faces(const char* frm, const char* start_text, const char* k_text,
                            const char* scale_text, bool reliable_rows) {
  const FaceParts parts = ReadFaceParts(frm);
  const int start = ParseTime(start_text);
  if (start < 0) Fail(std::string("not a time HH:MM:SS: ") + start_text);
  const int max_k = std::atoi(k_text), scale = std::atoi(scale_text);
  if (max_k < 0 || scale < 1 || scale > 8) Fail("K must be 0 or more and SCALE 1 to 8");
  std::vector<Bitmap32> faces;
  for (int k = 0; k <= max_k; ++k) {
    Bitmap32 face = ScalePixels(ComposeFace(parts, (start + k) % 86400), scale);
    faces.push_back(reliable_rows ? ReliableRows(face, scale) : std::move(face));
  }
  return faces;
}

struct Found {
  std::size_t k;
  TPoint at;
};

std::optional<Found> FindFace(const Bitmap32& shot, const std::vector<Bitmap32>& faces) {
  for (std::size_t k = 0; k < faces.size(); ++k)
    if (const auto at = FindPicture(shot, faces[k])) return Found{k, *at};
  return std::nullopt;
}

// A screenshot taken while the cells of one tick are half painted simply does not match and
// is taken again.
int Face(const char* frm, const char* start_text, const char* k_text, const char* scale_text) {
  const int scale = std::atoi(scale_text);
  const std::vector<Bitmap32> faces = Faces(frm, start_text, k_text, scale_text, true);
  char dir[] = "/tmp/zegar-probe-XXXXXX";
  if (mkdtemp(dir) == nullptr) Fail("cannot make a scratch directory");
  std::string last = "no screenshot";
  const double deadline = Seconds() + 5;
  do {
    const Bitmap32 shot = WestonScreenshot(dir);
    if (shot.Empty()) continue;
    last = "shows none of them";
    if (const auto found = FindFace(shot, faces)) {
      std::filesystem::remove_all(dir);
      std::printf("%zu %d %d\n", found->k, found->at.x, found->at.y - (scale > 1 ? 1 : 0));
      return 0;
    }
    usleep(20'000);
  } while (Seconds() < deadline);
  std::filesystem::remove_all(dir);
  Fail("the output shows none of the faces of " + std::string(start_text) + " + 0.." + k_text +
       " s at scale " + scale_text + " (" + last + ")");
}

int FaceIn(const char* frm, const char* start_text, const char* k_text, const char* scale_text,
           const char* png_path) {
  const std::vector<Bitmap32> faces = Faces(frm, start_text, k_text, scale_text, false);
  std::ifstream in(png_path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + png_path);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  const Bitmap32 shot = DecodePng(png, {8192, 8192});
  const auto found = FindFace(shot, faces);
  if (!found) {
    std::fprintf(stderr, "wayland_probe: %s shows none of the faces of %s + 0..%s s at scale %s\n",
                 png_path, start_text, k_text, scale_text);
    return 1;
  }
  const int right = found->at.x + faces[0].Width(), bottom = found->at.y + faces[0].Height();
  long not_black = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      if ((x < found->at.x || x >= right || y < found->at.y || y >= bottom) &&
          !(shot.GetRgb(x, y) == Rgb{}))
        ++not_black;
  std::printf("%zu %d %d %d %d %ld\n", found->k, found->at.x, found->at.y, shot.Width(),
              shot.Height(), not_black);
  return 0;
}

// The descriptor is left open across exec: it is what the program is handed.
int WithSocket(const char* path, char** argv) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) Fail(std::string("path too long: ") + path);
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    Fail(std::string("cannot connect to ") + path + ": " + std::strerror(errno));
  setenv("WAYLAND_SOCKET", std::to_string(fd).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DISPLAY");
  execvp(argv[0], argv);
  Fail(std::string("cannot run ") + argv[0] + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "face")
      return Face(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 7 && std::string(argv[1]) == "face-in")
      return FaceIn(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (argc >= 4 && std::string(argv[1]) == "with-socket") return WithSocket(argv[2], argv + 3);
    Fail(
        "usage: wayland_probe face FRM HH:MM:SS K SCALE | face-in FRM HH:MM:SS K SCALE PNG | "
        "with-socket PATH PROGRAM [ARG...]");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
