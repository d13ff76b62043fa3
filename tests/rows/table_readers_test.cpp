/*
 * Writes small data files of numbered one-column records and checks how the table readers fill a
 * row grid from them. ReaderFixture writes the pages, opens them in a PageSource, summarises them
 * into BrowseState and prepares the grid. Each test then calls a loader for object 77 and inspects
 * the grid, the operator's fields and messages, and the log. BrowseState's page-list cursor is
 * what lets FillGridFromCursor resume where a batch stopped.
 */
#include "rows/table_readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog/page_summary.h"
#include "support/page_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

// Defaults make one plain page of 100 records of object 77, so std::vector<PageSpec>(60) means
// 6000 records.
struct PageSpec {
  std::int32_t object_id = 77;
  std::uint16_t index_id = 0;
  std::uint8_t type_flags = 0;
  int rows = 100;
};

// A data file of the given pages, each holding rows records of one int column
// numbered on from the previous page; its page summary is built.
class ReaderFixture : public ::testing::Test {
 protected:
  // Sends the log into the temporary directory, where the unreadable-page test reads it back.
  void SetUp() override { setenv("MDFSALVAGE_LOG_DIR", tmp_.file("log").c_str(), 1); }

  void Build(const std::vector<PageSpec>& pages) {
    {
      // Scoped so the file is closed before OpenMain opens it.
      BinaryFile f = BinaryFile::Create(tmp_.file("t.mdf"));
      int n = 0;
      for (const PageSpec& p : pages) {
        test::PageBuilder b;
        b.ObjectId(p.object_id).IndexId(p.index_id).TypeFlags(p.type_flags);
        for (int r = 0; r < p.rows; ++r) {
          test::RecordSpec s;
          s.status_a = 0x10;
          ++n;
          // The running count as a little-endian value, so records read 1, 2, 3 across all pages,
          // not restarting per page.
          s.fixed = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0};
          s.column_count = 1;
          b.AddRecord(test::BuildRecord(s));
        }
        ASSERT_TRUE(f.Append(b.BuildPlain()));
      }
    }
    ASSERT_TRUE(source_.OpenMain(tmp_.file("t.mdf")));
    ASSERT_EQ(SummarisePageSource(state_.summary, source_, op_), 0);
    ColumnRow c;
    c.name = "n";
    c.xtype = 56;
    c.length = 4;
    c.xoffset = 4;
    c.colorder = 1;
    state_.catalog.TableSchema = {c};
    // The schema is set first because PrepareRowGrid lays the grid out from it.
    grid_.PrepareRowGrid(state_.catalog.TableSchema);
  }

  test::TempDir tmp_;
  BrowseState state_;
  PageSource source_;
  test::ScriptedOperator op_;
  GridRowSink grid_;
};

// With 6000 records, the batch ends after the first page that passes 5000. So 51 pages give 5100
// rows, the cursor stops at page 51, and the next call reads the last 9 pages.
TEST_F(ReaderFixture, BatchEndsPastFiveThousandRows) {
  Build(std::vector<PageSpec>(60));
  BatchResult r = LoadTableRowsByObjectId(state_, source_, grid_, op_, 77);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.more_pages, true);
  EXPECT_EQ(grid_.DataRows(), 5100);
  EXPECT_EQ(op_.fields[static_cast<int>(FieldId::RowsShown)], 5100);
  EXPECT_EQ(state_.page_list.cursor, 51);

  grid_.ClearRows();
  r = FillGridFromCursor(state_, source_, grid_, op_, 77);
  EXPECT_EQ(r.more_pages, false);
  EXPECT_EQ(grid_.DataRows(), 900);
  EXPECT_EQ(grid_.Cell(0, 1), "1");
  // Row 1 holds record 5101, so the second call resumed at the cursor instead of starting over.
  EXPECT_EQ(grid_.Cell(1, 1), "5101");
}

TEST_F(ReaderFixture, ExactlyFiveThousandRowsAreOneBatch) {
  Build(std::vector<PageSpec>(50));
  const BatchResult r = LoadTableRowsByObjectId(state_, source_, grid_, op_, 77);
  EXPECT_EQ(r.more_pages, false);
  EXPECT_EQ(grid_.DataRows(), 5000);
  EXPECT_EQ(op_.fields[static_cast<int>(FieldId::RowsShown)], 5000);
}

TEST_F(ReaderFixture, NoThresholdWhileTheCatalogueLoads) {
  Build(std::vector<PageSpec>(60));
  state_.catalog.loading = true;
  const BatchResult r = LoadTableRowsByObjectId(state_, source_, grid_, op_, 77);
  EXPECT_EQ(r.more_pages, false);
  EXPECT_EQ(grid_.DataRows(), 6000);
}

TEST_F(ReaderFixture, PageSelectionByVersion) {
  // rows per page tell the pages apart: 1 flags 4 idx 0; 2 flags 0 idx 0; 4 flags 4 idx 1;
  // 8 another object.
  Build({{77, 0, 4, 1}, {77, 0, 0, 2}, {77, 1, 4, 4}, {78, 0, 4, 8}});
  struct Case {
    VersionTag version;
    bool loading;
    std::int16_t index;  // -1: by object id (SQL2000)
    int rows;
  };
  // Totals trace as sums: 7 = 1+2+4 is every page of object 77; 3 = 1+2 is index 0 only; 1 is the
  // flagged index-0 page; 5 = 1+4 is the flagged pages of both indexes.
  for (const Case& c : {Case{VersionTag::SQL2000, false, -1, 7}, Case{VersionTag::SQL2005, false, 0, 3},
                        Case{VersionTag::SQL2008, false, 0, 3}, Case{VersionTag::SQL2008, true, 0, 1},
                        // index part 1 also takes the index-0 data pages of tables carried over from 2000
                        Case{VersionTag::SQL2005, false, 1, 7}, Case{VersionTag::SQL2008, true, 1, 5}}) {
    state_.catalog.version = c.version;
    state_.catalog.loading = c.loading;
    grid_.ClearRows();
    if (c.index < 0) LoadTableRowsByObjectId(state_, source_, grid_, op_, 77);
    else LoadTableRowsByAllocationUnit(state_, source_, grid_, op_, 77, c.index);
    EXPECT_EQ(grid_.DataRows(), c.rows) << VersionTagText(c.version) << " loading " << c.loading << " index " << c.index;
  }
}

TEST_F(ReaderFixture, AnUnreadablePageKeepsEarlierRowsAndIsLogged) {
  Build(std::vector<PageSpec>(3));
  // With 8192-byte pages this leaves pages 0 and 1 whole and cuts page 2 short, so 200 rows stay
  // and more_pages holds no value.
  std::filesystem::resize_file(tmp_.file("t.mdf"), 2 * 8192 + 100);
  const BatchResult r = LoadTableRowsByObjectId(state_, source_, grid_, op_, 77);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.more_pages.has_value());
  EXPECT_EQ(grid_.DataRows(), 200);
  EXPECT_EQ(op_.told, std::vector<std::string>{"提数据失败"});
  std::string log;
  // Reads every file in the log directory, so the test need not know the log file's name.
  for (const auto& e : std::filesystem::directory_iterator(tmp_.file("log"))) {
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    log += ss.str();
  }
  EXPECT_NE(log.find("信息:根据数据页2提数据失败\r\n"), std::string::npos);
  EXPECT_NE(log.find("信息:77数据页0slotcn100\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mdfs
