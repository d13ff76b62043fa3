// The tables and rows verbs of the command-line tool, run as the operator runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <string>

#include "generated_database.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Tool(const test::TempDir& tmp, const std::string& args) {
  const std::string out = tmp.file("stdout");
  const std::string cmd = test::LocaleAssignments(test::kChineseLocale) + "MDFSALVAGE_LOG_DIR=" + tmp.file("log") + " " + std::string(MDFS_BINARY_DIR) +
                          "/mdfsalvage " + args + " > " + out + " 2> " + tmp.file("stderr");
  const int rc = std::system(cmd.c_str());
  const auto bytes = test::ReadWholeFile(out);
  return {WEXITSTATUS(rc), std::string(bytes.begin(), bytes.end())};
}

// Values stored off-row come back whole and byte for byte: text and image beyond
// 8000 bytes (2000 format), nvarchar(max) beyond 8000 bytes, short in-row
// nvarchar(max) and row-overflow varchar(8000) (2005/2008), with one and with two
// levels of text tree. --lob placeholder keeps the old lobdata.
TEST(RowsVerb, OffRowValuesComeBackWhole) {
  test::TempDir tmp;
  for (int version : {539, 611, 655}) {
    for (long long bytes : {9000, 50000}) {
      SCOPED_TRACE(std::to_string(version) + " " + std::to_string(bytes));
      const test::GeneratedDatabase g = test::Generate(tmp, 30, 7, version, bytes);
      ASSERT_FALSE(g.mdf.empty());
      const ToolRun r = Tool(tmp, "rows " + g.mdf + " t --csv");
      ASSERT_EQ(r.status, 0);
      const auto want = test::ReadWholeFile(g.csv);
      EXPECT_TRUE(r.out == std::string(want.begin(), want.end()));
      const ToolRun p = Tool(tmp, "rows " + g.mdf + " t --lob placeholder --limit 1");
      ASSERT_EQ(p.status, 0);
      // Row 1: its small value is empty and its ovf value off-row.
      EXPECT_EQ(p.out.substr(p.out.find('\n') + 1), version == 539 ? "1\tlobdata\tlobdata\n" : "1\tlobdata\t\tlobdata\n");
    }
  }
}

TEST(RowsVerb, GeneratedRowsComeBackExactly) {
  test::TempDir tmp;
  struct Case { int version; long long rows; const char* version_line; };
  // 12000 rows: three batches; the 2005/2008 catalogues lead to the pages through allocation units.
  for (const Case& c : {Case{539, 12000, "SQL2000\tSQL Server 2000 (539)"}, Case{611, 6000, "SQL2005\tSQL Server 2005 (611)"},
                        Case{655, 6000, "SQL2008\tSQL Server 2008 (655)"}, Case{661, 6000, "SQL2008\tSQL Server 2008 R2 (661)"}}) {
    const test::GeneratedDatabase g = test::Generate(tmp, c.rows, 42, c.version);
    ASSERT_FALSE(g.mdf.empty()) << c.version;
    EXPECT_EQ(Tool(tmp, "tables " + g.mdf).out, std::string(c.version_line) + "\nt\n");
    const ToolRun r = Tool(tmp, "rows " + g.mdf + " t --csv");
    ASSERT_EQ(r.status, 0) << c.version;
    const auto want = test::ReadWholeFile(g.csv);
    EXPECT_EQ(r.out, std::string(want.begin(), want.end())) << c.version;
  }
}

TEST(RowsVerb, LimitTabsAndErrors) {
  test::TempDir tmp;
  const test::GeneratedDatabase g = test::Generate(tmp, 100);
  ToolRun r = Tool(tmp, "rows " + g.mdf + " t --limit 3");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  EXPECT_EQ(r.out.rfind("id\tbig\tname\tnote\tcreated\tamount\tprice\tflag\tguid\n", 0), 0u);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);

  EXPECT_EQ(Tool(tmp, "rows " + g.mdf + " nosuchtable").status, 1);
  EXPECT_EQ(Tool(tmp, "rows " + tmp.file("missing.mdf") + " t").status, 1);
  EXPECT_EQ(Tool(tmp, "rows " + tmp.path().string() + " t").status, 1) << "a directory needs --head";
  EXPECT_EQ(Tool(tmp, "rows " + g.mdf + " t --codepage NO-SUCH").status, 1);
}

TEST(Mdfgen, RefusesArgumentsThatAreNotWholeNumbers) {
  test::TempDir tmp;
  // "1e6" must not quietly become a one-row database that a benchmark then times.
  for (const char* bad : {"--rows 1e6", "--rows -5", "--rows 10 --version 61x", "--rows 10 --seed x"}) {
    const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen " + bad + " --out " + tmp.file("g.mdf") +
                            " --csv " + tmp.file("g.csv") + " 2> " + tmp.file("stderr");
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2) << bad;
  }
}

TEST(TablesVerb, VersionThenSortedUserTables) {
  test::TempDir tmp;
  ToolRun r = Tool(tmp, std::string("tables ") + MDFS_CORPUS_DIR + "/v655_catalog_ajt13a.mdf");
  ASSERT_EQ(r.status, 0);
  // Then a deallocated data page of an object no catalogue record (live or deleted) names.
  EXPECT_EQ(r.out,
            "SQL2008\tSQL Server 2008 (655)\nArtist\ndtproperties\nGenre\nLabel\nPKSequence\nRecording\nReview\nReviewer\nTrack\n"
            "-- dropped or truncated tables --\ndropped_table_357576312\tdropped\tlayout unknown\tobject 357576312\t1 pages\n");
  r = Tool(tmp, std::string("tables --all ") + MDFS_CORPUS_DIR + "/v539_catalog_ajt13a.mdf");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nS\t1\tsysobjects\n"), std::string::npos);
  EXPECT_NE(r.out.find("\tArtist\n"), std::string::npos);
}

// A file that is no data file (no file header page, no boot page) is refused for
// browsing and export with the reason, never listed as a database of some version.
TEST(TablesVerb, AFileThatIsNoDataFileIsRefused) {
  test::TempDir tmp;
  std::string noise(200 * 1024, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
  noise[0] = '\x89';  // a picture's first bytes
  std::FILE* f = std::fopen(tmp.file("logo.png").c_str(), "wb");
  std::fwrite(noise.data(), 1, noise.size(), f);
  std::fclose(f);
  for (const std::string& verb : std::vector<std::string>{"tables ", "export --to " + tmp.file("x.sqlite") + " "}) {
    SCOPED_TRACE(verb);
    const ToolRun run = Tool(tmp, verb + tmp.file("logo.png"));
    EXPECT_EQ(run.status, 1);
    const auto err = test::ReadWholeFile(tmp.file("stderr"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("不是SQL Server数据文件"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x.sqlite")));
  }
}

}  // namespace
}  // namespace mdfs
