// The clock's face as the end-to-end probes expect it, composed from the stored window
// description: six digits and two colons on black, 780 x 149.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/bitmap.h"

inline constexpr int kFaceWidth = 780, kFaceHeight = 149;
inline constexpr std::array<int, 6> kDigitX = {20, 120, 291, 391, 562, 662};
inline constexpr std::array<int, 2> kColonX = {220, 491};

struct FaceParts {
  std::vector<Bitmap32> digits;
  Bitmap32 colon;
};

// Throws on a file that cannot be read or lacks the strip or the colon.
FaceParts ReadFaceParts(const char* path);
Bitmap32 ComposeFace(const FaceParts& parts, int seconds_of_day);
// The time the cells of `shot` (a face-sized picture) show, '?' for a cell that is no digit.
std::string ReadCells(const FaceParts& parts, const Bitmap32& shot);
// "HH:MM:SS" as seconds of the day; -1 when it is no such time.
int ParseTime(const char* text);
