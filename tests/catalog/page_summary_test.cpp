/*
 * Checks how the page summary table is filled from a PageSource, with one entry per record read
 * that holds the object, type, index and slot fields of that page. SummarisePageSource builds the
 * table from the source's main file. AppendFileToSummary adds another file behind it and records
 * where that file's pages start in file_start_pages.
 */
#include "catalog/page_summary.h"

#include <gtest/gtest.h>

#include "support/page_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

// count records of record_size bytes; record i is a data page of object 1000 + i
// with i slots in the count field.
void WriteRecords(const std::string& path, int count, std::size_t record_size, std::size_t cut_last = 0) {
  BinaryFile f = BinaryFile::Create(path);
  for (int i = 0; i < count; ++i) {
    // Each record is a built page padded with zeros to record_size, and the last record is then
    // cut short by cut_last bytes.
    std::vector<std::uint8_t> rec = test::PageBuilder()
                                        .ObjectId(1000 + i)
                                        .PageNumber(i)
                                        .SlotCount(static_cast<std::uint16_t>(i))
                                        .IndexId(3)
                                        .TypeFlags(4)
                                        .BuildPlain();
    rec.resize(record_size, 0);
    if (i == count - 1) rec.resize(record_size - cut_last);
    ASSERT_TRUE(f.Append(rec));
  }
}

TEST(PageSummary, HeadFileThenPageFileAsExtraFile) {
  test::TempDir tmp;
  WriteRecords(tmp.file("head"), 40, kPageRecordSize);
  WriteRecords(tmp.file("allmdf"), 100, kPageRecordSize);
  PageSource src;
  src.record_size = static_cast<int>(kPageRecordSize);
  ASSERT_TRUE(src.OpenMain(tmp.file("head")));
  PageSummaryTable table;
  test::ScriptedOperator op;
  ASSERT_EQ(SummarisePageSource(table, src, op), 0);
  EXPECT_EQ(table.count(), 40);
  // The appended file's pages follow the head's 40, so its record 0 becomes entry 40 and its
  // record 99 entry 139. The operator is pumped once for each of the 140 records.
  ASSERT_EQ(AppendFileToSummary(table, src, BinaryFile::OpenRead(tmp.file("allmdf")), op), 0);
  EXPECT_EQ(table.count(), 140);
  EXPECT_EQ(src.file_start_pages, std::vector<std::int64_t>{40});
  const PageSummary e = table.at(40);
  EXPECT_EQ(e.object_id, 1000);
  EXPECT_EQ(e.page_type, 1);
  EXPECT_EQ(e.index_id, 3);
  EXPECT_EQ(e.type_flags, 4);
  EXPECT_EQ(table.at(139).slot_count, 99);
  EXPECT_EQ(table.at(139).page_number, 99);
  EXPECT_EQ(table.at(139).object_id, 1099);
  EXPECT_EQ(op.pumps, 140);
  EXPECT_EQ(op.gauges.back(), 100);
}

TEST(PageSummary, AShortLastRecordCountsButGetsAnEmptySummary) {
  test::TempDir tmp;
  WriteRecords(tmp.file("big.mdf"), 12, kPageSize);
  WriteRecords(tmp.file("small.mdf"), 10, kPageSize, 100);
  PageSource src;
  test::ScriptedOperator op;
  PageSummaryTable table;
  ASSERT_TRUE(src.OpenMain(tmp.file("big.mdf")));
  ASSERT_EQ(SummarisePageSource(table, src, op), 0);
  ASSERT_EQ(table.at(9).object_id, 1009);
  // A smaller source with a short last record: nothing of the earlier source survives.
  ASSERT_TRUE(src.OpenMain(tmp.file("small.mdf")));
  // The second call rebuilds the table for the smaller source: 10 entries, with the short tenth
  // one left as an empty summary. Entry 10, which held page 10 of the first file, now reads 0.
  ASSERT_EQ(SummarisePageSource(table, src, op), 0);
  EXPECT_EQ(table.count(), 10);
  EXPECT_EQ(table.at(8).object_id, 1008);
  EXPECT_EQ(table.at(9).object_id, 0);
  EXPECT_EQ(table.at(9).page_type, 0);
  EXPECT_EQ(table.at(10).object_id, 0);
}

TEST(PageSummary, UsesTheRecordSizeInForceAtEachCall) {
  test::TempDir tmp;
  WriteRecords(tmp.file("a.mdf"), 3, kPageSize);
  WriteRecords(tmp.file("hmdf1"), 3, kPageRecordSize);
  PageSource src;
  test::ScriptedOperator op;
  PageSummaryTable table;
  for (auto [name, size] : {std::pair{"a.mdf", kPageSize}, std::pair{"hmdf1", kPageRecordSize}}) {
    ASSERT_TRUE(src.OpenMain(tmp.file(name)));
    // The record size set after OpenMain, just before each call, is the one used: each file reads
    // back its object ids only with its own size.
    src.record_size = static_cast<int>(size);
    ASSERT_EQ(SummarisePageSource(table, src, op), 0);
    EXPECT_EQ(table.count(), 3) << name;
    EXPECT_EQ(table.at(2).object_id, 1002) << name;
  }
}

}  // namespace
}  // namespace mdfs
