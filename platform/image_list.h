// An image list: equally sized 32-bit pictures kept as raw pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/components.h"
#include "platform/graphics.h"

class TImageList : public TComponent {
 public:
  int Width = 16, Height = 16;

  int Count() const { return count_; }
  // Adds a picture of the list's size.
  void Add(const Bitmap32& picture);
  // Reads the stored "Li" block; its sizes become the list's.
  void ReadData(std::span<const std::uint8_t> block);
  std::vector<std::uint8_t> WriteData() const;

  // Replaces the content of `Image` with a copy of picture `Index`. Copies nothing when the list
  // is empty or `Image` is missing; raises "Invalid ImageList Index" for an index outside it.
  void GetBitmap(int Index, TBitmap* Image) const;

 private:
  int count_ = 0;
  std::vector<std::uint8_t> pixels_;
};
