// Dropped and truncated tables of files written by tools/mdfgen: a truncated
// table's old rows never come back live, the deallocated rows the truth file lists
// come back exact from the dropped or truncated table, and `tables` names them. A
// file whose allocation maps are damaged keeps every live row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/page.h"
#include "support/generated_truth.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

constexpr int kRows = 120;
constexpr const char* kEnglish = "C.UTF-8";
constexpr const char* kHeader = "id,big,name,note,created,amount,price,flag,guid\r\n";

std::string Generate(const test::TempDir& tmp, const std::string& name, int version, const std::string& args) {
  const std::string stem = tmp.file(name + std::to_string(version));
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(kRows) +
                          " --seed 5 --version " + std::to_string(version) + " " + args + " --out " + stem +
                          ".mdf --csv " + stem + ".csv --truth " + stem + ".tsv";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return stem;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The deallocated rows of the truth file as `rows --csv` prints deleted rows:
// "deallocated,PAGE,SLOT,values".
std::multiset<std::string> DeallocatedLines(const std::string& truth_path) {
  std::multiset<std::string> lines;
  for (const test::GeneratedTruthRow& t : test::ReadGeneratedTruth(truth_path))
    if (t.state == "deallocated")
      lines.insert("deallocated," + std::to_string(t.page) + "," + std::to_string(t.slot) + "," + t.values);
  return lines;
}

// The data lines of deleted rows without their _offset (the fourth field; the three
// before it never hold a comma), as the truth file names a row by page and slot.
std::multiset<std::string> CsvLinesWithoutOffset(const std::string& csv) {
  std::multiset<std::string> lines;
  for (std::size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2) {
    std::string line = csv.substr(at, csv.find("\r\n", at) - at);
    std::size_t third = 0;
    for (int k = 0; k < 3 && third != std::string::npos; ++k) third = line.find(',', third + (k > 0));
    const std::size_t fourth = third == std::string::npos ? third : line.find(',', third + 1);
    if (fourth != std::string::npos) line.erase(third, fourth - third);
    lines.insert(line);
  }
  return lines;
}

TEST(DroppedTables, DeallocatedRowsComeBackFromTheDroppedOrTruncatedTableOnly) {
  struct Case {
    const char* name;
    const char* args;
    bool dropped;
  };
  // A server numbers allocation units from a small sequence: a unit's object part
  // below 100 is a user table's as much as a large one.
  const Case cases[] = {{"dropped", "--drop-table", true},
                        {"truncated", "--truncate-table", false},
                        {"dropped-small-unit", "--drop-table --unit-object 60", true},
                        {"truncated-small-unit", "--truncate-table --unit-object 60", false}};
  test::TempDir tmp;
  for (int version : {539, 611, 655}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(version));
      const std::string stem = Generate(tmp, c.name, version, c.args);
      const std::string mdf = stem + ".mdf";
      const std::multiset<std::string> truth = DeallocatedLines(stem + ".tsv");
      ASSERT_EQ(truth.size(), static_cast<std::size_t>(kRows));

      // The live table stays as it was; the truncated one has no live row.
      const test::CommandResult t = test::RunMdfsalvage({"rows", mdf, "t", "--csv"}, tmp.dir(), kEnglish);
      EXPECT_EQ(t.exit_code, 0) << t.err;
      EXPECT_EQ(t.out, ReadText(stem + ".csv"));
      if (!c.dropped) {
        const test::CommandResult live = test::RunMdfsalvage({"rows", mdf, "t2", "--csv"}, tmp.dir(), kEnglish);
        EXPECT_EQ(live.exit_code, 0) << live.err;
        EXPECT_EQ(live.out, kHeader);
      }

      // The rows its pages kept, exact, with where they lay.
      std::vector<std::string> args = {"rows", mdf, "t2", "--csv"};
      if (!c.dropped) args.push_back("--deleted");
      const test::CommandResult gone = test::RunMdfsalvage(args, tmp.dir(), kEnglish);
      EXPECT_EQ(gone.exit_code, 0) << gone.err;
      EXPECT_EQ(gone.out.substr(0, gone.out.find("\r\n") + 2), std::string("_state,_page,_slot,_offset,") + kHeader);
      EXPECT_EQ(CsvLinesWithoutOffset(gone.out), truth);
      // A live table without deleted rows: the header alone.
      const test::CommandResult none = test::RunMdfsalvage({"rows", mdf, "t", "--csv", "--deleted"}, tmp.dir(), kEnglish);
      EXPECT_EQ(none.exit_code, 0) << none.err;
      EXPECT_EQ(none.out, std::string("_state,_page,_slot,_offset,") + kHeader);

      const test::CommandResult tables = test::RunMdfsalvage({"tables", mdf}, tmp.dir(), kEnglish);
      EXPECT_EQ(tables.exit_code, 0) << tables.err;
      const std::string listed = tables.out.substr(tables.out.find('\n') + 1);
      EXPECT_EQ(listed, std::string(c.dropped ? "t\n" : "t\nt2\n") + "-- dropped or truncated tables --\nt2\t" +
                            (c.dropped ? "dropped" : "truncated") + "\t" + std::to_string(kRows) + " rows\n");
    }
  }
}

// Catalogue rows that ghost cleanup moved out of their slots name nothing yet: the
// dropped table is listed by its object id and page count, and has no columns to read.
TEST(DroppedTables, WithoutACatalogueRecordTheLayoutIsUnknown) {
  test::TempDir tmp;
  for (int version : {539, 655}) {
    SCOPED_TRACE(version);
    const std::string mdf = Generate(tmp, "cleaned", version, "--drop-table --deleted-state cleaned") + ".mdf";
    const test::CommandResult tables = test::RunMdfsalvage({"tables", mdf}, tmp.dir(), kEnglish);
    EXPECT_EQ(tables.exit_code, 0) << tables.err;
    const std::size_t at = tables.out.find("-- dropped or truncated tables --\ndropped_table_");
    ASSERT_NE(at, std::string::npos) << tables.out;
    const std::string line = tables.out.substr(tables.out.find('\n', at) + 1);
    const std::string name = line.substr(0, line.find('\t'));
    EXPECT_NE(line.find("\tdropped\tlayout unknown\tobject " + name.substr(14) + "\t"), std::string::npos) << line;
    const test::CommandResult rows = test::RunMdfsalvage({"rows", mdf, name}, tmp.dir(), kEnglish);
    EXPECT_EQ(rows.exit_code, 1);
    EXPECT_NE(rows.err.find("no catalogue record describes its columns"), std::string::npos) << rows.err;
  }
}

// Allocation maps lost to damage never cost live rows: without the table's IAM page,
// or without the PFS page, every page carrying the table's id is read as before.
TEST(DroppedTables, DamagedAllocationMapsKeepEveryLiveRow) {
  struct Case {
    const char* what;
    int page;
  };
  const Case cases[] = {{"IAM page of t", 16}, {"PFS page", 1}};
  test::TempDir tmp;
  for (int version : {539, 655}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(version));
      const std::string stem = Generate(tmp, std::string("damaged") + std::to_string(c.page) + "_", version, "--truncate-table");
      {
        std::fstream f(stem + ".mdf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(c.page) * static_cast<std::streamoff>(kPageSize));
        const std::string zeros(kPageSize, '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      }
      const test::CommandResult t = test::RunMdfsalvage({"rows", stem + ".mdf", "t", "--csv"}, tmp.dir(), kEnglish);
      EXPECT_EQ(t.out, ReadText(stem + ".csv"));
    }
  }
}

// A page of an object the catalogue does not list is deleted data only where the PFS
// proves it free: one the PFS keeps allocated may be a live table's whose catalogue
// rows were lost, and is not called dropped.
TEST(DroppedTables, AnUncataloguedPageThePfsKeepsAllocatedIsNotCalledDropped) {
  test::TempDir tmp;
  const std::string stem = Generate(tmp, "allocated", 539, "--drop-table");
  std::set<long> pages;
  for (const std::string& line : DeallocatedLines(stem + ".tsv")) pages.insert(std::stol(line.substr(12)));
  {
    std::fstream f(stem + ".mdf", std::ios::in | std::ios::out | std::ios::binary);
    for (const long p : pages) {
      // The page's byte in the PFS row of page 1 (behind its 4-byte row header).
      const std::streamoff at = static_cast<std::streamoff>(kPageSize + kPageHeaderSize + 4 + p);
      char pfs = 0;
      f.seekg(at);
      f.read(&pfs, 1);
      pfs = static_cast<char>(pfs | 0x40);
      f.seekp(at);
      f.write(&pfs, 1);
    }
  }
  const test::CommandResult tables = test::RunMdfsalvage({"tables", stem + ".mdf"}, tmp.dir(), kEnglish);
  // Not dropped: a table whose catalogue rows are lost, read by its inferred layout
  // (lost_tables_test.cpp), which leaves the listing incomplete.
  EXPECT_EQ(tables.exit_code, 3) << tables.err;
  const std::string listed = tables.out.substr(tables.out.find('\n') + 1);
  EXPECT_EQ(listed.rfind("t\n-- inferred tables --\nlost_table_", 0), 0u) << listed;
  EXPECT_EQ(listed.find("dropped"), std::string::npos) << listed;
}

}  // namespace
}  // namespace mdfs
