// Memory straight from the kernel, a mapping per block, unmapped when the block is given back:
// for work whose scratch must leave nothing behind in the heap once it is done (the heap keeps
// the pages of freed blocks that lie between blocks still in use).
#pragma once

#include <cstddef>
#include <memory_resource>

class MappedMemory : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

// Scratch for one piece of work: pools over MappedMemory, all given back to the kernel when it
// goes.
class Scratch : public std::pmr::memory_resource {
 public:
  Scratch() : pools_(Options(), &mapped_) {}

 private:
  static std::pmr::pool_options Options() {
    std::pmr::pool_options options;
    options.largest_required_pool_block = 16 * 1024;  // larger blocks are mappings of their own
    return options;
  }
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    return pools_.allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    pools_.deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  MappedMemory mapped_;
  std::pmr::unsynchronized_pool_resource pools_;
};
