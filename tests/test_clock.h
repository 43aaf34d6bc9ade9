// A local clock that stands still at the time the test sets.
#pragma once

#include "platform/date_time.h"

class FixedClock final : public TLocalClock {
 public:
  TDateTime now = 0;
  TDateTime Now() const override { return now; }
};
