// A small helper for the Wayland end-to-end tests: it reads the time off the compositor's
// output, through the screenshooter of a Weston started with --debug (WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR name it) or from a screenshot taken by the test, and starts the clock on a
// connection it hands over.
//
//   wayland_probe time FRM SCALE [HH:MM:SS]   waits until the output shows the face of some
//                                             time (other than HH:MM:SS if given), with every
//                                             pixel SCALE x SCALE; prints it and the face's
//                                             top-left corner in output pixels
//   wayland_probe face FRM HH:MM:SS K SCALE   waits until the output shows the face of
//                                             HH:MM:SS + k seconds, 0 <= k <= K; prints k and
//                                             the corner
//   Both wait up to 30 s: they return as soon as the output shows what they look for.
//   wayland_probe face-in FRM HH:MM:SS K SCALE PNG
//                                             the same in one PNG picture, whole faces only;
//                                             prints k, the corner, the picture's width and
//                                             height and how many of its pixels outside the
//                                             face are not black; exit 1 when none is there
//   wayland_probe fitted FRM HH:MM:SS K N/D PICTURE [X Y WIDTH HEIGHT]
//                                             the face shown at scale N/D (filtered, as the
//                                             window draws it) in PICTURE (a PNG file, or
//                                             x11: for the root window of DISPLAY), or in that
//                                             part of it: found where its ball grid's first
//                                             pixel matches, then each cell of the face of HH:MM:SS
//                                             + k s, 0 <= k <= K, compared with the whole 1x face
//                                             resampled at once; prints k, the face's corner,
//                                             its width and height, and the largest and mean
//                                             difference per channel; exit 1 when no face
//                                             matches (saying how the nearest differs)
//   wayland_probe with-socket PATH PROGRAM [ARG...]
//                                             connects to the compositor's socket PATH and
//                                             runs PROGRAM with WAYLAND_SOCKET set to that
//                                             connection, WAYLAND_DISPLAY and DISPLAY unset
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/formats/png.h"
#include "platform/scale/screen_scale.h"
#include "tests/e2e/face.h"
#include "tests/e2e/weston_shot.h"
#include "tests/support/resample_picture.h"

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

int ParseTimeOrFail(const char* text) {
  const int t = ParseTime(text);
  if (t < 0) Fail(std::string("not a time HH:MM:SS: ") + text);
  return t;
}

struct Shown {
  int time;
  Point corner;  // the face's top-left corner in output pixels
};

// Reads the face off screenshots: the left colon, which every face has, says where the face
// is; its digit cells say which time it shows; a shot taken while the cells of one tick are
// half painted is no whole face and is taken again.
class FaceReader {
 public:
  FaceReader(const char* frm, int scale) : parts_(ReadFaceParts(frm)), scale_(scale) {
    colon_ = Screen(InFace(parts_.colon));
    for (const Bitmap32& digit : parts_.digits) digits_.push_back(Screen(InFace(digit)));
    if (mkdtemp(dir_) == nullptr) Fail("cannot make a scratch directory");
  }
  ~FaceReader() { std::filesystem::remove_all(dir_); }
  FaceReader(const FaceReader&) = delete;
  FaceReader& operator=(const FaceReader&) = delete;

  // Waits until `wanted` holds for the face shown; returns it, or fails naming what was shown.
  template <class Wanted>
  Shown Await(Wanted wanted, const std::string& what) {
    std::string last = "no screenshot";
    const double deadline = Seconds() + kLimit;
    do {
      const Bitmap32 shot = WestonScreenshot(dir_);
      if (!shot.Empty()) {
        last = "no colon on the output";
        if (const auto shown = Read(shot, last)) {
          if (wanted(shown->time)) return *shown;
          last = "shows " + Text(shown->time);
        }
      }
      usleep(20'000);
    } while (Seconds() < deadline);
    Fail("the output does not show " + what + " at scale " + std::to_string(scale_) + " within " +
         std::to_string(kLimit) + " s (" + last + ")");
  }

  static std::string Text(int t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return text;
  }

 private:
  static constexpr int kLimit = 30;

  // What the face shows of a picture: the rows down to the face's height.
  static Bitmap32 InFace(const Bitmap32& picture) {
    Bitmap32 out(picture.Width(), std::min(picture.Height(), kFaceHeight));
    out.Blit(picture, 0, 0);
    return out;
  }
  // What the output shows of a picture in the face, and where it shows what is at x.
  Bitmap32 Screen(const Bitmap32& picture) const {
    return ReliableRows(ScalePixels(picture, scale_), scale_);
  }
  Point ScreenAt(Point face, int x) const {
    return {face.x + x * scale_, face.y + (scale_ > 1 ? 1 : 0)};
  }

  std::optional<Shown> Read(const Bitmap32& shot, std::string& last) {
    const auto colon = FindPicture(shot, colon_);
    if (!colon) return std::nullopt;
    const Point face{colon->x - kColonX[0] * scale_, colon->y - (scale_ > 1 ? 1 : 0)};
    int t = 0;
    for (std::size_t i = 0; i < kDigitX.size(); ++i) {
      int d = 0;
      while (d < 10 &&
             !ShowsAt(shot, digits_[static_cast<std::size_t>(d)], ScreenAt(face, kDigitX[i])))
        ++d;
      if (d == 10) {
        last = "digit cell " + std::to_string(i) + " shows no digit";
        return std::nullopt;
      }
      t = t * 10 + d;
    }
    // The six digits as a time of day; those that make none are no face.
    const int h = t / 10000, m = t / 100 % 100, s = t % 100;
    if (h > 23 || m > 59 || s > 59) {
      last = "the cells show " + std::to_string(t) + ", no time";
      return std::nullopt;
    }
    const int seconds = h * 3600 + m * 60 + s;
    if (!ShowsAt(shot, Face(seconds), ScreenAt(face, 0))) {
      last = "shows " + Text(seconds) + ", not a whole face";
      return std::nullopt;
    }
    return Shown{seconds, face};
  }

  const Bitmap32& Face(int t) {
    auto it = faces_.find(t);
    if (it == faces_.end()) it = faces_.emplace(t, Screen(ComposeFace(parts_, t))).first;
    return it->second;
  }

  FaceParts parts_;
  int scale_;
  Bitmap32 colon_;
  std::vector<Bitmap32> digits_;
  std::map<int, Bitmap32> faces_;
  char dir_[24] = "/tmp/zegar-probe-XXXXXX";
};

int ParseScale(const char* text) {
  const int scale = std::atoi(text);
  if (scale < 1) Fail("SCALE must be 1 or more");
  return scale;
}

int Time(const char* frm, const char* scale_text, const char* other_text) {
  const int other = other_text != nullptr ? ParseTimeOrFail(other_text) : -1;
  const Shown shown =
      FaceReader(frm, ParseScale(scale_text))
          .Await([&](int t) { return t != other; },
                 other_text != nullptr ? "a face other than " + std::string(other_text) : "a face");
  std::printf("%s %d %d\n", FaceReader::Text(shown.time).c_str(), shown.corner.x, shown.corner.y);
  return 0;
}

int Face(const char* frm, const char* start_text, const char* k_text, const char* scale_text) {
  const int start = ParseTimeOrFail(start_text);
  const int max_k = std::atoi(k_text);
  if (max_k < 0) Fail("K must be 0 or more");
  const Shown shown =
      FaceReader(frm, ParseScale(scale_text))
          .Await([&](int t) { return (t - start + 86400) % 86400 <= max_k; },
                 "the face of " + std::string(start_text) + " + 0.." + k_text + " s");
  std::printf("%d %d %d\n", (shown.time - start + 86400) % 86400, shown.corner.x, shown.corner.y);
  return 0;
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
  Point at;
};

std::optional<Found> FindFace(const Bitmap32& shot, const std::vector<Bitmap32>& faces) {
  for (std::size_t k = 0; k < faces.size(); ++k)
    if (const auto at = FindPicture(shot, faces[k])) return Found{k, *at};
  return std::nullopt;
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

// The window resamples its cells apart, within 1 of the whole face resampled at once; one more
// for a compositor that blends the opaque buffer onto its own in 8 bits. A cell showing another
// digit, or a face shifted by a pixel, differs by far more (balls are 100 and more apart from
// black), and a compositor that filtered the buffer again would blur every ball's edge.
constexpr int kMaxDifference = 2;
constexpr double kMaxMeanDifference = 0.5;
// A pixel of the ball grid rather than of the ground (the faintest arcs, shrunk, stay above).
constexpr int kLit = 40;

// Where in `region` of `shot` the face `want` may lie, wholly inside it: wherever the face's
// first lit pixel (in reading order: an arc of the grid's first row, the same in every face)
// falls on a pixel that matches it. A frame or a neighbour beside the face leaves these alone.
std::vector<Point> Places(const Bitmap32& want, const Bitmap32& shot, const Rect& region) {
  Point pivot{-1, -1};
  for (int y = 0; y < want.Height() && pivot.y < 0; ++y)
    for (int x = 0; x < want.Width() && pivot.y < 0; ++x) {
      const Rgb c = want.GetRgb(x, y);
      if (std::max({c.r, c.g, c.b}) > kLit) pivot = {x, y};
    }
  std::vector<Point> places;
  if (pivot.y < 0) return places;
  const Rgb p = want.GetRgb(pivot.x, pivot.y);
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) {
      const Rgb c = shot.GetRgb(x, y);
      const Point at{x - pivot.x, y - pivot.y};
      if (std::abs(c.r - p.r) <= kMaxDifference && std::abs(c.g - p.g) <= kMaxDifference &&
          std::abs(c.b - p.b) <= kMaxDifference && at.x >= region.left && at.y >= region.top &&
          at.x + want.Width() <= region.right && at.y + want.Height() <= region.bottom)
        places.push_back(at);
    }
  return places;
}

struct Difference {
  int most = 0;
  double mean = 0;
};

// How `shot` at `at` differs from `want` over `area` of `want`.
Difference Compare(const Bitmap32& want, const Rect& area, const Bitmap32& shot, Point at) {
  Difference d;
  long sum = 0, count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const int sx = x + at.x, sy = y + at.y;
      const Rgb a = want.GetRgb(x, y);
      const Rgb b = sx >= 0 && sy >= 0 && sx < shot.Width() && sy < shot.Height()
                        ? shot.GetRgb(sx, sy)
                        : Rgb{255, 0, 255};
      for (const int diff : {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) {
        d.most = std::max(d.most, diff);
        sum += diff;
        ++count;
      }
    }
  d.mean = count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0;
  return d;
}

// The root window of the X display DISPLAY names, where a nested compositor shows its output.
Bitmap32 XRootShot() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) Fail("cannot connect to the X display");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        screen->width_in_pixels, screen->height_in_pixels, ~0u),
                          nullptr);
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  // Only the depth-24 screen the tests start, 32 bits a pixel, blue in the low byte.
  if (image == nullptr || image->depth != 24 ||
      static_cast<std::size_t>(xcb_get_image_data_length(image)) != bytes) {
    std::free(image);
    xcb_disconnect(c);
    Fail("cannot read the X display's root window as a 24-bit image");
  }
  Bitmap32 shot(width, height);
  const std::uint8_t* data = xcb_get_image_data(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = data + (static_cast<std::size_t>(y) * width + x) * 4;
      shot.SetPixel(x, y, {p[2], p[1], p[0]});
    }
  std::free(image);
  xcb_disconnect(c);
  return shot;
}

// A PNG file, or "x11:" for the X display's root window.
Bitmap32 ReadShot(const std::string& source) {
  if (source == "x11:") return XRootShot();
  std::ifstream in(source, std::ios::binary);
  if (!in) Fail("cannot read " + source);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  return DecodePng(png, {8192, 8192});
}

int Fitted(char** args, int count) {
  const FaceParts parts = ReadFaceParts(args[0]);
  const int start = ParseTimeOrFail(args[1]);
  const int max_k = std::atoi(args[2]);
  int num = 0, den = 0;
  char end = 0;
  if (max_k < 0 || std::sscanf(args[3], "%d/%d%c", &num, &den, &end) != 2)
    Fail("K must be 0 or more and the scale N/D");
  const ScreenScale scale(num, den);
  const Bitmap32 shot = ReadShot(args[4]);
  Rect region{0, 0, shot.Width(), shot.Height()};
  if (count == 9) {
    const int x = std::atoi(args[5]), y = std::atoi(args[6]);
    region = region.Intersect({x, y, x + std::atoi(args[7]), y + std::atoi(args[8])});
  }
  const int width = static_cast<int>(scale.Round(kFaceWidth));
  const int height = static_cast<int>(scale.Round(kFaceHeight));
  auto resampled = [&](int k) {
    const Bitmap32 face = ComposeFace(parts, (start + k) % 86400);
    const ScaledPicture whole =
        ResampleArea(face.View(), {0, 0, kFaceWidth, kFaceHeight}, scale, 1u << 26);
    Bitmap32 want(width, height);
    want.Blit(whole.pixels, 0, 0);
    return want;
  };
  const std::vector<Point> places = Places(resampled(0), shot, region);
  if (places.empty()) Fail(std::string(args[4]) + " shows no part of the face's ball grid there");

  std::vector<int> lefts(kDigitX.begin(), kDigitX.end());
  lefts.insert(lefts.end(), kColonX.begin(), kColonX.end());
  std::string nearest;
  double nearest_mean = 1e9;
  for (int k = 0; k <= max_k; ++k) {
    const Bitmap32 want = resampled(k);
    for (const Point at : places) {
      Difference worst;
      double mean_sum = 0;
      std::string why;
      for (std::size_t i = 0; i < lefts.size() && why.empty(); ++i) {
        const int cell_width = i < kDigitX.size() ? 100 : 71;
        const Rect cell = DeviceRect({lefts[i], 0, lefts[i] + cell_width, kFaceHeight}, scale)
                              .Intersect({0, 0, width, height});
        const Difference d = Compare(want, cell, shot, at);
        worst.most = std::max(worst.most, d.most);
        mean_sum += d.mean;
        if (d.most > kMaxDifference || d.mean > kMaxMeanDifference) {
          why = "cell " + std::to_string(i) + " differs by up to " + std::to_string(d.most) + ", " +
                std::to_string(d.mean) + " on average";
          if (d.mean < nearest_mean) {
            nearest_mean = d.mean;
            nearest = "the face of " + FaceReader::Text((start + k) % 86400) + " at " +
                      std::to_string(at.x) + "," + std::to_string(at.y) + ": " + why;
          }
        }
      }
      if (why.empty()) {
        std::printf("%d %d %d %d %d %d %.2f\n", k, at.x, at.y, width, height, worst.most,
                    mean_sum / static_cast<double>(lefts.size()));
        return 0;
      }
    }
  }
  std::fprintf(stderr,
               "wayland_probe: %s shows none of the faces of %s + 0..%s s at %s (nearest: %s)\n",
               args[4], args[1], args[2], args[3], nearest.c_str());
  return 1;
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
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "time" && (argc == 4 || argc == 5))
      return Time(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (command == "face" && argc == 6) return Face(argv[2], argv[3], argv[4], argv[5]);
    if (command == "face-in" && argc == 7)
      return FaceIn(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == "fitted" && (argc == 7 || argc == 11)) return Fitted(argv + 2, argc - 2);
    if (command == "with-socket" && argc >= 4) return WithSocket(argv[2], argv + 3);
    Fail(
        "usage: wayland_probe time FRM SCALE [HH:MM:SS] | face FRM HH:MM:SS K SCALE | "
        "face-in FRM HH:MM:SS K SCALE PNG | fitted FRM HH:MM:SS K N/D PICTURE [X Y WIDTH HEIGHT] | "
        "with-socket PATH PROGRAM [ARG...]");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
