// The clock the tests set: Now() returns it.
#pragma once

#include "platform/date_time.h"

void SetTestNow(TDateTime t);
