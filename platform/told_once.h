// What a backend tells the user of once only: something it works around (a setting it ignores,
// a picture the server refused) that would come back at every reading or redraw and fill the
// log. It goes out through the backend's ReportError, the one place that tells the user of an
// error, and its answer is taken as the Delivery takes it: false ends the loop.
#pragma once

#include <set>
#include <string>

#include "platform/backend.h"

class ToldOnce {
 public:
  explicit ToldOnce(Backend& backend) : backend_(backend) {}

  // Tells `message` unless a message of the same `kind` was told already.
  void Tell(const std::string& kind, const std::string& message) {
    if (told_.insert(kind).second && !backend_.ReportError(message)) backend_.Quit();
  }
  // Tells `message` unless it was told already.
  void Tell(const std::string& message) { Tell(message, message); }

 private:
  Backend& backend_;
  std::set<std::string> told_;
};
