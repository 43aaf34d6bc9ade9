// The outputs the compositor offers, their scales, and those the window is on: which scale the
// window's buffers should have. Outputs are known by an opaque handle (the wl_output).
#pragma once

#include <algorithm>
#include <vector>

class OutputScales {
 public:
  using Output = const void*;
  // Larger scales are taken as this: a buffer of 780 x 149 at scale 4 is already 7 MB.
  static constexpr int kMaxScale = 4;

  void Add(Output output) { outputs_.push_back({output}); }
  // Gone from the compositor, so also left.
  void Remove(Output output) {
    std::erase_if(outputs_, [&](const Known& k) { return k.output == output; });
    std::erase(entered_, output);
  }
  // A scale takes effect with the output's next Done.
  void Scale(Output output, int factor) {
    if (Known* k = Find(output)) k->pending = std::clamp(factor, 1, kMaxScale);
  }
  void Done(Output output) {
    if (Known* k = Find(output)) k->scale = k->pending;
  }
  // Outputs not added here (bound by a decoration plugin for itself) carry no scale we know,
  // so the window's presence on them is not counted.
  void Enter(Output output) {
    if (Find(output) != nullptr &&
        std::find(entered_.begin(), entered_.end(), output) == entered_.end())
      entered_.push_back(output);
  }
  void Leave(Output output) { std::erase(entered_, output); }
  // The scale the compositor asks for the surface itself (wl_surface.preferred_buffer_scale):
  // once said, it is taken over any guess from the outputs.
  void Preferred(int factor) { preferred_ = std::clamp(factor, 1, kMaxScale); }

  // The largest scale of the outputs the window is on; before it is on any, of all outputs, so
  // that the first frame is already sharp on a single HiDPI screen.
  int Wanted() const {
    if (preferred_ != 0) return preferred_;
    int scale = 1;
    for (const Known& k : outputs_)
      if (entered_.empty() ||
          std::find(entered_.begin(), entered_.end(), k.output) != entered_.end())
        scale = std::max(scale, k.scale);
    return scale;
  }

 private:
  struct Known {
    Output output;
    int scale = 1;
    int pending = 1;
  };
  Known* Find(Output output) {
    for (Known& k : outputs_)
      if (k.output == output) return &k;
    return nullptr;
  }
  std::vector<Known> outputs_;
  std::vector<Output> entered_;
  int preferred_ = 0;  // not said
};
