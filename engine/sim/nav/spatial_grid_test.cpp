#include "sim/nav/spatial_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/core/heap_count_test_util.h"

namespace korvath::sim {
namespace {

TEST(SpatialGridQueries, ManyCandidatesComeInAscendingIdAndWarmQueriesAllocateNothing) {
  SpatialGrid grid(64, 64);
  // 300 ids over every cell, inserted in a scrambled order (a multiplier prime to the count).
  for (std::uint32_t i = 0; i < 300; ++i) grid.insert(1 + (i * 97) % 300, (i * 13) % 64, (i * 29) % 64);
  std::vector<std::uint32_t> want;
  for (std::uint32_t id = 1; id <= 300; ++id) want.push_back(id);
  std::vector<std::uint32_t> out;
  grid.queryRectInto(out, 0, 0, 63, 63);
  EXPECT_EQ(out, want);
  // Moved entities keep the order right; the same queries again allocate nothing.
  for (std::uint32_t id = 1; id <= 300; id += 7) grid.update(id, (id * 5) % 64, (id * 11) % 64);
  grid.queryRectInto(out, 0, 0, 63, 63);
  EXPECT_EQ(out, want);
  const long long before = testing::heapAllocations();
  for (int i = 0; i < 50; ++i) {
    grid.queryRectInto(out, 0, 0, 63, 63);
    grid.queryRadiusInto(out, 20, 30, 12);
  }
  EXPECT_EQ(testing::heapAllocations(), before);
  EXPECT_FALSE(out.empty());
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

}  // namespace
}  // namespace korvath::sim
