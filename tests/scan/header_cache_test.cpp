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

TEST(HeaderCache, WindowMovesForwardOnlyWithAdvance) {
  test::FakeSectorSource src(30000);
  Fill(src, 30000);
  src.TotalSectors = 30000;
  HeaderCache cache;
  ASSERT_EQ(LoadFirstWindow(src, cache, 0, kCacheWindowSectors), 0);
  std::array<std::uint8_t, 96> h{};

  src.reads.clear();
  ASSERT_EQ(ReadHeaderCached(src, cache, h, false, 30000, kCacheWindowSectors, 12300), 0);
  EXPECT_EQ(Number(h), 12300);
  EXPECT_EQ(src.reads, (Reads{{12300, 1}}));
  EXPECT_EQ(cache.CacheStart, 0);

  ASSERT_EQ(ReadHeaderCached(src, cache, h, true, 30000, kCacheWindowSectors, 12300), 0);
  EXPECT_EQ(Number(h), 12300);
  EXPECT_EQ(cache.CacheStart, 12288);
  EXPECT_EQ(cache.CacheEnd, 24576);
  EXPECT_EQ(src.reads.back(), (std::pair<std::int64_t, std::int64_t>{12288, kCachePieceSectors}));

  ASSERT_EQ(ReadHeaderCached(src, cache, h, true, 30000, kCacheWindowSectors, 24575), 0);
  src.reads.clear();
  ASSERT_EQ(ReadHeaderCached(src, cache, h, true, 30000, kCacheWindowSectors, 5), 0);  // behind: direct
  EXPECT_EQ(Number(h), 5);
  EXPECT_EQ(src.reads, (Reads{{5, 1}}));
  EXPECT_EQ(cache.CacheStart, 12288);
}

TEST(HeaderCache, LastWindowIsCutAtTheEndOfTheSource) {
  test::FakeSectorSource src(20000);
  Fill(src, 20000);
  src.TotalSectors = 20000;
  HeaderCache cache;
  ASSERT_EQ(LoadFirstWindow(src, cache, 0, kCacheWindowSectors), 0);
  std::array<std::uint8_t, 96> h{};
  src.reads.clear();
  for (std::int64_t s = 12288; s < 20000; s += 8) {
    ASSERT_EQ(ReadHeaderCached(src, cache, h, true, 20000, kCacheWindowSectors, s), 0);
    ASSERT_EQ(Number(h), s);
  }
  EXPECT_EQ(cache.CacheStart, 12288);
  EXPECT_EQ(cache.CacheEnd, 24576);
  // The window's sectors 12288..19999 are read once, in order, and nothing past them.
  std::int64_t next = 12288;
  for (auto [start, count] : src.reads) {
    EXPECT_EQ(start, next);
    next = start + count;
  }
  EXPECT_EQ(next, 20000);

  // Windows keep their grid from the scan start, also when a sector far ahead is asked.
  test::FakeSectorSource big(100000);
  Fill(big, 100000);
  big.TotalSectors = 100000;
  HeaderCache c2;
  ASSERT_EQ(LoadFirstWindow(big, c2, 100, kCacheWindowSectors), 0);
  ASSERT_EQ(ReadHeaderCached(big, c2, h, true, 100000, kCacheWindowSectors, 50000), 0);
  EXPECT_EQ(Number(h), 50000 & 0xFFFF);
  EXPECT_EQ(c2.CacheStart, 100 + 4 * 12288);
}

TEST(HeaderCache, FirstWindowMustBeReadableWhole) {
  test::FakeSectorSource src(30000);
  Fill(src, 30000);
  src.TotalSectors = 30000;
  src.FailSector(9000, 2, 2);
  HeaderCache cache;
  EXPECT_EQ(LoadFirstWindow(src, cache, 100, kCacheWindowSectors), 2);
  EXPECT_FALSE(cache.loaded);
  src.fail = nullptr;
  ASSERT_EQ(LoadFirstWindow(src, cache, 100, kCacheWindowSectors), 0);
  EXPECT_TRUE(cache.Holds(100));
  std::array<std::uint8_t, 96> h{};
  ASSERT_EQ(ReadHeaderCached(src, cache, h, true, 30000, kCacheWindowSectors, 12387), 0);
  EXPECT_EQ(Number(h), 12387);
  EXPECT_EQ(cache.CacheStart, 100);
}

TEST(HeaderCache, FailedWindowServesNothingUntilALoadSucceeds) {
  test::FakeSectorSource src(40000);
  Fill(src, 40000);
  src.TotalSectors = 40000;
  HeaderCache cache;
  ASSERT_EQ(LoadFirstWindow(src, cache, 0, kCacheWindowSectors), 0);
  src.FailSector(13000);
  std::array<std::uint8_t, 96> h{};
  EXPECT_EQ(ReadHeaderCached(src, cache, h, true, 40000, kCacheWindowSectors, 12288), 0);  // first piece is fine
  EXPECT_EQ(ReadHeaderCached(src, cache, h, true, 40000, kCacheWindowSectors, 12800), 1);  // the piece of 13000 is not
  EXPECT_FALSE(cache.loaded);
  // Within the failed window: sector by sector, the bad one fails, the others read.
  src.reads.clear();
  EXPECT_EQ(ReadHeaderCached(src, cache, h, true, 40000, kCacheWindowSectors, 12296), 0);
  EXPECT_EQ(Number(h), 12296);
  EXPECT_EQ(ReadHeaderCached(src, cache, h, true, 40000, kCacheWindowSectors, 13000), 1);
  EXPECT_EQ(src.reads, (Reads{{12296, 1}, {13000, 1}}));
  // The next window loads again.
  EXPECT_EQ(ReadHeaderCached(src, cache, h, true, 40000, kCacheWindowSectors, 24576), 0);
  EXPECT_TRUE(cache.loaded);
  EXPECT_EQ(Number(h), 24576);
  // A look-ahead at the very end brings nothing: zeros, not stale bytes.
  EXPECT_EQ(ReadHeaderCached(src, cache, h, false, 40000, kCacheWindowSectors, 40000), 0);
  EXPECT_EQ(Number(h), 0);
  EXPECT_EQ(ReadHeaderCached(src, cache, h, false, 40000, kCacheWindowSectors, 40001), 1);
}

}  // namespace
}  // namespace mdfs
