// The clock window's face at fractional scales, as the null window system shows it: written out
// for an independent resampler to be compared with, compared, and what building it and a day of
// ticks cost. Driven by bench/face_scale.sh; prints figures, asserts nothing.
//
//   face_scale write DIR      the face at 12:34:56 and 09:58:07 (all ten digits), at 1x and at
//                             each scale: DIR/clock_HHMMSS_N.ppm, N the scale in 120ths
//   face_scale compare DIR    each DIR/ref_<method>_HHMMSS_N.ppm against the clock's face, and
//                             the clock's own resampler run on the whole 1x face at once
//   face_scale sweep          every scale in 120ths from 1/8 to 4 against the same filter run on
//                             the whole face at once
//   face_scale cost [DAYS [N...]]  the time to build the face at a new scale; pictures held
//                             after DAYS (default 1) days of ticks, every second of them; at
//                             the scales N in 120ths (default 1, 1.25, 1.5, 1.75 and 2)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/components/application.h"
#include "platform/components/resource_list.h"
#include "platform/null/null_backend.h"
#include "platform/scale/resample.h"
#include "resources/embedded.h"
#include "tests/expected_face.h"
#include "zegar/zegar.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 4> kScales = {150, 180, 210, 240};  // in 120ths
struct Time {
  int h, m, s;
};
constexpr std::array<Time, 2> kTimes = {{{12, 34, 56}, {9, 58, 7}}};
constexpr std::size_t kNoLimit = std::size_t{1} << 28;

// Whole seconds from midnight of a day, each to the millisecond, so that a day of steps adds up
// to no error.
class SteppedClock final : public TLocalClock {
 public:
  std::int64_t second = 0;
  TDateTime Now() const override {
    const TDateTime midnight = EncodeDateTime(2026, 12, 15, 0, 0, 0, 0);
    return midnight + static_cast<double>(second / 86400) +
           static_cast<double>(second % 86400 * 1000) / kMSecsPerDay;
  }
};

// The clock window built from its description on the null window system, as the program
// builds it, at a time the caller sets.
class Clock {
 public:
  explicit Clock(Time t) {
    resources_.Add("TOkno", "FORMDATA", {embedded::WindowDescription()});
    clock_.second = t.h * 3600 + t.m * 60 + t.s;
    app_.Initialize();
    app_.CreateForm(Okno);
    backend().PaintInvalidated();
  }
  ~Clock() {
    app_.Finalize();
    Okno = nullptr;
  }
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  NullBackend& backend() { return *backend_; }

  // The screen at `scale`, everything painted.
  const Bitmap32& At(ScreenScale scale) {
    backend_->SetScale(scale);
    backend_->PaintInvalidated();
    Check();
    return backend_->screen;
  }

  // One second on: the clock moves, the timer fires, the window paints what it was asked to.
  std::vector<Rect> Tick() {
    ++clock_.second;
    backend_->Tick(backend_->timers.begin()->first);
    std::vector<Rect> painted = backend_->PaintInvalidated();
    // The null window system records every draw; a day of them is not what is measured.
    backend_->draws.clear();
    backend_->invalidated.clear();
    backend_->log.clear();
    Check();
    return painted;
  }

  // The 1x face as it should look at h:m:s, from the window's own pictures.
  Bitmap32 Expected(Time t) const { return ExpectedFace(*Okno, t.h, t.m, t.s); }

 private:
  void Check() const {
    if (!backend_->errors.empty())
      throw std::runtime_error("the clock reported: " + backend_->errors.front());
  }
  TLResourceList resources_;
  SteppedClock clock_;
  NullBackend* backend_ = nullptr;
  TApplication app_{resources_, clock_, [this] {
                      auto made = std::make_unique<NullBackend>();
                      backend_ = made.get();
                      return made;
                    }};
};

std::string Stamp(Time t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.h, t.m, t.s);
  return text;
}

// Binary PPM: the one format both sides read without a library.
void WritePpm(const fs::path& path, const Bitmap32& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.Width() << ' ' << image.Height() << "\n255\n";
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      const Rgb c = image.GetRgb(x, y);
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bitmap32 ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  const auto number = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    long v = -1;
    in >> v;
    return v;
  };
  const long w = number(), h = number(), max = number();
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15 || max != 255)
    throw std::runtime_error(path.string() + " is not an 8-bit binary PPM");
  Bitmap32 image(static_cast<int>(w), static_cast<int>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char p[3];
      if (!in.read(reinterpret_cast<char*>(p), 3))
        throw std::runtime_error(path.string() + " is truncated");
      image.SetPixel(x, y, {p[0], p[1], p[2]});
    }
  return image;
}

// Which control of the window a logical x lies in.
std::string ControlAt(double x) {
  static const std::pair<int, const char*> kLefts[] = {
      {20, "Cyfra10godz"}, {120, "Cyfra01godz"}, {220, "Kropki1"},    {291, "Cyfra10min"},
      {391, "Cyfra01min"}, {491, "Kropki2"},     {562, "Cyfra10sek"}, {662, "Cyfra01sek"}};
  for (const auto& [left, name] : kLefts) {
    const int width = name[0] == 'K' ? 71 : 100;
    if (x >= left && x < left + width) return name;
  }
  return "ground";
}

struct Difference {
  std::array<double, 3> sum{};  // per channel r, g, b
  std::size_t pixels = 0, over_one = 0;
  int worst = 0, worst_x = 0, worst_y = 0;

  void Add(const Bitmap32& a, const Bitmap32& b, int dx = 0, int dy = 0) {
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) {
        const Rgb p = a.GetRgb(x, y), q = b.GetRgb(x + dx, y + dy);
        const int d[3] = {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)};
        for (int c = 0; c < 3; ++c) {
          sum[static_cast<std::size_t>(c)] += d[c];
          over_one += d[c] > 1 ? 1 : 0;
          if (d[c] > worst) worst = d[c], worst_x = x + dx, worst_y = y + dy;
        }
      }
    pixels += static_cast<std::size_t>(a.Width()) * static_cast<std::size_t>(a.Height());
  }
  double Mean(std::size_t c) const { return pixels ? sum[c] / static_cast<double>(pixels) : 0; }
  std::string Where(ScreenScale s) const {
    if (worst == 0) return "-";
    const double lx = worst_x * double(s.Denominator()) / s.Numerator();
    const double ly = worst_y * double(s.Denominator()) / s.Numerator();
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d) = 1x (%.1f,%.1f) %s", worst_x, worst_y, lx, ly,
                  ControlAt(lx).c_str());
    return text;
  }
};

int Write(const fs::path& dir) {
  fs::create_directories(dir);
  for (const Time t : kTimes) {
    Clock clock(t);
    if (clock.backend().screen != clock.Expected(t))
      throw std::runtime_error("the clock at 1x does not show " + Stamp(t));
    WritePpm(dir / ("clock_" + Stamp(t) + "_120.ppm"), clock.backend().screen);
    for (const int n : kScales)
      WritePpm(dir / ("clock_" + Stamp(t) + "_" + std::to_string(n) + ".ppm"),
               clock.At(ScreenScale::In120ths(n)));
  }
  return 0;
}

void PrintRow(double scale, const std::string& method, const Difference& d, ScreenScale s) {
  std::printf("%5.2f  %-34s %5.2f %5.2f %5.2f  %5.2f  %4d  %9zu  %s\n", scale, method.c_str(),
              d.Mean(0), d.Mean(1), d.Mean(2), (d.Mean(0) + d.Mean(1) + d.Mean(2)) / 3, d.worst,
              d.over_one, d.Where(s).c_str());
}

int Compare(const fs::path& dir) {
  // The references the script made, named ref_<method>_HHMMSS_N.ppm, in the script's order.
  std::vector<std::string> methods;
  if (std::ifstream list(dir / "methods"); list)
    for (std::string m; std::getline(list, m);)
      if (!m.empty()) methods.push_back(m);

  std::printf("Face shown against each resampling of the whole 1x face, over %zu faces.\n",
              kTimes.size());
  std::printf(
      "Mean |difference| per channel (0..255), largest, channel values off by more than 1 "
      "(of faces x W x H x 3),\nand the first pixel with the largest, in reading order "
      "(device, then 1x, and the control there).\n\n");
  std::printf("scale  %-34s %5s %5s %5s  %5s  %4s  %9s  %s\n", "whole 1x face resampled by", "R",
              "G", "B", "mean", "max", ">1", "largest at");
  for (const int n : kScales) {
    const ScreenScale s = ScreenScale::In120ths(n);
    const double scale = n / 120.0;
    // The layer's own filter on the whole face at once: what the tiles must add up to.
    Difference own;
    for (const Time t : kTimes) {
      const Bitmap32 shown =
          ReadPpm(dir / ("clock_" + Stamp(t) + "_" + std::to_string(n) + ".ppm"));
      const Bitmap32 one = ReadPpm(dir / ("clock_" + Stamp(t) + "_120.ppm"));
      const ScaledPicture whole =
          ResampleDevice(one.View(), {0, 0, shown.Width(), shown.Height()}, s, kNoLimit);
      own.Add(shown, whole.pixels);
    }
    PrintRow(scale, "the clock's own, all at once", own, s);
    for (const std::string& m : methods) {
      Difference d;
      for (const Time t : kTimes) {
        const Bitmap32 shown =
            ReadPpm(dir / ("clock_" + Stamp(t) + "_" + std::to_string(n) + ".ppm"));
        const fs::path ref = dir / ("ref_" + m + "_" + Stamp(t) + "_" + std::to_string(n) + ".ppm");
        if (!fs::exists(ref)) continue;
        const Bitmap32 other = ReadPpm(ref);
        if (other.Width() != shown.Width() || other.Height() != shown.Height())
          throw std::runtime_error(ref.string() + " is not the size of the face shown");
        d.Add(shown, other);
      }
      if (d.pixels) PrintRow(scale, m, d, s);
    }
    std::printf("\n");
  }
  return 0;
}

// The area cut into pieces at random columns and rows.
std::vector<Rect> Pieces(int width, int height, std::mt19937& cuts) {
  const auto edges = [&](int length) {
    std::vector<int> at{0, length};
    for (int i = 0; i < 7; ++i)
      at.push_back(std::uniform_int_distribution<int>(1, length - 1)(cuts));
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
  };
  const std::vector<int> xs = edges(width), ys = edges(height);
  std::vector<Rect> pieces;
  for (std::size_t j = 0; j + 1 < ys.size(); ++j)
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
      pieces.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
  std::shuffle(pieces.begin(), pieces.end(), cuts);
  return pieces;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::size_t HeldBytes(const NullBackend& b) {
  std::size_t bytes = 0;
  for (const auto& [id, view] : b.pictures) bytes += view.Bytes().size();
  return bytes;
}

int Cost(int days, std::vector<int> scales) {
  constexpr int kRuns = 21;
  std::printf(
      "Build at a new scale: ScaleChanged, then every device pixel painted (median of "
      "%d runs, each from 1x; 1x from 2x).\n",
      kRuns);
  std::printf(
      "A day of ticks: the clock from 00:00:00, one tick a second for %d x 86400 s, "
      "each tick's repaint done;\n",
      days);
  std::printf(
      "pictures the window system holds after it, their pixel bytes, and how many were "
      "ever made.\nEach painted area is checked against the clock's resampler run on the "
      "whole 1x face, and the\nwhole screen every 3607 s and every hour, after exposing it in "
      "random pieces (day 1 only).\nLater days: pictures made, and the mean time of a tick "
      "with its repaint on the null window system.\n\n");
  std::printf(
      "scale  build ms (min..max)       held  KiB held   made at start  made in day 1  "
      "made later  us/tick  largest diff (areas checked)\n");
  for (const int n : scales) {
    const ScreenScale s = ScreenScale::In120ths(n);
    Time t{0, 0, 0};
    Clock clock(t);
    NullBackend& b = clock.backend();
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
      clock.At(n == 120 ? ScreenScale::In120ths(240) : ScreenScale());
      const auto start = std::chrono::steady_clock::now();
      clock.At(s);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    const std::size_t at_start = b.pictures.size();
    const std::size_t added_before = b.pictures_added;

    int worst = 0;
    std::string worst_at = "-";
    long checked = 0;
    std::mt19937 cuts(n);
    std::size_t after_day1 = 0;
    const auto check = [&](const Rect& device, Time now) {
      const Bitmap32 face = clock.Expected(now);
      const ScaledPicture want = ResampleDevice(face.View(), device, s, kNoLimit);
      Difference d;
      d.Add(want.pixels, b.screen, device.left, device.top);
      ++checked;
      if (d.worst > worst) {
        worst = d.worst;
        worst_at = Stamp(now) + " " + d.Where(s);
      }
    };
    std::chrono::steady_clock::time_point later_start;
    for (int day = 0; day < days; ++day) {
      if (day == 1) later_start = std::chrono::steady_clock::now();
      for (int second = 1; second <= 86400; ++second) {
        const std::vector<Rect> painted = clock.Tick();
        const int shown = second % 86400;
        const Time now{shown / 3600, shown / 60 % 60, shown % 60};
        if (day > 0) continue;  // later days only show that nothing new is made
        if (shown % 3600 == 0 || second % 3607 == 0) {
          // Once an hour the screen is lost and exposed again in pieces cut anywhere, as a
          // window system's exposes come: each piece must show what the whole face gives.
          if (shown % 3600 == 0) {
            b.screen.Fill({255, 0, 255});
            for (const Rect& piece : Pieces(b.screen.Width(), b.screen.Height(), cuts))
              b.Paint(piece);
            b.draws.clear();
          }
          check({0, 0, b.screen.Width(), b.screen.Height()}, now);
        } else
          for (const Rect& area : painted) check(area, now);
      }
      if (day == 0) after_day1 = b.pictures_added;
    }
    std::string later = "-", tick = "-";
    if (days > 1) {
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - later_start)
              .count();
      later = std::to_string(b.pictures_added - after_day1);
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", us / (86400.0 * (days - 1)));
      tick = text;
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "%5.2f  %7.2f (%6.2f..%6.2f)  %6zu  %8zu   %13zu  %13zu  %10s  %7s  %d at %s (%ld)\n",
        n / 120.0, Median(ms), sorted.front(), sorted.back(), b.pictures.size(),
        HeldBytes(b) / 1024, at_start, after_day1 - added_before, later.c_str(), tick.c_str(),
        worst, worst_at.c_str(), checked);
    std::fflush(stdout);
  }
  return 0;
}

// Every scale a window can be told, in 120ths from 1/8 to 4: the face as first painted and after
// two ticks that carry into the minutes, against the clock's resampler on the whole 1x face.
int Sweep() {
  int worst = 0;
  std::size_t off = 0, scales_off = 0;
  std::string worst_at = "-";
  for (int n = ScreenScale::kFractionalUnit / 8; n <= 4 * ScreenScale::kFractionalUnit; ++n) {
    const ScreenScale s = ScreenScale::In120ths(n);
    Clock clock({12, 34, 58});
    Difference d;
    const auto check = [&](Time t) {
      const Bitmap32& shown = clock.backend().screen;
      const Bitmap32 face = clock.Expected(t);
      d.Add(ResampleDevice(face.View(), {0, 0, shown.Width(), shown.Height()}, s, kNoLimit).pixels,
            shown);
      if (d.worst > worst) {
        worst = d.worst;
        char text[16];
        std::snprintf(text, sizeof text, "%d/120 ", n);
        worst_at = text + Stamp(t) + " " + d.Where(s);
      }
    };
    // At 1 the window is already painted: telling it the scale it has changes nothing.
    if (n != ScreenScale::kFractionalUnit) clock.At(s);
    check({12, 34, 58});
    clock.Tick();
    clock.Tick();
    check({12, 35, 0});
    off += d.over_one;
    scales_off += d.worst > 0 ? 1 : 0;
  }
  std::printf(
      "Every scale from 15/120 to 480/120 in 120ths, first paint and after 12:34:58 -> "
      "12:35:00:\nlargest difference from the clock's resampler on the whole face %d (at %s);\n"
      "scales with any difference %zu, values off by more than 1: %zu\n\n",
      worst, worst_at.c_str(), scales_off, off);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 3) return Write(argv[2]);
    if (mode == "compare" && argc == 3) return Compare(argv[2]);
    if (mode == "sweep" && argc == 2) return Sweep();
    if (mode == "cost") {
      std::vector<int> scales;
      for (int i = 3; i < argc; ++i) scales.push_back(std::atoi(argv[i]));
      if (scales.empty()) scales = {120, 150, 180, 210, 240};
      for (const int n : scales)
        if (n < ScreenScale::kFractionalUnit / 8 || n > 4 * ScreenScale::kFractionalUnit)
          throw std::runtime_error("scales are in 120ths, from 15 to 480");
      return Cost(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1, std::move(scales));
    }
    std::fprintf(stderr,
                 "usage: face_scale write DIR | compare DIR | sweep | cost [DAYS [N...]]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "face_scale: %s\n", e.what());
    return 1;
  }
}
