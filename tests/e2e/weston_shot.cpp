#include "tests/e2e/weston_shot.h"

#include <sys/wait.h>
#include <unistd.h>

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
    unsetenv("WAYLAND_DEBUG");
    execlp("weston-screenshooter", "weston-screenshooter", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  Bitmap32 shot;
  for (const auto& entry : fs::directory_iterator(scratch_dir)) {
    if (entry.path().filename().string().rfind("wayland-screenshot-", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    shot = DecodePng(png, {8192, 8192});
    fs::remove(entry.path());
  }
  return shot;
}

// The picture's coloured pixels are compared first, so most places fail on the first few.
std::optional<TPoint> FindPicture(const Bitmap32& shot, const Bitmap32& want) {
  std::vector<TPoint> marks;
  for (int y = 0; y < want.Height() && marks.size() < 64; y += 3)
    for (int x = 0; x < want.Width() && marks.size() < 64; x += 17)
      if (!(want.GetRgb(x, y) == Rgb{})) marks.push_back({x, y});
  for (int top = 0; top + want.Height() <= shot.Height(); ++top)
    for (int left = 0; left + want.Width() <= shot.Width(); ++left) {
      bool same = true;
      for (const TPoint& m : marks)
        if (!(shot.GetRgb(left + m.x, top + m.y) == want.GetRgb(m.x, m.y))) {
          same = false;
          break;
        }
      for (int y = 0; y < want.Height() && same; ++y)
        for (int x = 0; x < want.Width() && same; ++x)
          same = shot.GetRgb(left + x, top + y) == want.GetRgb(x, y);
      if (same) return TPoint{left, top};
    }
  return std::nullopt;
}

Bitmap32 ScalePixels(const Bitmap32& picture, int n) {
  Bitmap32 out(picture.Width() * n, picture.Height() * n);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, picture.GetRgb(x / n, y / n));
  return out;
}
