/*
 * Tests the files of a fragment set. These are fixed-size fragment records appended to a table
 * with the last one rewritten in place, page records that carry a signed sector, and the two-byte
 * cluster-size file. The path helpers that name these files are covered, along with the two header
 * readers that take a file's recorded size from page 0 and its physical name from page 32. The
 * readers are run on hand-built pages and on every corpus file; a second group checks the
 * eight-byte sector-base file.
 */
#include "scan/fragment_set_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/page.h"
#include "support/corpus.h"
#include "support/page_builder.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

TEST(FragmentSetFiles, RecordsRoundTripAndLastRecordIsRewritten) {
  test::TempDir tmp;
  BinaryFile table = BinaryFile::Create(tmp.file("ctlinfo1"));
  // The fields are filepos, length, pageid, at and lead-in, in the order they are read back below.
  FragmentRecord a{5, 5, 40, 2048, {}};
  FragmentRecord b{8, 3, 90, 4096, {}};
  b.lead_in[0] = 0xAB;
  b.lead_in[kLeadInSize - 1] = 0xCD;
  ASSERT_TRUE(AppendFragmentRecord(table, a));
  ASSERT_TRUE(AppendFragmentRecord(table, b));
  // Only the last record's filepos and length change, to 14 and 9; its pageid, at and lead-in
  // bytes stay as b had them.
  ASSERT_TRUE(RewriteLastFragmentEnd(table, 14, 9));
  // Two records of 7696 bytes each, 15392 in all, so the rewrite replaced the last record and
  // appended nothing.
  ASSERT_EQ(table.Size(), 2 * 7696);

  std::vector<std::uint8_t> rec(kFragmentRecordSize);
  // The second record starts at byte 7696.
  ASSERT_EQ(table.ReadAt(7696, rec), rec.size());
  FragmentRecord back = DecodeFragmentRecord(rec);
  EXPECT_EQ(back.filepos, 14);
  EXPECT_EQ(back.length, 9);
  EXPECT_EQ(back.pageid, 90);
  EXPECT_EQ(back.at, 4096);
  EXPECT_EQ(back.lead_in[0], 0xAB);
  EXPECT_EQ(back.lead_in[kLeadInSize - 1], 0xCD);
  ASSERT_EQ(table.ReadAt(0, rec), rec.size());
  // The first record is left untouched by the rewrite.
  EXPECT_EQ(DecodeFragmentRecord(rec).filepos, 5);

  BinaryFile pages = BinaryFile::Create(tmp.file("allmdf"));
  std::vector<std::uint8_t> page(kPageSize, 0x11);
  // The sector -5 reads back as -5, so the page record stores it signed.
  ASSERT_TRUE(AppendPageRecord(pages, page, -5));
  std::vector<std::uint8_t> got(kPageRecordSize);
  ASSERT_EQ(pages.ReadAt(0, got), got.size());
  EXPECT_EQ(PageRecordSector(got), -5);

  ASSERT_TRUE(WriteClusterSizeFile(ClusterSizePath(tmp.dir()), 8));
  // The cluster size 8 is written as two bytes.
  EXPECT_EQ(std::filesystem::file_size(tmp.file("sysinfo")), 2u);
}

TEST(FragmentSetFiles, Names) {
  EXPECT_EQ(SetDirectoryOf("/mnt/out/allmdf"), "/mnt/out/");
  // A name with no separator gives an empty directory.
  EXPECT_EQ(SetDirectoryOf("allmdf"), "");
  // The table is named "ctlinfo" plus the file id; a head file is named "hmdf" plus the sector its
  // run starts at.
  EXPECT_EQ(FragmentTablePath("/x/", 3), "/x/ctlinfo3");
  EXPECT_EQ(HeadFilePath("/x/", 2048), "/x/hmdf2048");
}

TEST(FindFileSizeInPages, SizeInFrontOfTheFirstAllOnesWord) {
  test::PageBuilder b;
  // The row is four bytes 0x30 0 8 0, then 0x12345678 little-endian, then the all-ones word; the
  // size is the 32-bit word just before the first 0xFFFFFFFF.
  b.AddRecord({0x30, 0, 8, 0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
  std::int32_t size = -1;
  EXPECT_EQ(FindFileSizeInPages(b.bytes(), size), 0);
  EXPECT_EQ(size, 0x12345678);

  test::PageBuilder limited;
  // The row has no all-ones word, so the call returns 1 and resets size to 0 instead of leaving
  // the earlier 0x12345678.
  limited.AddRecord({0x30, 0, 8, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0});
  EXPECT_EQ(FindFileSizeInPages(limited.bytes(), size), 1);
  EXPECT_EQ(size, 0);

  // An all-0xFF page still counts as finding the word and returns 0.
  std::vector<std::uint8_t> damaged(kPageSize, 0xFF);  // slot 0 reads as -1
  EXPECT_EQ(FindFileSizeInPages(damaged, size), 0);
}

TEST(ExtractDataFileName, PhysicalNameBetweenTwoBlanksAndDotMdf) {
  // The logical name is followed by blanks, then the physical name, both converted by test::Wide.
  auto row = test::Wide("catalog     ");
  auto name = test::Wide(std::string("C:\\data\\cat\0x.MDF", 17));
  row.insert(row.end(), name.begin(), name.end());
  test::PageBuilder b;
  std::vector<std::uint8_t> rec{0x30, 0, 4, 0};
  rec.insert(rec.end(), row.begin(), row.end());
  b.AddRecord(rec);
  std::string got;
  EXPECT_EQ(ExtractDataFileName(b.bytes(), got), 0);
  // The text after the zero character is dropped, yet the result still ends in lower-case ".mdf".
  EXPECT_EQ(got, "C:\\data\\cat.mdf") << "cut at the zero character";

  test::PageBuilder none;
  // A row holding one character and no ".mdf" returns 1 and clears the name.
  none.AddRecord({0x30, 0, 4, 0, 'a', 0});
  EXPECT_EQ(ExtractDataFileName(none.bytes(), got), 1);
  EXPECT_EQ(got, "");
}

TEST(CorpusHeaders, RecordedSizeAndFileNameOfEveryFile) {
  for (const auto& f : test::CorpusFiles()) {
    auto bytes = test::ReadWholeFile(f.path);
    // Page 0 and page 32 of each corpus file are copied out whole, so every corpus file must hold
    // at least 33 pages of kPageSize bytes.
    std::vector<std::uint8_t> p0(bytes.begin(), bytes.begin() + kPageSize);
    std::vector<std::uint8_t> p32(bytes.begin() + 32 * kPageSize, bytes.begin() + 33 * kPageSize);
    RestoreTornBits(p0);
    RestoreTornBits(p32);
    std::int32_t size = 0;
    EXPECT_EQ(FindFileSizeInPages(p0, size), 0) << f.name;
    // The size is recorded in 8192-byte pages; a 320 KB file, for example, records 40.
    EXPECT_EQ(size, f.size / 8192) << f.name;
    std::string name;
    EXPECT_EQ(ExtractDataFileName(p32, name), 0) << f.name;
    EXPECT_TRUE(name.size() > 4 && name.ends_with(".mdf")) << f.name << ": " << name;
  }
}

}  // namespace
}  // namespace mdfs

namespace mdfs {
namespace {

// The sector base: absent means 0; a file of the wrong size or a negative number is
// damaged, never taken as a base.
TEST(SectorBaseFile, RoundTripAbsentAndDamaged) {
  test::TempDir tmp;
  const std::string path = tmp.file("sectorbase");
  // base starts at -7 so the absent-file case shows that it is set to 0.
  std::int64_t base = -7;
  EXPECT_TRUE(ReadSectorBaseFile(path, base));
  EXPECT_EQ(base, 0);
  ASSERT_TRUE(WriteSectorBaseFile(path, 6442450896));
  // Stored as eight little-endian bytes: 6442450896 = 0x17FFFFFD0, which gives D0 FF FF 7F 01 00
  // 00 00.
  EXPECT_EQ(test::ReadWholeFile(path), (std::vector<std::uint8_t>{0xD0, 0xFF, 0xFF, 0x7F, 0x01, 0, 0, 0}));
  EXPECT_TRUE(ReadSectorBaseFile(path, base));
  EXPECT_EQ(base, 6442450896);
  // The three damaged files are too short (3 bytes), negative (eight 0xFF bytes read as -1) and
  // too long (9 bytes); each is refused and leaves base at 0.
  for (const std::string& bytes : {std::string("\x01\x02\x03", 3), std::string(8, '\xFF'), std::string(9, '\0')}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(ReadSectorBaseFile(path, base)) << bytes.size();
    EXPECT_EQ(base, 0);
  }
}

}  // namespace
}  // namespace mdfs
