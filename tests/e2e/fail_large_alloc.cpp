// Preloaded into the clock by the out-of-memory case: every request for 128 KiB or more fails,
// as on a machine that has run out, while the small ones of connecting to the X server still
// succeed. The application icon's largest picture is the first request past that size.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) noexcept {
  if (size >= 128 * 1024) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
