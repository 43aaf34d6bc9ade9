// The clock window built from its embedded description on the null window system, started at
// 12:34:50 and painted once, for the tests that look at the pictures it hands over.
#pragma once

#include <memory>

#include "platform/components/application.h"
#include "platform/components/resource_list.h"
#include "platform/null/null_backend.h"
#include "resources/embedded.h"
#include "test_clock.h"
#include "zegar/zegar.h"

struct ClockOnNull {
  ClockOnNull() {
    resources.Add("TOkno", "FORMDATA", {embedded::WindowDescription()});
    clock.now = EncodeDateTime(2026, 12, 15, 12, 34, 50, 0);
    application.Initialize();
    application.CreateForm(form);
    backend->PaintInvalidated();
  }
  ~ClockOnNull() { application.Finalize(); }
  // The next second, painted.
  void Tick() {
    clock.Advance(1);
    backend->Tick(backend->timers.begin()->first);
    backend->PaintInvalidated();
  }

  TLResourceList resources;
  FixedClock clock;
  NullBackend* backend = nullptr;
  TApplication application{resources, clock, [this] {
                             auto made = std::make_unique<NullBackend>();
                             backend = made.get();
                             return made;
                           }};
  TOkno* form = nullptr;
};
