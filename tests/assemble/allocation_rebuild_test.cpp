// Allocation pages rebuilt from what the pages found imply, in every interval of a
// file: where they lie, and that the file's own readers read back what was put in,
// whatever protection the pages carry (torn bits move a byte at every sector end).
#include <gtest/gtest.h>

#include <vector>

#include "assemble/allocation_rebuild.h"
#include "assemble/page_structure.h"
#include "assemble/pfs_allocation.h"
#include "core/page.h"

namespace mdfs {
namespace {

TEST(AllocationRebuild, AllocationPagesLieWhereEachIntervalPutsThem) {
  struct Case {
    std::int64_t first, end;
    std::vector<std::int64_t> want;
  };
  const std::vector<Case> cases = {
      {0, 16, {1, 2, 3}},
      {4, 8088, {}},
      {4, 8089, {8088}},
      {8088, 16177, {8088, 16176}},
      {509000, 511300, {509544, 511232, 511233}},  // PFS of interval 63, then the second GAM and SGAM
      {511233, 511234, {511233}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllocationPagesIn(c.first, c.end), c.want) << c.first << "-" << c.end;
  EXPECT_EQ(AllocationPageAt(16176), AllocationPage::Pfs);
  EXPECT_EQ(AllocationPageAt(1022464), AllocationPage::Gam);
  EXPECT_EQ(AllocationPageAt(1022465), AllocationPage::Sgam);
  EXPECT_EQ(AllocationPageAt(4), AllocationPage::None);
}

TEST(AllocationRebuild, TheFilesPfsReaderReadsBackEveryPageOfALaterInterval) {
  constexpr std::int64_t kPfs = 2 * kPfsInterval;
  ImpliedAllocation implied;
  implied.pfs.assign(static_cast<std::size_t>(kPfs + kPfsInterval), 0);
  // Every third page of the interval allocated, among them those whose bytes lie
  // at the sectors' ends.
  for (std::int64_t q = kPfs + 1; q < kPfs + kPfsInterval; q += 3) implied.pfs[static_cast<std::size_t>(q)] = 0x63;
  for (const int protection : {0, 1, 2}) {
    SCOPED_TRACE("protection " + std::to_string(protection));
    implied.protection = protection;
    const auto page = RebuildAllocationPage(kPfs, 7, implied);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(IsPageValid(*page));
    EXPECT_TRUE(PageStructureHoldsAsStored(*page));
    const PageHeader h = ReadPageHeader(*page);
    EXPECT_EQ(h.page_number, kPfs);
    EXPECT_EQ(h.file_id, 7);
    EXPECT_EQ(h.protection(), protection);
    PfsAllocation pfs([&](std::int64_t p, MutableByteSpan into) {
      if (p != kPfs) return false;
      std::copy(page->begin(), page->end(), into.begin());
      return true;
    });
    int wrong = 0;
    for (std::int64_t q = kPfs + 1; q < kPfs + kPfsInterval; ++q)
      if (pfs.Allocated(q) != ((q - kPfs - 1) % 3 == 0)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

TEST(AllocationRebuild, TheGamMarksAnExtentAllocatedWhenAPageOfItIsFoundInUse) {
  ImpliedAllocation implied;
  implied.pfs.assign(64, 0);
  implied.pfs[21] = 0x40;  // extent 2
  implied.pfs[63] = 0x60;  // extent 7
  const auto gam = RebuildAllocationPage(2, 1, implied);
  const auto sgam = RebuildAllocationPage(3, 1, implied);
  ASSERT_TRUE(gam && sgam);
  const std::size_t bitmap = SlotOffset(*gam, 1) + 4;
  // Bit set: free. Extent 0 holds the maps; extents past the file's end are free.
  EXPECT_EQ((*gam)[bitmap], 0b01111010);
  EXPECT_EQ((*gam)[bitmap + 1], 0xFF);
  EXPECT_EQ((*sgam)[SlotOffset(*sgam, 1) + 4], 0);
  EXPECT_EQ(ReadPageHeader(*gam).type, page_type::kGam);
  EXPECT_EQ(ReadPageHeader(*sgam).type, page_type::kSgam);
}

// An extent whose pages were all lost stays allocated when a surviving IAM page
// names it, as a table's uniform extent or as the mixed extent of one of its single
// pages: a server attaching the file must not allocate over it. Names past the end
// of the file are left out.
TEST(AllocationRebuild, TheGamKeepsTheExtentsASurvivingIamPageNamesAllocated) {
  constexpr std::int64_t kIamAt = 9, kPages = 64;
  std::vector<std::uint8_t> iam(kPageSize, 0);
  iam[header::kVersion] = 1;
  iam[header::kType] = page_type::kIam;
  constexpr std::size_t kHeaderRecord = 96, kBitmapRecord = 200;
  put16(iam, kPageSize - 2, kHeaderRecord);
  put16(iam, kPageSize - 4, kBitmapRecord);
  put16(iam, header::kSlotCount, 2);
  put32(iam, kHeaderRecord + 40, 0);        // the interval from page 0
  put32(iam, kHeaderRecord + 46, 42);       // a single page in extent 5
  put32(iam, kHeaderRecord + 52, 1000);     // past the end of the file
  put16(iam, kBitmapRecord + 2, 4 + 2);     // a bitmap of two bytes:
  iam[kBitmapRecord + 4] = 0x10;            // extent 4 (pages 32-39)
  iam[kBitmapRecord + 5] = 0x80;            // extent 15, past the end
  const ImpliedAllocation implied = GatherImpliedAllocation(kPages, [&](std::int64_t k, MutableByteSpan into) {
    if (k != kIamAt) return false;
    std::copy(iam.begin(), iam.end(), into.begin());
    return true;
  });
  EXPECT_EQ(implied.pfs[32], 0);  // the pages themselves stay unallocated: not found
  EXPECT_EQ(implied.pfs[42], 0);
  const auto gam = RebuildAllocationPage(2, 1, implied);
  ASSERT_TRUE(gam);
  // Bit set: free. Extent 0 holds the maps, 1 the IAM page, 4 and 5 are named.
  EXPECT_EQ((*gam)[SlotOffset(*gam, 1) + 4], 0b11001100);
}

}  // namespace
}  // namespace mdfs
