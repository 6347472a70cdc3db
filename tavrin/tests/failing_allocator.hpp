#pragma once

#include <cstddef>

namespace tavrin {

// The global allocation functions of the test program that links failing_allocator.cpp count
// the allocations made after `fail_allocation(k)` and throw std::bad_alloc at the k-th (1 is
// the next one), once.
void fail_allocation(std::size_t k);
// Stops counting; whether the k-th allocation was reached and failed.
bool allocation_failed();

}  // namespace tavrin
