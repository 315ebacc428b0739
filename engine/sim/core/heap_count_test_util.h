// Tests only: the number of heap allocations the test program has made so far, so a test can
// tell whether a warm tick allocates (every operator new of the program is counted).
#pragma once

namespace korvath::sim::testing {

long long heapAllocations();

}  // namespace korvath::sim::testing
