// The clock's face at 1x as it should look at h:m:s: black ground, the strip's digits and the
// colon picture, taken from the window's own pictures. For the tests and benchmarks that set what
// the window shows beside it.
#pragma once

#include "platform/bitmap.h"
#include "platform/components/graphics.h"
#include "zegar/zegar.h"

inline Bitmap32 ExpectedFace(const TOkno& okno, int h, int m, int s) {
  Bitmap32 face(780, 149);
  const int digits[6] = {h / 10, h % 10, m / 10, m % 10, s / 10, s % 10};
  const int lefts[6] = {20, 120, 291, 391, 562, 662};
  for (int i = 0; i < 6; ++i) {
    TBitmap digit;
    okno.Cyfry->GetBitmap(digits[i], &digit);
    face.Blit(digit.Pixels(), lefts[i], 0);
  }
  const Bitmap32& colon = okno.Kropki1->Picture()->Graphic()->Pixels();
  face.Blit(colon, 220, 0);
  face.Blit(colon, 491, 0);
  return face;
}
