// What a backend tells once: each kind once, through the backend's report, whose answer ends the
// loop as a handler's error does.
#include "platform/told_once.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/null/null_backend.h"

namespace {

TEST(ToldOnce, EachKindOnceThroughTheBackendsReport) {
  NullBackend backend;
  ToldOnce told(backend);
  told.Tell("X error 11 on request 53.0", "X error 11 on request 53.0: refused");
  told.Tell("X error 11 on request 53.0", "X error 11 on request 53.0: lost");
  told.Tell("X error 11 on request 53.1", "X error 11 on request 53.1: refused");
  told.Tell("Xft.dpi ignored");
  told.Tell("Xft.dpi ignored");
  EXPECT_EQ(backend.errors,
            (std::vector<std::string>{"X error 11 on request 53.0: refused",
                                      "X error 11 on request 53.1: refused", "Xft.dpi ignored"}));
  EXPECT_FALSE(backend.quit);

  backend.go_on_after_error = false;
  told.Tell("GDK_SCALE ignored");
  EXPECT_TRUE(backend.quit) << "a report that says to end did not end the loop";
}

}  // namespace
