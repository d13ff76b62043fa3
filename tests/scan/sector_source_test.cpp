#include "scan/sector_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

// An image of `sectors` sectors where every byte of sector s is s + 1.
std::string WriteImage(const test::TempDir& tmp, int sectors, int extra_bytes = 0) {
  std::string path = tmp.file("disk.img");
  std::ofstream out(path, std::ios::binary);
  for (int s = 0; s < sectors; ++s) out << std::string(512, static_cast<char>(s + 1));
  out << std::string(extra_bytes, 'x');
  return path;
}

TEST(SectorSource, ReadsAreClampedAtTotalSectors) {
  test::TempDir tmp;
  SectorSource src;
  ASSERT_TRUE(src.Open(WriteImage(tmp, 40)));
  struct Case {
    std::int64_t total, start, count;
    int rc;
    int sectors_read;  // sectors of the buffer overwritten from the image
  } cases[] = {
      {30, 14, 16, 0, 16},  // wholly inside
      {30, 20, 16, 0, 10},  // last 6 beyond TotalSectors: the 10 that exist
      {30, 30, 16, 0, 0},   // exactly at TotalSectors: nothing, success
      {30, 31, 1, 3, 0},    // beyond TotalSectors
      {0, 38, 4, 3, 2},     // no clamping: past the end of the image is a short read
      {0, 0, 40, 0, 40},
      {0, -1, 1, 2, 0},     // no such position
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << " start " << c.start << " count " << c.count);
    src.TotalSectors = c.total;
    std::vector<std::uint8_t> buf(16 * 512 + 40 * 512, 0xEE);
    EXPECT_EQ(src.ReadSectors(buf.data(), c.start, c.count), c.rc);
    for (int k = 0; k < c.sectors_read; ++k) ASSERT_EQ(buf[k * 512 + 7], c.start + k + 1) << k;
    if (c.rc == 0) {
      EXPECT_EQ(buf[c.sectors_read * 512], 0xEE) << "buffer past the read keeps its content";
    }
    if (c.start > c.total && c.total > 0) {
      EXPECT_EQ(buf[0], 0xEE);
    }
  }
}

TEST(SectorSource, SizeIsRoundedAndOpenIsReadOnly) {
  test::TempDir tmp;
  struct Case {
    int sectors, extra;
    std::int64_t expect;
  } cases[] = {{4, 0, 4}, {4, 256, 4}, {5, 256, 6}, {4, 300, 5}, {0, 0, 0}};
  for (const auto& c : cases) {
    SectorSource src;
    ASSERT_TRUE(src.Open(WriteImage(tmp, c.sectors, c.extra)));
    EXPECT_EQ(src.SizeInSectors(), c.expect) << c.sectors << "+" << c.extra;
    EXPECT_FALSE(src.IsBlockDevice());
  }
  SectorSource src;
  EXPECT_FALSE(src.Open(tmp.file("missing.img")));
  EXPECT_FALSE(src.Open(tmp.dir()));  // a folder is no source
  EXPECT_FALSE(src.is_open());
  EXPECT_EQ(src.SizeInSectors(), -1);
  std::vector<std::uint8_t> buf(512);
  EXPECT_EQ(src.ReadSectors(buf.data(), 0, 1), 2);
}

}  // namespace
}  // namespace mdfs
