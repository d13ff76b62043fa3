/*
 * Tests the page checks: IsPageValid under torn-page, checksum and other protection kinds,
 * RestoreTornBits, SplitAllocUnitId, the bounds of CopyBytes, and that the corpus pages pass.
 * Pages come from PageBuilder seeded with SamplePage, one record plus a distinct last byte in each
 * 512-byte sector, so the torn-page bits have values to save and put back.
 */
#include "core/page.h"

#include <gtest/gtest.h>

#include "support/corpus.h"
#include "support/page_builder.h"

namespace mdfs {
namespace {

using test::PageBuilder;

std::vector<std::uint8_t> SamplePage() {
  PageBuilder b;
  b.ObjectId(77).PageNumber(123);
  b.AddRecord({0x10, 0, 8, 0, 1, 2, 3, 4});
  // Sector k ends with k*7+1, so sector 0 ends with 1 and sector 2 with 15, and no two sector ends
  // match.
  for (std::size_t k = 0; k < kSectorsPerPage; ++k) b.Byte(512 * k + 511, static_cast<std::uint8_t>(k * 7 + 1));
  return b.bytes();
}

TEST(IsPageValid, ProtectionKinds) {
  std::vector<std::uint8_t> zero(kPageSize, 0);
  EXPECT_TRUE(IsPageValid(zero)) << "an all-zero page passes whatever it says";

  PageBuilder torn;
  torn.bytes() = SamplePage();
  auto t = torn.BuildTorn(2);
  EXPECT_TRUE(IsPageValid(t));
  // Flipping sector 0's last byte keeps the page valid, while a flip in sector 7's last byte makes
  // it invalid.
  t[511] ^= 3;  // sector 0's end is not compared
  EXPECT_TRUE(IsPageValid(t));
  t[512 * 7 + 511] ^= 1;  // a sector written at another time
  EXPECT_FALSE(IsPageValid(t));

  PageBuilder sum;
  sum.bytes() = SamplePage();
  auto c = sum.BuildChecksummed();
  EXPECT_TRUE(IsPageValid(c));
  c[4000] ^= 0x40;
  EXPECT_FALSE(IsPageValid(c));

  // With these values in the high flags byte IsPageValid does not check the content, so a flipped
  // byte at 7777 still passes.
  for (int protection : {0, 3, 4, 15}) {
    auto p = SamplePage();
    p[header::kFlagsHigh] = static_cast<std::uint8_t>(protection);
    p[7777] ^= 0xFF;
    EXPECT_TRUE(IsPageValid(p)) << protection;
  }
  // A buffer one byte short of a page is invalid even when all zero.
  EXPECT_FALSE(IsPageValid(std::vector<std::uint8_t>(kPageSize - 1, 0)));
}

TEST(RestoreTornBits, PutsSavedBitsBackOnlyForPatterns1And2) {
  PageBuilder b;
  b.bytes() = SamplePage();
  const auto original = b.bytes();
  auto p = b.BuildTorn(1);
  // The torn build changes the sector ends, so the restore below has work to do.
  ASSERT_NE(p, original);
  RestoreTornBits(p);
  for (std::size_t k = 1; k < kSectorsPerPage; ++k) EXPECT_EQ(p[512 * k + 511], original[512 * k + 511]) << k;

  for (std::uint8_t pattern : {0, 3}) {
    auto q = b.BuildTorn(1);
    // Only the low two bits of this byte change, so patterns 0 and 3 leave the page as it was.
    q[header::kTornOrChecksum] = static_cast<std::uint8_t>((q[header::kTornOrChecksum] & 0xFC) | pattern);
    auto before = q;
    RestoreTornBits(q);
    EXPECT_EQ(q, before) << int(pattern);
  }
  auto clear = b.BuildTorn(1);
  // With 0x02 in the high flags byte, RestoreTornBits leaves the page untouched.
  clear[header::kFlagsHigh] = 0x02;
  auto before = clear;
  RestoreTornBits(clear);
  EXPECT_EQ(clear, before);
}

TEST(SplitAllocUnitId, TakesObjectAndIndexParts) {
  // Bits 16 to 47 give the object and bits 48 up the index: (256<<48)+(100<<16) splits into object
  // 100 and index 256, and 0xFFFFFFFF in the object bits reads as -1.
  auto a = SplitAllocUnitId((std::int64_t{256} << 48) + (std::int64_t{100} << 16));
  EXPECT_EQ(a.object_id, 100);
  EXPECT_EQ(a.index_id, 256);
  auto b = SplitAllocUnitId(std::int64_t{0xFFFFFFFF} << 16);
  EXPECT_EQ(b.object_id, -1);
  EXPECT_EQ(b.index_id, 0);
}

TEST(CopyBytes, RefusesRangesOutsideEitherBuffer) {
  std::vector<std::uint8_t> src{1, 2, 3, 4, 5};
  std::vector<std::uint8_t> dst(3, 0);
  // Three bytes are copied starting at source offset 2, giving 3,4,5; offset 3 with count 3 runs
  // past the five-byte source, and a count of 4 exceeds the three-byte destination.
  EXPECT_TRUE(CopyBytes(src, dst, 3, 2));
  EXPECT_EQ(dst, (std::vector<std::uint8_t>{3, 4, 5}));
  EXPECT_FALSE(CopyBytes(src, dst, 3, 3));
  EXPECT_FALSE(CopyBytes(src, dst, 4, 0));
}

TEST(CorpusPages, EveryPageIsValid) {
  const auto files = test::CorpusFiles();
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    const auto bytes = test::ReadWholeFile(f.path);
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), f.size) << f.name;
    int checked = 0;
    for (std::size_t off = 0; off + kPageSize <= bytes.size(); off += kPageSize) {
      ByteSpan page(bytes.data() + off, kPageSize);
      const PageHeader h = ReadPageHeader(page);
      // Only pages with version 1 whose number matches their position are checked, and each file
      // must give at least 11 of them.
      if (h.version != 1 || h.page_number != static_cast<std::int32_t>(off / kPageSize)) continue;
      EXPECT_TRUE(IsPageValid(page)) << f.name << " page " << off / kPageSize;
      ++checked;
    }
    EXPECT_GT(checked, 10) << f.name;
  }
}

}  // namespace
}  // namespace mdfs
