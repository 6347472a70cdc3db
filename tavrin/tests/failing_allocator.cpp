#include "failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace tavrin {

namespace {

// Allocations still to pass before one fails; 0 when nothing is armed. The program is single
// threaded while armed, so plain counters do.
std::size_t countdown = 0;
bool failed = false;

void count_one() {
  if (countdown == 0 || --countdown > 0) return;
  failed = true;
  throw std::bad_alloc();
}

// malloc(0) may answer null, which operator new must not.
void* plain(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* aligned(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc takes only whole multiples of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* allocate(std::size_t size) {
  count_one();
  if (void* memory = plain(size)) return memory;
  throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t alignment) {
  count_one();
  if (void* memory = aligned(size, alignment)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void fail_allocation(std::size_t k) {
  countdown = k;
  failed = false;
}

bool allocation_failed() {
  countdown = 0;
  return failed;
}

}  // namespace tavrin

void* operator new(std::size_t size) { return tavrin::allocate(size); }
void* operator new[](std::size_t size) { return tavrin::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return tavrin::allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return tavrin::allocate(size, alignment);
}
// Not counted: a caller of the nothrow forms (the stable sort's buffer) copes with a null
// answer by design, and nothing of it is left for a test to see.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tavrin::plain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tavrin::plain(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return tavrin::aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return tavrin::aligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
