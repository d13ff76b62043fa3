#include "scan/sector_source.h"

#include <gtest/gtest.h>

#include <filesystem>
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

namespace mdfs {
namespace {

// A view reads its part of the source as sectors 0.. and ends where the part ends;
// a view that does not fit inside the source is refused.
TEST(SectorSourceView, ReadsItsPartOnly) {
  test::TempDir tmp;
  SectorSource src;
  ASSERT_TRUE(src.Open(WriteImage(tmp, 40)));
  EXPECT_FALSE(src.SetView(30, 11));
  EXPECT_FALSE(src.SetView(-1, 2));
  ASSERT_TRUE(src.SetView(10, 20));
  EXPECT_EQ(src.SizeInSectors(), 20);
  EXPECT_EQ(src.WholeSizeInSectors(), 40);
  std::vector<std::uint8_t> buf(4 * 512, 0xEE);
  EXPECT_EQ(src.ReadSectors(buf.data(), 0, 2), kReadOk);
  EXPECT_EQ(buf[0], 11);
  EXPECT_EQ(buf[512], 12);
  buf.assign(buf.size(), 0xEE);
  EXPECT_EQ(src.ReadSectors(buf.data(), 18, 4), kReadShort) << "sectors 20, 21 lie outside the view";
  EXPECT_EQ(buf[512], 30);
  EXPECT_EQ(buf[2 * 512], 0xEE);
  EXPECT_TRUE(src.Open(src.path()));
  EXPECT_EQ(src.ViewFirstSector(), 0) << "opening again clears the view";
}

// Holes of a sparse image are reported so the scanner can jump over them.
TEST(SectorSourceView, NextDataRunSkipsHolesOfASparseFile) {
  test::TempDir tmp;
  const std::string path = tmp.file("sparse.img");
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(64 << 20);
    out << std::string(4096, 'd');
  }
  std::filesystem::resize_file(path, 128 << 20);
  SectorSource src;
  ASSERT_TRUE(src.Open(path));
  std::int64_t first = 0, end = 0;
  src.NextDataRun(0, first, end);
  const std::int64_t data = (64 << 20) / 512;
  if (first == 0) GTEST_SKIP() << "the file system here reports no holes";
  EXPECT_EQ(first, data);
  EXPECT_GE(end, data + 8);
  EXPECT_LT(end, src.SizeInSectors());
  src.NextDataRun(end + 1, first, end);
  EXPECT_EQ(first, src.SizeInSectors()) << "only a hole follows";
  EXPECT_EQ(end, src.SizeInSectors());
  // Through a view, the run is relative to the view.
  ASSERT_TRUE(src.SetView(data - 100, 200));
  src.NextDataRun(0, first, end);
  EXPECT_EQ(first, 100);
}

}  // namespace
}  // namespace mdfs
