/*
 * Tests how the catalog loader reads a data file or fragment set into a BrowseState and
 * PageSource, and how tables are then listed and browsed. The calls run in a fixed order:
 * BrowseDataFile or BrowseFragmentSet, then SelectTable, then BrowseTable, then NextRowBatch while
 * more_pages is true. Version cases are made by patching two little-endian bytes at offset 9 *
 * 8192 + 100, byte 100 of page 9, the boot page. What the loader tells the operator is captured in
 * the told and memo1 lists of a ScriptedOperator, and the tests check those lines word for word.
 */
#include "rows/catalog_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/page.h"
#include "generated_database.h"
#include "rows/table_browse.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

// Each test gets its own temporary folder, browse state, page source and scripted operator, so no
// loaded catalog carries over from one test to the next.
class LoaderFixture : public ::testing::Test {
 protected:
  // The last argument 1 makes setenv overwrite any earlier value, so this test's log always lands
  // in its own temporary folder.
  void SetUp() override { setenv("MDFSALVAGE_LOG_DIR", tmp_.file("log").c_str(), 1); }
  // The generated database with another version number on its boot page.
  std::string WithVersion(int version) {
    // Each call writes a new 50-row generated database, whose version before patching is 539.
    const test::GeneratedDatabase g = test::Generate(tmp_, 50);
    BinaryFile f = BinaryFile::OpenWrite(g.mdf);
    // Low byte first. For example, 650 (0x28A) is written as {0x8A, 0x02}.
    std::uint8_t v[2] = {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
    // 9 * 8192 + 100 = 73828, which is byte 100 of page 9.
    EXPECT_TRUE(f.WriteAt(9 * 8192 + 100, v));
    return g.mdf;
  }
  test::TempDir tmp_;
  BrowseState state_;
  PageSource source_;
  test::ScriptedOperator op_;
};

// Known numbers fall in three bands: 515 to 539, 590 to 612, and 655 upward. The gaps 540, 613 and
// 654 are tested as unknown, and so is 0.
TEST(VersionTagOfNumber, KnownRangesOfBootPageVersions) {
  struct Case { int number; bool known; VersionTag tag; };
  for (const Case& c : {Case{515, true, VersionTag::SQL2000}, Case{539, true, VersionTag::SQL2000},
                        Case{590, true, VersionTag::SQL2005}, Case{598, true, VersionTag::SQL2005},
                        Case{611, true, VersionTag::SQL2005}, Case{612, true, VersionTag::SQL2005},
                        Case{655, true, VersionTag::SQL2008}, Case{661, true, VersionTag::SQL2008},
                        Case{662, true, VersionTag::SQL2008}, Case{663, true, VersionTag::SQL2008},
                        Case{706, true, VersionTag::SQL2008}, Case{957, true, VersionTag::SQL2008},
                        Case{2000, true, VersionTag::SQL2008}, Case{0, false, {}}, Case{514, false, {}},
                        Case{540, false, {}}, Case{613, false, {}}, Case{654, false, {}}}) {
    // The tag is compared only when the number is known, so the starting value matters only as a
    // defined default.
    VersionTag tag = VersionTag::SQL2000;
    EXPECT_EQ(VersionTagOfNumber(c.number, tag), c.known) << c.number;
    if (c.known) {
      EXPECT_EQ(tag, c.tag) << c.number;
    }
  }
}

// Any number past 957 is shown as newer than 2022, and 0 is shown as unknown. The number is always
// kept in parentheses.
TEST(VersionDisplayText, ProductAndNumber) {
  for (const auto& [number, text] : std::vector<std::pair<int, std::string>>{
           {515, "SQL Server 7.0 (515)"}, {539, "SQL Server 2000 (539)"}, {611, "SQL Server 2005 (611)"},
           {661, "SQL Server 2008 R2 (661)"}, {706, "SQL Server 2012 (706)"}, {782, "SQL Server 2014 (782)"},
           {852, "SQL Server 2016 (852)"}, {869, "SQL Server 2017 (869)"}, {904, "SQL Server 2019 (904)"},
           {957, "SQL Server 2022 (957)"}, {958, "SQL Server newer than 2022 (958)"}, {0, "unknown version (0)"}})
    EXPECT_EQ(VersionDisplayText(number), text);
}

// A 2016 file whose boot page claims another version: a newer release is read the
// 2008 way with a warning naming it; a number of no release gives a clear message.
TEST_F(LoaderFixture, BootPageVersionsOfLaterOrNoRelease) {
  // Every case patches a fresh copy of this file, so no case sees an earlier case's version.
  const std::string original = std::string(MDFS_CORPUS_DIR) + "/v852_wingtiptoys_davidrue.mdf";
  // Version 0 names no release: the load goes on as the version read before, after a line that says so.
  struct Case { int number; bool loads; const char* said; };
  // 904 is a known release and needs no message. 2000 and 65535, the largest value two bytes can
  // hold, are above 957 and get a warning. 0 gets the unknown-version message.
  for (const Case& c : {Case{904, true, nullptr}, Case{2000, true, "数据库版本号2000高于已知的最高版本957"},
                        Case{65535, true, "数据库版本号65535高于已知的最高版本957"}, Case{0, true, "未知的数据库版本号0"}}) {
    SCOPED_TRACE(c.number);
    const std::string path = tmp_.file("v" + std::to_string(c.number) + ".mdf");
    std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
    // Write permission is added so that OpenWrite can patch the copy whatever permissions it came
    // with.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    BinaryFile f = BinaryFile::OpenWrite(path);
    std::uint8_t v[2] = {static_cast<std::uint8_t>(c.number), static_cast<std::uint8_t>(c.number >> 8)};
    ASSERT_TRUE(f.WriteAt(9 * 8192 + 100, v));
    // The writer is replaced with an empty BinaryFile before BrowseDataFile opens the same path.
    f = BinaryFile();
    BrowseState state;
    PageSource source;
    test::ScriptedOperator op;
    const LoadCatalogResult r = BrowseDataFile(state, source, op, path);
    // For 0, loaded and the table list are not checked, because the load goes on as the version
    // read before.
    if (c.number != 0) {
      EXPECT_EQ(r.loaded, c.loads);
    }
    EXPECT_EQ(r.version_text, VersionDisplayText(c.number));
    std::string said;
    // Both lists are searched because a warning may reach either one.
    for (const auto& t : op.told) said += t + "\n";
    for (const auto& t : op.memo1) said += t + "\n";
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    if (c.number != 0) {
      EXPECT_NE(std::find(state.tree.begin(), state.tree.end(), "Products"), state.tree.end());
    }
  }
  // The command line names the release.
  const auto out = test::RunMdfsalvage({"tables", tmp_.file("v904.mdf")}, tmp_.dir());
  // The command line prints the tag the file is read as, then the release the number names.
  EXPECT_EQ(out.out.substr(0, out.out.find('\n')), "SQL2008\tSQL Server 2019 (904)");
}

// "_x" coming first shows that the underscore sorts before letters. "Artist" before "artist" shows
// that TreeNameLess breaks the tie between case variants itself, since std::sort is not stable.
TEST(TreeNameLess, LettersWithoutRegardToCase) {
  std::vector<std::string> names = {"track", "Artist", "b", "artist", "PKSequence", "_x"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return TreeNameLess(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "Artist", "artist", "b", "PKSequence", "track"}));
}

TEST_F(LoaderFixture, LoadsTheGeneratedDatabaseAndBrowsesItsTable) {
  const test::GeneratedDatabase g = test::Generate(tmp_, 300);
  ASSERT_FALSE(g.mdf.empty());
  const LoadCatalogResult r = BrowseDataFile(state_, source_, op_, g.mdf);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.version_number, 539);
  EXPECT_FALSE(state_.catalog.loading);
  EXPECT_EQ(state_.tree, std::vector<std::string>{"t"});
  EXPECT_TRUE(op_.told.empty());

  // Object types are two characters wide with a trailing space, so a user table is "U ".
  SelectTable(state_, "t");
  EXPECT_EQ(state_.selection.SelectedObjectType, "U ");
  GridRowSink grid;
  const BrowseResult b = BrowseTable(state_, source_, grid, op_);
  EXPECT_TRUE(b.ran);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.more_pages, false);
  EXPECT_EQ(grid.DataRows(), 300);
  EXPECT_EQ(grid.Cell(1, 0), "id");
  EXPECT_EQ(grid.Cell(1, 300), "300");

  // The system table itself can be browsed through the root's name.
  SelectTable(state_, "sysobjects");
  EXPECT_EQ(state_.selection.SelectedObjectType, "S ");
  BrowseTable(state_, source_, grid, op_);
  EXPECT_EQ(grid.DataRows(), 3);
}

TEST_F(LoaderFixture, VersionNumbersOutsideTheKnownRanges) {
  // 650 lies in the gap between 612 and 655, so it loads as SQL2000 with exactly one memo line
  // naming the number.
  LoadCatalogResult r = BrowseDataFile(state_, source_, op_, WithVersion(650));
  EXPECT_TRUE(r.loaded) << "an unknown version is read as the version before";
  EXPECT_EQ(r.version, VersionTag::SQL2000);
  ASSERT_EQ(op_.memo1.size(), 1u);
  EXPECT_NE(op_.memo1[0].find("650"), std::string::npos);

  // 706 (2012) is no longer refused: it is read the 2008 way.
  r = BrowseDataFile(state_, source_, op_, WithVersion(706));
  EXPECT_EQ(r.version, VersionTag::SQL2008);
  EXPECT_EQ(r.version_text, "SQL Server 2012 (706)");

  // 612 (2005 with vardecimal) reads as SQL2005: no 2005 system pages here, so no tables.
  r = BrowseDataFile(state_, source_, op_, WithVersion(612));
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.version, VersionTag::SQL2005);
  EXPECT_TRUE(state_.tree.empty());
}

TEST_F(LoaderFixture, TooFewPagesAndAnUnreadableBootPage) {
  // 9 * 8192 bytes of zeros: there is no file header page, so the file is refused as no data file.
  const std::string nine = tmp_.file("nine.mdf");
  BinaryFile::Create(nine).Close();
  std::filesystem::resize_file(nine, 9 * 8192);
  // Zeros are no data file at all.
  LoadCatalogResult r = BrowseDataFile(state_, source_, op_, nine);
  EXPECT_FALSE(r.loaded);
  ASSERT_EQ(op_.told.size(), 1u);
  EXPECT_EQ(op_.told[0].rfind("error,不是SQL Server数据文件: " + nine, 0), 0u) << op_.told[0];
  // A file header page on page 0, but no page 9: too few pages.
  {
    BinaryFile f = BinaryFile::OpenWrite(nine);
    const std::uint8_t file_header[2] = {1, 15};
    ASSERT_TRUE(f.WriteAt(0, ByteSpan(file_header, 2)));
  }
  op_.told.clear();
  r = BrowseDataFile(state_, source_, op_, nine);
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(op_.told, std::vector<std::string>{"无效文件"});

  // 9.6 pages round to 10, but page 9 is short: read as version 539.
  state_.catalog.version = VersionTag::SQL2008;
  // 78728 bytes is 9.61 pages, which rounds to 10, yet page 9 holds only 5000 bytes.
  std::filesystem::resize_file(nine, 9 * 8192 + 5000);
  r = BrowseDataFile(state_, source_, op_, nine);
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.version_number, 539);
  EXPECT_EQ(r.version, VersionTag::SQL2000);
}

// A set browses as the file it assembles into: the head file, then the fragment
// that follows on, a torn tail completed from the next fragment's lead-in block,
// and a run of another file's pages with the same page numbers left out.
TEST_F(LoaderFixture, FragmentSetBrowsesAsTheFileItMakes) {
  const test::GeneratedDatabase g = test::Generate(tmp_, 2000);
  const std::vector<std::uint8_t> all = test::ReadWholeFile(g.mdf);
  const auto pages = static_cast<std::int32_t>(all.size() / 8192);
  ASSERT_GT(pages, 30);
  auto original = [&](std::int32_t p) {
    return test::Page(all.begin() + static_cast<std::ptrdiff_t>(p) * 8192, all.begin() + static_cast<std::ptrdiff_t>(p + 1) * 8192);
  };
  // The torn page: the last data page of the first run, its second half lost.
  std::int32_t torn = 0;
  // The search walks down from pages - 5 and stops at the first data page. torn must exceed 20 so
  // that run 1, which starts at page 20, holds at least one page.
  for (std::int32_t p = pages - 5; p > 20 && torn == 0; --p)
    if (original(p)[header::kType] == page_type::kData) torn = p;
  ASSERT_GT(torn, 20);
  const std::string dir = tmp_.file("set") + "/";
  std::filesystem::create_directories(dir);
  test::FragmentSetBuilder b(dir);
  b.cluster_sectors = 8;
  b.Head(100, 20);
  // Run 0 repeats the page numbers torn + 1 to the end with file id 2. Run 1 holds pages 20 to
  // torn, torn - 19 pages in all. Run 2 holds the real pages for the same numbers as run 0.
  b.AddRun(torn + 1, pages - torn - 1, 9000);  // another database's pages, same numbers (file id 2)
  b.AddRun(20, torn - 19, 5000);
  b.AddRun(torn + 1, pages - torn - 1, 7000);
  for (std::int32_t p = 0; p < 20; ++p) b.head()[static_cast<std::size_t>(p)] = original(p);
  for (std::int32_t p = 20; p <= torn; ++p) b.run(1).pages[static_cast<std::size_t>(p - 20)] = original(p);
  for (std::int32_t p = torn + 1; p < pages; ++p) {
    b.run(2).pages[static_cast<std::size_t>(p - torn - 1)] = original(p);
    test::Page foreign = original(p);
    foreign[header::kFileId] = 2;
    b.run(0).pages[static_cast<std::size_t>(p - torn - 1)] = foreign;
  }
  // Run 2 gets a lead-in block copied from the intact torn page, which is the only source for its
  // lost second half.
  b.LeadInFromPage(2, original(torn));
  // Bytes 4096 onward of run 1's last page, the torn page, are overwritten with 0xEE.
  std::fill(b.run(1).pages.back().begin() + 4096, b.run(1).pages.back().end(), std::uint8_t{0xEE});
  b.Write();

  FragmentSet set;
  set.auto_open_after_scan = true;
  std::string page_file = b.page_file();
  ASSERT_TRUE(OpenFragmentSet(set, page_file, "1", op_).opened);
  // The generated file names no data file on page 32: the head is set as step 3 leaves it.
  set.head_file_path = b.head_file();
  set.head_page_count = 20;
  set.recorded_page_count = pages;
  std::vector<bool> combo2;
  // The callback records each enable state the loader gives combo2, expected off and then on.
  const LoadCatalogResult r = BrowseFragmentSet(state_, source_, op_, set, [&](bool on) { combo2.push_back(on); });
  ASSERT_TRUE(r.loaded);
  EXPECT_TRUE(r.shortfall.empty()) << r.shortfall.Summary();
  EXPECT_EQ(combo2, (std::vector<bool>{false, true}));
  EXPECT_EQ(state_.summary.count(), pages);
  std::vector<std::uint8_t> read(kPageRecordSize);
  // The record buffer is kPageRecordSize long, but only its first 8192 bytes must match the
  // original page, which shows the lead-in completed the torn page.
  ASSERT_TRUE(source_.ReadGlobalPage(torn, read));
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + 8192, all.begin() + static_cast<std::ptrdiff_t>(torn) * 8192));
  SelectTable(state_, "t");
  CountingRowSink rows;
  BrowseResult br = BrowseTable(state_, source_, rows, op_);
  std::int64_t total = rows.DataRows();
  // total adds DataRows after every batch, so the count of 2000 relies on the sink counting one
  // batch at a time.
  while (br.more_pages.value_or(false)) {
    const BatchResult n = NextRowBatch(state_, source_, rows, op_);
    total += rows.DataRows();
    br.more_pages = n.more_pages;
  }
  EXPECT_EQ(total, 2000);
  // No dropped records shows that run 0's file-id-2 pages were left out, not read as bad rows.
  EXPECT_EQ(state_.dropped_records, 0);
}

TEST_F(LoaderFixture, BrowseSetWithoutHeadOrDataFile) {
  // The set, but none is open and no head file chosen.
  const FragmentSet none;
  // An empty set is refused before any load runs, and the operator is told to open fragments and
  // choose the database file first.
  EXPECT_FALSE(BrowseFragmentSet(state_, source_, op_, none).ran);
  EXPECT_EQ(op_.told, (std::vector<std::string>{"请先打开碎片文件并选择对应的数据库文件"}));

  // A data file.
  const test::GeneratedDatabase g = test::Generate(tmp_, 10);
  const LoadCatalogResult r = BrowseDataFile(state_, source_, op_, g.mdf);
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.loaded);
  // A plain data file reads 8192-byte records, where a set reads kPageRecordSize records.
  EXPECT_EQ(source_.record_size, 8192);
}

TEST_F(LoaderFixture, BrowseRefusalsAndObjectTypes) {
  const test::GeneratedDatabase g = test::Generate(tmp_, 10);
  ASSERT_TRUE(BrowseDataFile(state_, source_, op_, g.mdf).loaded);
  GridRowSink grid;
  SelectTable(state_, "t");
  ASSERT_EQ(BrowseTable(state_, source_, grid, op_).status, 0);
  ASSERT_EQ(grid.DataRows(), 10);

  // Nine bit columns: the schema is refused and the grid keeps its rows.
  const std::int32_t id = std::atoi(state_.selection.SelectedObjectId.c_str());
  // Nine bit columns (xtype 104) are appended for the selected table. The refusal covers more than
  // eight, so this one extra column is enough to trigger it.
  for (int i = 0; i < 9; ++i) {
    ColumnRow* c = state_.catalog.ColumnCatalog.Next();
    c->id = id;
    c->xtype = 104;
  }
  BrowseResult r = BrowseTable(state_, source_, grid, op_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(op_.told, (std::vector<std::string>{"此表含8个以上bit类型,暂未处理", "取表id" + std::to_string(id) + "结构失败"}));
  // The refused browse leaves the earlier 10 grid rows in place.
  EXPECT_EQ(grid.DataRows(), 10);

  // A view is not browsed at all, so ran is false.
  state_.selection.SelectedObjectType = "V ";  // a view: nothing happens
  r = BrowseTable(state_, source_, grid, op_);
  EXPECT_FALSE(r.ran);
}

TEST_F(LoaderFixture, PartitionSelectorListsEveryRowset) {
  Catalog& c = state_.catalog;
  c.version = VersionTag::SQL2005;
  // Two heap rowsets of object 55, and one in-row allocation unit owned by each.
  for (std::int64_t rs : {900, 901}) {
    RowsetRow* r = c.RowsetTable.Next();
    r->rowsetid = rs;
    r->idmajor = 55;
    r->idminor = 0;  // a heap
    AllocUnitRow* a = c.AllocUnitTable.Next();
    // For rowset 900, bits 16 to 47 of auid hold 900 and bits 48 up hold 256. These are the values
    // expected below in alloc_object_part and alloc_index_part.
    a->auid = (rs << 16) | (std::int64_t{256} << 48);
    a->type = 1;
    a->ownerid = rs;
  }
  state_.selection = {"p", "U ", "55"};
  GridRowSink grid;
  const BrowseResult r = BrowseTable(state_, source_, grid, op_);
  // There is one selector item per rowset, numbered from 1.
  EXPECT_EQ(r.partition_items, (std::vector<std::string>{"normpartition:1", "normpartition:2"}));
  EXPECT_TRUE(r.partition_enabled);
  EXPECT_EQ(state_.alloc_object_part, "900");
  EXPECT_EQ(state_.alloc_index_part, "256");
  // No pages belong to these units, so no rows come back and no further batch is expected.
  EXPECT_EQ(grid.DataRows(), 0);
  EXPECT_EQ(r.more_pages, false);
}

}  // namespace
}  // namespace mdfs
