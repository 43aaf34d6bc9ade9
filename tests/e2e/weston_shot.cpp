/*
 * Takes a picture of the compositor's output by running the screenshooter as a child process and
 * decoding the PNG it leaves, then compares such pictures with expected ones. Comparisons look at
 * colour only and work on raw rows of four bytes a pixel. ScalePixels and ReliableRows prepare the
 * expected picture for an output scale before it is searched for or checked at a place.
 */
#include "tests/e2e/weston_shot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/formats/png.h"

Bitmap32 WestonScreenshot(const std::string& scratch_dir) {
  namespace fs = std::filesystem;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(scratch_dir.c_str()) != 0) _exit(126);
    if (freopen("screenshooter.log", "a", stdout) != nullptr) dup2(fileno(stdout), 2);
    // With this variable set, libwayland would write its protocol trace to stderr, which now goes
    // to the log.
    unsetenv("WAYLAND_DEBUG");
    execlp("weston-screenshooter", "weston-screenshooter", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // A failed fork, a death by signal and a non-zero exit, such as the child's own 126 or 127, all
  // end in an empty picture.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  Bitmap32 shot;
  for (const auto& entry : fs::directory_iterator(scratch_dir)) {
    if (entry.path().filename().string().rfind("wayland-screenshot-", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    shot = DecodePng(png, {8192, 8192});
    // Removed once read, so that the next call in the same directory doesn't pick up an old
    // picture.
    fs::remove(entry.path());
  }
  return shot;
}

namespace {

// The fourth byte is left out, so pixels differing only there count as equal.
bool SameColour(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

// The picture's coloured pixels are compared first, so most places fail on the first few;
// plain pointers, so that the search stays quick in an unoptimised, sanitized build.
std::optional<Point> FindPicture(const Bitmap32& shot, const Bitmap32& want) {
  const std::uint8_t* const s = shot.Bytes().data();
  const std::uint8_t* const w = want.Bytes().data();
  const std::size_t shot_row = shot.RowBytes(), want_row = want.RowBytes();
  std::vector<std::size_t> marks;  // offsets into `want`, also usable relative to a place
  std::vector<std::size_t> shot_marks;
  // Samples up to 64 pixels that aren't black; an all-black picture gives no marks and every place
  // gets the full comparison.
  for (int y = 0; y < want.Height() && marks.size() < 64; y += 3)
    for (int x = 0; x < want.Width() && marks.size() < 64; x += 17)
      if (!(want.GetRgb(x, y) == Rgb{})) {
        marks.push_back(static_cast<std::size_t>(y) * want_row + static_cast<std::size_t>(x) * 4);
        // The same pixel has another offset here because the rows differ in length: (17, 3) is at
        // 1268 in a picture 100 wide, but at 3668 in a shot 300 wide.
        shot_marks.push_back(static_cast<std::size_t>(y) * shot_row +
                             static_cast<std::size_t>(x) * 4);
      }
  // A picture larger than the shot never enters the loops, so the result is nullopt.
  for (int top = 0; top + want.Height() <= shot.Height(); ++top)
    for (int left = 0; left + want.Width() <= shot.Width(); ++left) {
      const std::uint8_t* place =
          s + static_cast<std::size_t>(top) * shot_row + static_cast<std::size_t>(left) * 4;
      bool same = true;
      for (std::size_t i = 0; i < marks.size() && same; ++i)
        same = SameColour(place + shot_marks[i], w + marks[i]);
      for (int y = 0; y < want.Height() && same; ++y) {
        const std::uint8_t* a = place + static_cast<std::size_t>(y) * shot_row;
        const std::uint8_t* b = w + static_cast<std::size_t>(y) * want_row;
        for (int x = 0; x < want.Width() && same; ++x, a += 4, b += 4) same = SameColour(a, b);
      }
      if (same) return Point{left, top};
    }
  return std::nullopt;
}

bool ShowsAt(const Bitmap32& shot, const Bitmap32& want, Point at) {
  // Must come before the row pointers are formed, which would otherwise reach outside the shot.
  if (at.x < 0 || at.y < 0 || at.x + want.Width() > shot.Width() ||
      at.y + want.Height() > shot.Height())
    return false;
  for (int y = 0; y < want.Height(); ++y) {
    const std::uint8_t* a = shot.Row(at.y + y).data() + static_cast<std::size_t>(at.x) * 4;
    const std::uint8_t* b = want.Row(y).data();
    for (int x = 0; x < want.Width(); ++x, a += 4, b += 4)
      if (!SameColour(a, b)) return false;
  }
  return true;
}

Bitmap32 ScalePixels(const Bitmap32& picture, int n) {
  Bitmap32 out(picture.Width() * n, picture.Height() * n);
  // Integer division picks the source pixel: with n = 2, columns 0 and 1 read column 0, and 2 and
  // 3 read column 1.
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, picture.GetRgb(x / n, y / n));
  return out;
}

Bitmap32 ReliableRows(const Bitmap32& content, int n) {
  if (n <= 1 || content.Height() < 3) return content;
  const std::size_t row = content.RowBytes();
  // Skips one row of bytes: 120 rows become rows 1 to 118, so the result's top lies one pixel
  // below the content's.
  return Bitmap32(
      content.Width(), content.Height() - 2,
      content.Bytes().subspan(row, row * static_cast<std::size_t>(content.Height() - 2)));
}
