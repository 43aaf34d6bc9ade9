#include "platform/posix/mapped_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace {

std::size_t Pages(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* MappedMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // A mapping starts on a page, which no alignment asked of a resource exceeds.
  (void)alignment;
  void* p = mmap(nullptr, Pages(bytes == 0 ? 1 : bytes), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void MappedMemory::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  (void)alignment;
  munmap(p, Pages(bytes == 0 ? 1 : bytes));
}
