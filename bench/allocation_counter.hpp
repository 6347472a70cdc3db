#pragma once

// Counts every heap allocation of the benchmark program that includes it, so that a benchmark
// can show that the per-sample path allocates nothing. Include it in one file of a program only:
// it replaces the global allocation functions.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {

inline std::size_t allocations = 0;

}  // namespace bench

void* operator new(std::size_t size) {
  ++bench::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
