// Memory for a document's tree: handed out in order from growing blocks and
// given back all at once, so that building a tree costs a few instructions
// per allocation and freeing it costs nothing per node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace xml {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { Release(); }

  // `bytes` at a multiple of `align` (a power of two). Throws std::bad_alloc
  // when the system has no memory left.
  void* Allocate(std::size_t bytes, std::size_t align) {
    const std::uintptr_t at = (next_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    if (at < next_ || at > end_ || bytes > end_ - at) return Grow(bytes, align);
    next_ = at + bytes;
    return reinterpret_cast<void*>(at);
  }

  template <typename T>
  T* AllocateArray(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Allocate(count * sizeof(T), alignof(T)));
  }

  // Gives back the end of the latest allocation from `end` on, when it is
  // still the latest; otherwise does nothing.
  void Shrink(const void* allocationEnd, const void* end) {
    if (reinterpret_cast<std::uintptr_t>(allocationEnd) == next_) next_ = reinterpret_cast<std::uintptr_t>(end);
  }

  // Frees every block: everything allocated here is gone.
  void Release();

 private:
  void* Grow(std::size_t bytes, std::size_t align);
  struct Block {
    Block* next;
  };
  Block* blocks_ = nullptr;
  std::uintptr_t next_ = 0;
  std::uintptr_t end_ = 0;
  std::size_t blockSize_ = 4096;
};

}  // namespace xml
