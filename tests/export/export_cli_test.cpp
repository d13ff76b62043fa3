// The export verb as the operator runs it: formats by extension, rows past the first
// batch, exit status, and the outputs it refuses to write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/bytes.h"
#include "core/page.h"
#include "export/output_paths.h"
#include "rows/catalog_loader.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun Tool(const test::TempDir& tmp, const std::string& args) {
  const std::string cmd = test::LocaleAssignments(test::kChineseLocale) + "MDFSALVAGE_LOG_DIR=" + tmp.file("log") + " " + std::string(MDFS_BINARY_DIR) +
                          "/mdfsalvage " + args + " > " + tmp.file("stdout") + " 2> " + tmp.file("stderr");
  const int rc = std::system(cmd.c_str());
  const auto out = test::ReadWholeFile(tmp.file("stdout"));
  const auto err = test::ReadWholeFile(tmp.file("stderr"));
  return {WEXITSTATUS(rc), std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}

std::string Generate(const test::TempDir& tmp, long long rows) {
  const std::string mdf = tmp.file("gen.mdf");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(rows) +
                          " --seed 3 --out " + mdf + " --csv " + tmp.file("gen.csv");
  return std::system(cmd.c_str()) == 0 ? mdf : std::string();
}

std::string Head(const std::string& path, std::size_t n) {
  const auto bytes = test::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min(n, bytes.size())));
}

TEST(ExportVerb, WritesEachFormatAndEveryRow) {
  test::TempDir tmp;
  const std::string mdf = Generate(tmp, 12000);  // more rows than one reading batch
  ASSERT_FALSE(mdf.empty());
  struct Case {
    std::string to;
    std::string extra;
    std::string expect_file;  // a file the export must create
    std::string starts_with;
  };
  const Case cases[] = {
      {"out.db", "", "out.db", "SQLite format 3"},
      {"out.sqlite", "", "out.sqlite", "SQLite format 3"},
      {"out.sql", "", "out.sql", "\xEF\xBB\xBFSET NOCOUNT ON;"},
      {"csvdir", "", "csvdir/t.csv", "id,"},
      {"jsondir", "--format jsonl", "jsondir/t.jsonl", "{\"id\":"},
      {"all.jsonl", "", "all.jsonl", "{\"table\":\"t\",\"row\":{\"id\":"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(tmp, "export " + mdf + " --to " + tmp.file(c.to) + " " + c.extra);
    EXPECT_EQ(r.status, 0) << c.to << r.err;
    EXPECT_NE(r.out.find("t: 12000 rows written"), std::string::npos) << c.to << r.out;
    EXPECT_EQ(Head(tmp.file(c.expect_file), c.starts_with.size()), c.starts_with) << c.to;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(tmp.file("out.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), count(DISTINCT id) FROM t", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 12000);
  EXPECT_EQ(sqlite3_column_int(st, 1), 12000);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(ExportVerb, RefusesToOverwriteOrWriteOntoItsSource) {
  test::TempDir tmp;
  const std::string mdf = Generate(tmp, 50);
  ASSERT_FALSE(mdf.empty());
  const auto original = test::ReadWholeFile(mdf);
  ASSERT_EQ(Tool(tmp, "export " + mdf + " --to " + tmp.file("a.sqlite")).status, 0);
  const auto first = test::ReadWholeFile(tmp.file("a.sqlite"));
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--to " + tmp.file("a.sqlite"), 1, "已存在"},
      {"--to " + mdf + " --format sqlite --force", 1, "本次导出读取的文件"},
      {"--to " + tmp.dir() + "/./gen.mdf --format sql --force", 1, "本次导出读取的文件"},
      {"--to " + tmp.file("b.sqlite") + " --table nosuch", 1, "nosuch"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(tmp, "export " + mdf + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args << ": " << r.out << r.err;
  }
  EXPECT_EQ(test::ReadWholeFile(mdf), original);
  EXPECT_EQ(test::ReadWholeFile(tmp.file("a.sqlite")), first);
  EXPECT_EQ(Tool(tmp, "export " + mdf + " --to " + tmp.file("a.sqlite") + " --force").status, 0);
}

// A copy of a real SQL Server 2008 file whose catalogue says one table is stored
// compressed (its sysrowsets row's cmprlevel set to 2, page compression).
std::string WithCompressedTable(const test::TempDir& tmp, const std::string& original, const std::string& table) {
  std::int64_t rowset = 0;
  std::int32_t object = 0;
  {
    auto state = std::make_unique<BrowseState>();
    PageSource source;
    test::ScriptedOperator op;
    if (!BrowseDataFile(*state, source, op, original).loaded) return {};
    SelectTable(*state, table);
    object = std::stoi(state->selection.SelectedObjectId);
    for (const RowsetRow& r : state->catalog.RowsetTable.rows())
      if (r.idmajor == object && r.idminor && *r.idminor <= 1) rowset = r.rowsetid.value_or(0);
  }
  std::vector<std::uint8_t> file = test::ReadWholeFile(original);
  int patched = 0;
  for (std::size_t p = 0; p + kPageSize <= file.size(); p += kPageSize) {
    MutableByteSpan page(file.data() + p, kPageSize);
    const std::uint16_t slots = le16(page, header::kSlotCount);
    for (std::size_t k = 0; k < slots && k < 4000; ++k) {
      const std::size_t off = SlotOffset(page, k);
      if (off < kPageHeaderSize || off + 40 >= kPageSize) continue;
      if (static_cast<std::int64_t>(le64(page, off + 4)) != rowset || les32(page, off + 13) != object) continue;
      page[off + 39] = 2;
      ++patched;
    }
    if (patched == 1 && (page[header::kFlagsHigh] & 2)) {
      const std::uint32_t sum = PageChecksum(page);
      for (int i = 0; i < 4; ++i) page[header::kTornOrChecksum + i] = static_cast<std::uint8_t>(sum >> (8 * i));
      break;
    }
    if (patched) break;
  }
  if (patched != 1) return {};
  const std::string copy = tmp.file("compressed.mdf");
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  return copy;
}

// A compressed table is named to the operator, not decoded as garbage; in an export
// of the whole database every other table is still written.
TEST(ExportVerb, RefusesACompressedTableAndExportsTheOthers) {
  const std::string original = std::string(MDFS_CORPUS_DIR) + "/v655_catalog_ajt13a.mdf";
  if (!fs::exists(original)) GTEST_SKIP() << "no corpus";
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  const std::string mdf = WithCompressedTable(tmp, original, "Track");
  ASSERT_FALSE(mdf.empty());
  const std::string said = "表Track使用了数据压缩,暂不支持";

  const ToolRun rows = Tool(tmp, "rows " + mdf + " Track");
  EXPECT_NE(rows.status, 0);
  EXPECT_NE(rows.err.find(said), std::string::npos) << rows.err;
  EXPECT_EQ(rows.out, "");
  EXPECT_EQ(Tool(tmp, "rows " + mdf + " Review").status, 0) << "another table still reads";

  const ToolRun all = Tool(tmp, "export " + mdf + " --to " + tmp.file("all.sqlite"));
  EXPECT_NE(all.status, 0) << "the export is not whole";
  EXPECT_NE(all.out.find("Track: 0 rows written -- NOT WRITTEN WHOLE: " + said), std::string::npos) << all.out;
  for (const char* table : {"Artist: 2 rows written\n", "Review: 19 rows written\n", "Reviewer: 6 rows written\n"})
    EXPECT_NE(all.out.find(table), std::string::npos) << table << all.out;
  EXPECT_TRUE(fs::exists(tmp.file("all.sqlite")));
}

// With no --codepage the export reads each column in its own collation's code page,
// as rows does: the Latin1 byte 0xFC of a pubs city is ü, not a GBK half-character.
TEST(ExportVerb, TextInEachColumnsCollation) {
  const std::string pubs = std::string(MDFS_CORPUS_DIR) + "/v611_pubs_anhnbt-it.mdf";
  if (!fs::exists(pubs)) GTEST_SKIP() << "no corpus";
  test::TempDir tmp;
  ASSERT_EQ(Tool(tmp, "export " + pubs + " --table publishers --to " + tmp.file("p.jsonl")).status, 0);
  const auto bytes = test::ReadWholeFile(tmp.file("p.jsonl"));
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("M\xC3\xBCnchen"), std::string::npos);
}

TEST(ExportOutput, NeverWritesIntoTheFragmentSetBeingRead) {
  test::TempDir tmp;
  fs::create_directories(tmp.file("set/sub"));
  for (const char* f : {"set/hmdf100", "set/allmdf", "data.mdf"}) std::ofstream(tmp.file(f)) << "x";
  PageSource set_source;
  ASSERT_TRUE(set_source.OpenMain(tmp.file("set/hmdf100")));
  set_source.record_size = 8196;
  PageSource file_source;
  ASSERT_TRUE(file_source.OpenMain(tmp.file("data.mdf")));
  struct Case {
    const PageSource* source;
    std::string path;
    bool folder;
    bool allowed;
  };
  const Case cases[] = {
      {&set_source, tmp.file("set/out.sqlite"), false, false},
      {&set_source, tmp.file("set/sub/out.sqlite"), false, false},
      {&set_source, tmp.file("set/csv"), true, false},
      {&set_source, tmp.file("set/../set/out.sql"), false, false},
      {&set_source, tmp.file("out.sqlite"), false, true},
      {&file_source, tmp.file("data.mdf"), false, false},
      {&file_source, tmp.file("out.sqlite"), false, true},
      {&file_source, tmp.file("set"), false, false},  // a folder where a file is wanted
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckExportOutput(c.path, c.folder, true, *c.source).ok(), c.allowed) << c.path;
}

}  // namespace
}  // namespace mdfs
