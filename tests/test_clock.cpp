/*
 * Now() returns the time SetTestNow last stored, 0 at first.
 */
#include "test_clock.h"

namespace {
TDateTime test_now = 0;
}

void SetTestNow(TDateTime t) { test_now = t; }
TDateTime Now() { return test_now; }
