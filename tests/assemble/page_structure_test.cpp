#include "assemble/page_structure.h"

#include <gtest/gtest.h>

#include "assemble/page_output.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"
#include "support/corpus.h"
#include "support/page_builder.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A data page with three rows of a fixed-length part and a null bitmap.
test::PageBuilder ThreeRows() {
  test::PageBuilder b;
  b.Type(1).PageNumber(40).ObjectId(1001);
  for (int i = 0; i < 3; ++i) {
    Bytes row = {0x10, 0, 12, 0};  // primary record with a null bitmap, fixed part ends at 12
    for (int k = 0; k < 8; ++k) row.push_back(static_cast<std::uint8_t>(i * 8 + k));
    row.insert(row.end(), {2, 0, 0});  // column count and the null bitmap
    b.AddRecord(row);
  }
  return b;
}

// Every page of every real data file lays out as the test expects: a structural
// test that turned down real pages would make repairs refuse the right bytes.
TEST(PageStructure, RealPagesHold) {
  for (const auto& f : test::CorpusFiles()) {
    const Bytes file = test::ReadWholeFile(f.path);
    int refused = 0;
    for (std::size_t at = 0; at + kPageSize <= file.size(); at += kPageSize) {
      const ByteSpan page(file.data() + at, kPageSize);
      const PageHeader h = ReadPageHeader(page);
      // Stray blocks that are not pages of the file are not what the test judges.
      if (h.version != 1 || h.page_number != static_cast<std::int32_t>(at / kPageSize) || !IsPageValid(page)) continue;
      if (!PageStructureHoldsAsStored(page)) ++refused;
    }
    EXPECT_EQ(refused, 0) << f.name;
  }
}

TEST(PageStructure, BrokenLayoutsFail) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint16_t value;
  };
  const Bytes good = ThreeRows().BuildPlain();
  ASSERT_TRUE(PageStructureHolds(good));
  EXPECT_TRUE(PageStructureHolds(Bytes(kPageSize, 0)));
  EXPECT_FALSE(PageStructureHolds(ByteSpan(good).first(100)));
  const std::uint16_t free_data = le16(good, header::kFreeData);
  for (const Case c : {Case{"slot past the free-space pointer", 8190, static_cast<std::uint16_t>(free_data + 4)},
                       Case{"slot inside the header", 8188, 40},
                       Case{"two slots on one row", 8186, 96},
                       Case{"free-space pointer inside the header", header::kFreeData, 50},
                       Case{"slot array over the rows", header::kSlotCount, 4050},
                       Case{"fixed part past the rows", 96 + 2, 900},
                       Case{"index row on a data page", 96, 0x0106}}) {
    Bytes page = good;
    page[c.offset] = static_cast<std::uint8_t>(c.value);
    page[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
    EXPECT_FALSE(PageStructureHolds(page)) << c.what;
  }
}

// Allocation pages have a fixed shape: a tail of another cluster shows as an
// emptied or moved slot array, or as PFS bytes no page state has. (Real ones hold:
// RealPagesHold.)
TEST(PageStructure, BrokenAllocationPagesFail) {
  const Bytes file = test::ReadWholeFile(test::CorpusPath("v655_pubs_itsligo.mdf"));
  ASSERT_GE(file.size(), 3 * kPageSize);
  auto real = [&](std::int64_t n) {
    Bytes page(file.begin() + n * kPageSize, file.begin() + (n + 1) * kPageSize);
    RestoreTornBits(page);
    return page;
  };
  const Bytes pfs = real(1), gam = real(2);
  ASSERT_EQ(ReadPageHeader(pfs).type, page_type::kPfs);
  ASSERT_EQ(ReadPageHeader(gam).type, 8);
  ASSERT_TRUE(PageStructureHolds(pfs));
  ASSERT_TRUE(PageStructureHolds(gam));
  struct Case {
    const char* what;
    const Bytes* page;
    std::size_t offset;
    std::uint16_t value;
  };
  for (const Case c : {Case{"map page with its slot array zeroed", &gam, 8188, 0},
                       Case{"map page's bitmap record moved", &gam, 8188, 300},
                       Case{"map page with one record", &gam, header::kSlotCount, 1},
                       Case{"PFS byte with fullness 7", &pfs, 96 + 4 + 50, 0x4747},
                       Case{"PFS byte with its top bit set", &pfs, 96 + 4 + 60, 0x8080},
                       Case{"PFS record off its place", &pfs, 8190, 100}}) {
    Bytes page = *c.page;
    page[c.offset] = static_cast<std::uint8_t>(c.value);
    page[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
    EXPECT_FALSE(PageStructureHolds(page)) << c.what;
  }
}

// A torn tail completed by torn bits alone: a wrong cluster that passes the two
// bits per sector by chance is refused by the layout, and two clusters that both
// pass are named ambiguous.
TEST(RepairTornTail, TornBitsNeedTheLayoutToo) {
  const Bytes truth = ThreeRows().BuildTorn(1);
  auto lead_in_with_tail = [&](const Bytes& page, std::size_t tail_from) {
    Bytes lead_in(kLeadInSize, 0x5A);
    for (std::size_t p = tail_from; p < kPageSize; ++p) lead_in[p - 512] = page[p];
    return lead_in;
  };
  Bytes torn = truth;
  for (std::size_t p = 8192 - 1024; p < kPageSize; ++p) torn[p] = 0xF1;  // sector ends carry pattern 1
  ASSERT_TRUE(IsPageValid(torn));              // the wrong tail passes the torn bits
  ASSERT_FALSE(PageStructureHoldsAsStored(torn));  // but its slot array points nowhere

  {  // one candidate that fits: taken, proved
    Bytes page = torn;
    const TailRepair r = RepairTornTail(page, lead_in_with_tail(truth, 8192 - 1024), 2);
    EXPECT_EQ(r.outcome, TailRepair::Outcome::Proved);
    EXPECT_EQ(page, truth);
  }
  {  // no candidate fits: not taken
    Bytes page = torn;
    EXPECT_FALSE(RepairTornTail(page, Bytes(kLeadInSize, 0x5A), 2).taken());
  }
  {  // the page as read fits, and so does a different tail: ambiguous, both named
    Bytes other = ThreeRows().Byte(8000, 7).BuildTorn(1);
    Bytes page = truth;
    const TailRepair r = RepairTornTail(page, lead_in_with_tail(other, 8192 - 1024), 2);
    EXPECT_EQ(r.outcome, TailRepair::Outcome::Ambiguous);
    EXPECT_EQ(r.passing, (std::vector<int>{0, 1}));
    EXPECT_EQ(page, truth);
  }
  {  // a page lying whole on the disk: the lead-in repeats it, one candidate
    Bytes page = truth;
    EXPECT_EQ(RepairTornTail(page, lead_in_with_tail(truth, 512), 2).outcome, TailRepair::Outcome::Proved);
  }
}

}  // namespace
}  // namespace mdfs
