// The counting replacement of the global allocation functions behind heapAllocations(). It lives
// in a translation unit of its own so that no new-expression is inlined next to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "sim/core/heap_count_test_util.h"

namespace {
long long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvath::sim::testing {

long long heapAllocations() { return allocations; }

TEST(HeapCount, CountsEveryAllocation) {
  const long long before = heapAllocations();
  auto p = std::make_unique<int>(3);
  EXPECT_EQ(heapAllocations(), before + 1);
}

}  // namespace korvath::sim::testing
