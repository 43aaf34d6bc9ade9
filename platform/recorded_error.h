// No C++ exception may unwind through a C library's frames. A callback the library calls runs its
// work through Record, which keeps the first error and returns; the caller raises it with Raise
// once the call into the library has returned.
#pragma once

#include <exception>
#include <utility>

class RecordedError {
 public:
  template <class Work>
  void Record(Work&& work) noexcept {
    try {
      std::forward<Work>(work)();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }

  // Throws the error kept, if any, and forgets it.
  void Raise() {
    if (!first_) return;
    std::exception_ptr first = std::move(first_);
    first_ = nullptr;
    std::rethrow_exception(first);
  }

 private:
  std::exception_ptr first_;
};
