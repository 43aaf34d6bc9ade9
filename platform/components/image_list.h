// An image list: equally sized 32-bit pictures, kept as raw pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/components/components.h"
#include "platform/components/graphics.h"
#include "platform/in_place.h"

class TImageList : public TComponent {
 public:
  int Width = 16, Height = 16;

  int Count() const { return static_cast<int>(pictures_.size()); }
  // Adds a picture of the list's size; its pixels are shared, not copied.
  void Add(const Bitmap32& picture);
  // Reads the stored "Li" block; its sizes become the list's. The pictures stay where they lie
  // in `block`, which must outlive the list (the program's built-in data does).
  void ReadData(std::span<const std::uint8_t> block);
  template <OwningTemporary R>
  void ReadData(R&&) = delete;
  // The pictures in order, each sharing its pixels.
  std::span<const Bitmap32> Pictures() const { return pictures_; }

  // Makes `Image` show picture `Index`: afterwards it is equal to that picture pixel for pixel
  // and shares its pixels (a later change to either is the changer's own). Copies nothing when
  // the list is empty or `Image` is missing; raises "Invalid ImageList Index" for an index
  // outside it.
  void GetBitmap(int Index, TBitmap* Image) const;

 private:
  std::vector<Bitmap32> pictures_;
};
