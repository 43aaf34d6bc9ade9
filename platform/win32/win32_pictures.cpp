#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/best_fit.h"
#include "platform/errors.h"
#include "platform/win32/win32_internal.h"

using namespace win32;

namespace {

// A 32-bit top-down DIB header for `width` x `height` pixels, bytes blue, green, red, alpha.
BITMAPINFO DibHeader(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A 32-bit DIB section holding a copy of `image`.
HBITMAP MakeDib(PictureView image) {
  const BITMAPINFO info = DibHeader(image.Width(), image.Height());
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr) throw OutOfResources(LastErrorText("CreateDIBSection"));
  const auto source = image.Bytes();
  std::copy(source.begin(), source.end(), static_cast<std::uint8_t*>(bits));
  return dib;
}

}  // namespace

// An icon from a picture with alpha: a 32-bit DIB section for the colours and a mask that is
// set where the picture is fully transparent (used only where alpha is not).
HICON win32::MakeIcon(const Bitmap32& image) {
  HBITMAP color = MakeDib(image.View());

  // Monochrome bitmap rows are padded to 16 bits.
  const std::size_t mask_row = (static_cast<std::size_t>(image.Width()) + 15) / 16 * 2;
  std::vector<std::uint8_t> mask_bits(mask_row * static_cast<std::size_t>(image.Height()), 0);
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      if (image.GetAlpha(x, y) == 0)
        mask_bits[static_cast<std::size_t>(y) * mask_row + static_cast<std::size_t>(x) / 8] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
  HBITMAP mask = CreateBitmap(image.Width(), image.Height(), 1, 1, mask_bits.data());
  if (mask == nullptr) {
    DeleteObject(color);
    throw OutOfResources(LastErrorText("CreateBitmap"));
  }

  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask;
  icon_info.hbmColor = color;
  HICON icon = CreateIconIndirect(&icon_info);
  // The icon holds copies of both bitmaps.
  DeleteObject(mask);
  DeleteObject(color);
  if (icon == nullptr) throw OutOfResources(LastErrorText("CreateIconIndirect"));
  return icon;
}

void Win32Backend::SetApplicationIcon(std::span<const Bitmap32> images) {
  if (images.empty() || application_ == nullptr) return;
  HICON big = MakeIcon(images[BestFit(images, GetSystemMetrics(SM_CXICON))]);
  HICON small = nullptr;
  try {
    small = MakeIcon(images[BestFit(images, GetSystemMetrics(SM_CXSMICON))]);
  } catch (...) {
    DestroyIcon(big);
    throw;
  }
  SendMessageW(application_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(application_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (big_icon_ != nullptr) DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  big_icon_ = big;
  small_icon_ = small;
}

PictureId Win32Backend::AddPicture(const Bitmap32& picture) {
  if (pictures_dc_ == nullptr) {
    pictures_dc_ = CreateCompatibleDC(nullptr);
    if (pictures_dc_ == nullptr) throw OutOfResources(LastErrorText("CreateCompatibleDC"));
    pictures_dc_default_ = GetCurrentObject(pictures_dc_, OBJ_BITMAP);
  }
  const PictureId id = next_picture_++;
  pictures_[id] = MakeDib(picture.View());  // the bitmap keeps a copy: no share is kept
  return id;
}

void Win32Backend::RemovePicture(PictureId picture) {
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) return;
  SelectObject(pictures_dc_, pictures_dc_default_);  // a bitmap selected into a DC stays
  DeleteObject(found->second);
  pictures_.erase(found);
}

void Win32Backend::PaintCanvas::FillRect(const Rect& area, Rgb color) {
  HBRUSH brush = CreateSolidBrush(RGB(color.r, color.g, color.b));
  if (brush == nullptr) throw OutOfResources(LastErrorText("CreateSolidBrush"));
  const RECT rect{area.left, area.top, area.right, area.bottom};
  ::FillRect(dc_, &rect, brush);
  DeleteObject(brush);
}

void Win32Backend::PaintCanvas::DrawPicture(PictureId picture, const Rect& source, Point at) {
  const auto found = backend_.pictures_.find(picture);
  if (found == backend_.pictures_.end()) throw UnknownPicture(picture);
  SelectObject(backend_.pictures_dc_, found->second);
  BitBlt(dc_, at.x, at.y, source.Width(), source.Height(), backend_.pictures_dc_, source.left,
         source.top, SRCCOPY);
}
