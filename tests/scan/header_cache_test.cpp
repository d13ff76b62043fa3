#include "scan/header_cache.h"

#include <gtest/gtest.h>

#include <array>

#include "support/fake_sector_source.h"

namespace mdfs {
namespace {

using Reads = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A disk where the first two bytes of each sector hold its number.
void Fill(test::FakeSectorSource& src, std::int64_t sectors) {
  for (std::int64_t s = 0; s < sectors; ++s) {
    src.At(s)[0] = s & 0xFF;
    src.At(s)[1] = (s >> 8) & 0xFF;
  }
}

int Number(const std::array<std::uint8_t, 96>& h) { return h[0] | (h[1] << 8); }

// A disk of numbered sectors as the scan sets it up (TotalSectors = its size), its
// header cache, and the 96-byte destination of the reads.
struct NumberedDisk {
  std::int64_t sectors;
  test::FakeSectorSource src;
  HeaderCache cache;
  std::array<std::uint8_t, 96> h{};

  explicit NumberedDisk(std::int64_t n) : sectors(n), src(n) {
    Fill(src, n);
    src.TotalSectors = n;
  }
  int Load(std::int64_t start) { return LoadFirstWindow(src, cache, start, kCacheWindowSectors); }
  bool Read(std::int64_t sector, bool advance = true) {
    return ReadHeaderCached(src, cache, h, advance, sectors, kCacheWindowSectors, sector);
  }
};

TEST(HeaderCache, WindowMovesForwardOnlyWithAdvance) {
  NumberedDisk d(30000);
  ASSERT_EQ(d.Load(0), 0);

  d.src.reads.clear();
  ASSERT_TRUE(d.Read(12300, false));
  EXPECT_EQ(Number(d.h), 12300);
  EXPECT_EQ(d.src.reads, (Reads{{12300, 1}}));
  EXPECT_EQ(d.cache.CacheStart, 0);

  ASSERT_TRUE(d.Read(12300));
  EXPECT_EQ(Number(d.h), 12300);
  EXPECT_EQ(d.cache.CacheStart, 12288);
  EXPECT_EQ(d.cache.CacheEnd, 24576);
  EXPECT_EQ(d.src.reads.back(), (std::pair<std::int64_t, std::int64_t>{12288, kCachePieceSectors}));

  ASSERT_TRUE(d.Read(24575));
  d.src.reads.clear();
  ASSERT_TRUE(d.Read(5));  // behind: direct
  EXPECT_EQ(Number(d.h), 5);
  EXPECT_EQ(d.src.reads, (Reads{{5, 1}}));
  EXPECT_EQ(d.cache.CacheStart, 12288);
}

TEST(HeaderCache, LastWindowIsCutAtTheEndOfTheSource) {
  NumberedDisk d(20000);
  ASSERT_EQ(d.Load(0), 0);
  d.src.reads.clear();
  for (std::int64_t s = 12288; s < 20000; s += 8) {
    ASSERT_TRUE(d.Read(s));
    ASSERT_EQ(Number(d.h), s);
  }
  EXPECT_EQ(d.cache.CacheStart, 12288);
  EXPECT_EQ(d.cache.CacheEnd, 24576);
  // The window's sectors 12288..19999 are read once, in order, and nothing past them.
  std::int64_t next = 12288;
  for (auto [start, count] : d.src.reads) {
    EXPECT_EQ(start, next);
    next = start + count;
  }
  EXPECT_EQ(next, 20000);

  // Windows keep their grid from the scan start, also when a sector far ahead is asked.
  NumberedDisk big(100000);
  ASSERT_EQ(big.Load(100), 0);
  ASSERT_TRUE(big.Read(50000));
  EXPECT_EQ(Number(big.h), 50000 & 0xFFFF);
  EXPECT_EQ(big.cache.CacheStart, 100 + 4 * 12288);
}

TEST(HeaderCache, FirstWindowMustBeReadableWhole) {
  NumberedDisk d(30000);
  d.src.FailSector(9000, 2, 2);
  EXPECT_EQ(d.Load(100), 2);
  EXPECT_FALSE(d.cache.loaded);
  d.src.fail = nullptr;
  ASSERT_EQ(d.Load(100), 0);
  EXPECT_TRUE(d.cache.Holds(100));
  ASSERT_TRUE(d.Read(12387));
  EXPECT_EQ(Number(d.h), 12387);
  EXPECT_EQ(d.cache.CacheStart, 100);
}

TEST(HeaderCache, FailedWindowServesNothingUntilALoadSucceeds) {
  NumberedDisk d(40000);
  ASSERT_EQ(d.Load(0), 0);
  d.src.FailSector(13000);
  EXPECT_TRUE(d.Read(12288));  // first piece is fine
  EXPECT_FALSE(d.Read(12800));  // the piece of 13000 is not
  EXPECT_FALSE(d.cache.loaded);
  // Within the failed window: sector by sector, the bad one fails, the others read.
  d.src.reads.clear();
  EXPECT_TRUE(d.Read(12296));
  EXPECT_EQ(Number(d.h), 12296);
  EXPECT_FALSE(d.Read(13000));
  EXPECT_EQ(d.src.reads, (Reads{{12296, 1}, {13000, 1}}));
  // The next window loads again.
  EXPECT_TRUE(d.Read(24576));
  EXPECT_TRUE(d.cache.loaded);
  EXPECT_EQ(Number(d.h), 24576);
  // A look-ahead at the very end brings nothing: zeros, not stale bytes.
  EXPECT_TRUE(d.Read(40000, false));
  EXPECT_EQ(Number(d.h), 0);
  EXPECT_FALSE(d.Read(40001, false));
}

}  // namespace
}  // namespace mdfs
