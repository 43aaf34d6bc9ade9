// The reader of the program's picture plan: whatever the bytes, it reads a plan or refuses them,
// and a plan it reads runs on surfaces of its pictures' sizes without a step outside one, at 1x
// and scaled. Anything else crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/x11/remote_pictures/known_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<known_plan::KnownPlan> known = known_plan::Read(std::span(data, size));
  if (!known) return 0;
  std::size_t pixels = 0;
  for (const known_plan::PictureKey& key : known->pictures)
    pixels += static_cast<std::size_t>(key.width) * static_cast<std::size_t>(key.height);
  if (pixels > (std::size_t{1} << 22)) return 0;  // large but sound: not worth the run
  for (const int scale : {1, 2}) {
    std::vector<Bitmap32> surfaces;
    for (const known_plan::PictureKey& key : known->pictures)
      surfaces.emplace_back(key.width * scale, key.height * scale);
    std::vector<PictureView> views;
    for (const Bitmap32& s : surfaces) views.push_back(s.View());
    const picture_plan::Plan plan = known_plan::Scaled(known->plan, scale);
    // Every step lies inside its surfaces, so the run makes every picture.
    if (picture_plan::Run(plan, views).pictures.size() != views.size()) std::abort();
  }
  return 0;
}
