/*
 * Chooses by width alone, in one pass that tracks both possible answers.
 */
#include "platform/best_fit.h"

#include <stdexcept>

std::size_t BestFit(std::span<const Bitmap32> pictures, int size) {
  if (pictures.empty()) throw std::invalid_argument("BestFit: no pictures");
  std::size_t best = pictures.size(), largest = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const int w = pictures[i].Width();
    // Starting at pictures.size() marks no fit yet; for widths 16, 32, 48 and size 20 this settles
    // on 32.
    if (w >= size && (best == pictures.size() || w < pictures[best].Width())) best = i;
    if (w > pictures[largest].Width()) largest = i;
  }
  return best != pictures.size() ? best : largest;
}
