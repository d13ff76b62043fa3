/*
 * Checks how PageSource maps a global page number onto the head and the files after it, and how it
 * reads records at offsets past 32 bits. Also checks how ReadLeadInBlock copies one lead-in block
 * or leaves its destination alone.
 */
#include "assemble/page_source.h"

#include <gtest/gtest.h>

#include "scan/fragment_set_files.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

TEST(MapGlobalPage, HeadThenExtraFiles) {
  PageSource src;
  // With no file start pages, every number falls in slot 0, the head, as its own page.
  EXPECT_EQ(src.MapGlobalPage(99).slot, 0);
  src.file_start_pages = {40};
  struct Case { std::int64_t n; int slot; std::int64_t page; };
  for (auto c : {Case{39, 0, 39}, Case{40, 1, 0}, Case{41, 1, 1}}) {
    auto loc = src.MapGlobalPage(c.n);
    EXPECT_EQ(loc.slot, c.slot) << c.n;
    EXPECT_EQ(loc.page, c.page) << c.n;
  }
  // Each start page opens the next slot: 99 lies in slot 1 at 99 - 40 = 59, and 100 starts slot 2.
  src.file_start_pages = {40, 100};
  EXPECT_EQ(src.MapGlobalPage(100).slot, 2);
  EXPECT_EQ(src.MapGlobalPage(100).page, 0);
  EXPECT_EQ(src.MapGlobalPage(99).slot, 1);
  EXPECT_EQ(src.MapGlobalPage(99).page, 59);
}

TEST(ReadGlobalPage, SixtyFourBitOffsetsAndShortReads) {
  test::TempDir tmp;
  const std::string path = tmp.file("allmdf");
  {
    BinaryFile f = BinaryFile::Create(path);
    // A sparse file with record 300,000 at 2,458,800,000 bytes.
    std::vector<std::uint8_t> rec(kPageRecordSize, 0x5A);
    // This offset is above 2^31, so the read below only finds the record if offsets are carried in
    // 64 bits.
    ASSERT_TRUE(f.WriteAt(300000LL * 8196, rec));
  }
  PageSource src;
  src.record_size = 8196;
  ASSERT_TRUE(src.OpenMain(path));
  std::vector<std::uint8_t> buf(8196);
  ASSERT_TRUE(src.ReadGlobalPage(300000, buf));
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[8195], 0x5A);
  // The file ends with record 300000, so the next record is a short read and fails.
  EXPECT_FALSE(src.ReadGlobalPage(300001, buf));
}

TEST(ReadLeadInBlock, CopiesTheBlockOrLeavesTheDestination) {
  test::TempDir tmp;
  const std::string path = tmp.file("ctlinfo1");
  {
    BinaryFile t = BinaryFile::Create(path);
    FragmentRecord r;
    r.lead_in.fill(0x77);
    ASSERT_TRUE(AppendFragmentRecord(t, r));
  }
  std::vector<std::uint8_t> dest(kLeadInSize, 1);
  EXPECT_TRUE(ReadLeadInBlock(path, 0, dest).ok());
  EXPECT_EQ(dest[0], 0x77);
  std::fill(dest.begin(), dest.end(), 1);
  // Record 5 lies past the one record written, yet the call reports ok and leaves the destination
  // as it was.
  EXPECT_TRUE(ReadLeadInBlock(path, 5, dest).ok());
  EXPECT_EQ(dest[0], 1);
  const Status missing = ReadLeadInBlock(tmp.file("missing"), 0, dest);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "文件打开失败: " + tmp.file("missing") + ": No such file or directory");
}

}  // namespace
}  // namespace mdfs
