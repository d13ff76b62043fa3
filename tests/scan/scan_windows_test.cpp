#include "scan/scan_windows.h"

#include <gtest/gtest.h>

namespace mdfs {
namespace {

// Windows cover the source without gap or overlap, each within 32-bit sector
// numbers and on the page grid; their sets are DIR, DIR.2, ...
TEST(PlanScanWindows, CoversTheSourceInWindowsOfThirtyOneBits) {
  EXPECT_TRUE(PlanScanWindows(0, "d").empty());
  const auto one = PlanScanWindows(kScanWindowSectors, "d");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].set_dir, "d");
  const std::int64_t three_tib = std::int64_t{3} << 31;  // 3 TiB in sectors
  const auto w = PlanScanWindows(three_tib, "out/set/");
  ASSERT_EQ(w.size(), 4u);
  std::int64_t next = 0;
  for (const auto& x : w) {
    EXPECT_EQ(x.first, next);
    EXPECT_LE(x.sectors, 2147483647);
    EXPECT_EQ(x.first % 16, 0);
    next = x.first + x.sectors;
  }
  EXPECT_EQ(next, three_tib);
  EXPECT_EQ(w[0].set_dir, "out/set/");
  EXPECT_EQ(w[1].set_dir, "out/set.2");
  EXPECT_EQ(w[3].set_dir, "out/set.4");
}

}  // namespace
}  // namespace mdfs
