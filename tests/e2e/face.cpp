/*
 * Builds the expected clock face from the pictures stored in a window description, and reads the
 * time back out of a shot. ReadFaceParts comes first: ComposeFace copies its pictures into a new
 * bitmap, and ReadCells compares its digits with a shot's pixels. Both find the cells by kDigitX,
 * so they move together. ParseTime turns text into the seconds ComposeFace takes.
 */
#include "tests/e2e/face.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <variant>

#include "platform/formats/component_stream.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/png.h"

namespace {

// Searches the root's direct children only, not deeper ones. The result points into `root`, which
// must outlive it.
const Property* FindProperty(const ComponentRecord& root, const std::string& component,
                             const std::string& property) {
  for (const ComponentRecord& child : root.children)
    if (child.name == component)
      for (const Property& p : child.properties)
        if (p.name == property) return &p;
  return nullptr;
}

}  // namespace

FaceParts ReadFaceParts(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const ComponentRecord root = ReadComponentStream(bytes);
  const Property* strip = FindProperty(root, "Cyfry", "Bitmap");
  const Property* colon = FindProperty(root, "Kropki1", "Picture.Data");
  if (strip == nullptr || colon == nullptr)
    throw std::runtime_error("the description lacks the strip or the colon");
  const ImageListBlock block = ReadImageListBlock(std::get<Binary>(strip->value));
  FaceParts parts;
  // Widened before multiplying, so that the product is not cut to 32 bits; four bytes a pixel.
  const std::size_t picture_bytes = std::size_t{block.width} * block.height * 4;
  for (std::uint32_t d = 0; d < block.count; ++d)
    parts.digits.emplace_back(static_cast<int>(block.width), static_cast<int>(block.height),
                              block.pixels.subspan(d * picture_bytes, picture_bytes));
  // ComposeFace indexes this list by digit value without a check, so 0 to 9 must all be there.
  if (parts.digits.size() != 10) throw std::runtime_error("the strip does not hold ten digits");
  parts.colon = DecodePng(ReadPictureData(std::get<Binary>(colon->value)).bytes);
  return parts;
}

Bitmap32 ComposeFace(const FaceParts& parts, int seconds_of_day) {
  // 45296 gives 12, 754 % 60 = 34 and 56, so the cells show 1 2 3 4 5 6.
  const int h = seconds_of_day / 3600, m = seconds_of_day / 60 % 60, s = seconds_of_day % 60;
  const std::array<int, 6> digits = {h / 10, h % 10, m / 10, m % 10, s / 10, s % 10};
  Bitmap32 face(kFaceWidth, kFaceHeight);  // opaque black
  for (std::size_t i = 0; i < digits.size(); ++i)
    face.Blit(parts.digits[static_cast<std::size_t>(digits[i])], kDigitX[i], 0);
  for (int x : kColonX) face.Blit(parts.colon, x, 0);
  return face;
}

std::string ReadCells(const FaceParts& parts, const Bitmap32& shot) {
  std::string text;
  for (std::size_t i = 0; i < kDigitX.size(); ++i) {
    // Put in by position; the shot's own colons are not compared.
    if (i == 2 || i == 4) text += ':';
    char shown = '?';
    for (std::size_t d = 0; d < parts.digits.size() && shown == '?'; ++d) {
      // Whole pixels, so that a shot kept as the server's pixel values compares too.
      const Bitmap32& digit = parts.digits[d];
      // Rows are compared in bytes: the cell at x = 120 starts at byte 480.
      const std::size_t at = static_cast<std::size_t>(kDigitX[i]) * 4;
      bool same = true;
      for (int y = 0; y < kFaceHeight && y < digit.Height() && same; ++y)
        same = std::equal(digit.Row(y).begin(), digit.Row(y).end(),
                          shot.Row(y).begin() + static_cast<std::ptrdiff_t>(at));
      if (same) shown = static_cast<char>('0' + d);
    }
    text += shown;
  }
  return text;
}

int ParseTime(const char* text) {
  int h = 0, m = 0, s = 0;
  char end = 0;
  // The trailing %c catches leftover text: "12:34:56x" converts four items, not three, and is
  // refused. %2d accepts a sign, hence the tests below zero.
  if (std::sscanf(text, "%2d:%2d:%2d%c", &h, &m, &s, &end) != 3 || h > 23 || m > 59 || s > 59 ||
      h < 0 || m < 0 || s < 0)
    return -1;
  return h * 3600 + m * 60 + s;
}
