// Every corpus file whose catalogue loads is exported in all four formats: the
// SQLite database holds the same tables, row counts and values as `rows --csv`
// shows, and the CSV, JSON Lines and T-SQL exports agree with the database value by
// value (tests/export/check_export.py, which also parses the script with sqlglot).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "catalog/table_schema.h"
#include "export/database_export.h"
#include "export/export_table.h"
#include "rows/catalog_loader.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

// RFC 4180 lines as `rows --csv` writes them.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(std::move(field));
      field.clear();
      records.emplace_back();
      ++i;
    } else {
      field.push_back(c);
    }
  }
  records.pop_back();  // after the last line end
  return records;
}

// The rows of one table as `rows --csv` prints them: the same sink and readers.
std::string RowsCsv(BrowseState& state, const PageSource& source, Operator& op, const std::string& table,
                    std::int32_t id) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  {
    DelimitedRowSink sink(f, DelimitedRowSink::Format::Csv);
    state.selection = {table, "U ", std::to_string(id)};
    state.lob_display = LobDisplay::Whole;  // as `rows` prints them: off-row values whole
    BrowseResult r = BrowseTable(state, source, sink, op);
    bool more = r.status == 0 && r.more_pages.value_or(false);
    while (more) more = NextRowBatch(state, source, sink, op).more_pages.value_or(false);
    sink.Flush();
  }
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::string Hex(const void* p, int n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int i = 0; i < n; ++i) {
    const auto b = static_cast<const unsigned char*>(p)[i];
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

// The grid shows a uniqueidentifier as its 16 bytes in stored order.
std::string GuidOfStoredHex(const std::string& hex) {
  if (hex.size() != 34) return hex;
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s += hex.substr(2 + 2 * static_cast<std::size_t>(kOrder[i]), 2);
  }
  return s;
}

bool Near(const std::string& shown, double exported) {
  const double a = std::strtod(shown.c_str(), nullptr);
  return std::fabs(a - exported) <= 1e-14 * std::max(std::fabs(a), std::fabs(exported)) + 1e-300;
}

// Does the exported value say what the grid text says? The grid rounds numbers to 15
// significant digits and drops trailing zeros, writes dates with a space and its own
// fraction of a second, and shows binary and uniqueidentifier values as hex.
std::string Mismatch(const std::string& declared, sqlite3_stmt* st, int col, const std::string& shown) {
  const int type = sqlite3_column_type(st, col);
  if (shown == "<NULL>") return type == SQLITE_NULL ? "" : "not NULL";
  if (type == SQLITE_NULL) return "NULL";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  const std::string value = text ? text : "";
  if (type == SQLITE_INTEGER) return value == shown ? "" : value;
  if (type == SQLITE_FLOAT) return Near(shown, sqlite3_column_double(st, col)) ? "" : value;
  if (type == SQLITE_BLOB) {
    const std::string hex = Hex(sqlite3_column_blob(st, col), sqlite3_column_bytes(st, col));
    return hex == shown ? "" : hex;
  }
  if (declared.find("_TEXT") != std::string::npos && declared != "XML_TEXT") {
    if (value == shown || Near(shown, std::strtod(value.c_str(), nullptr))) return "";
    return value;
  }
  if (declared == "UNIQUEIDENTIFIER") return value == GuidOfStoredHex(shown) ? "" : value;
  if (declared.find("DATE") != std::string::npos) {
    std::string v = value;
    if (v.size() > 10 && v[10] == 'T') v[10] = ' ';
    return v.substr(0, 19) == shown.substr(0, 19) ? "" : value;
  }
  return value == shown ? "" : value;
}

void CompareWithRows(const std::string& db_path, const std::string& table, const std::string& csv) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << table << ": " << sqlite3_errmsg(db);
  const auto records = ParseCsv(csv);
  ASSERT_FALSE(records.empty()) << table;
  const std::vector<std::string>& header = records[0];
  // Columns by name: the grid is in record order, the export in column-id order.
  std::map<std::string, int> exported;
  for (int i = 0; i < sqlite3_column_count(st); ++i) exported[sqlite3_column_name(st, i)] = i;
  ASSERT_EQ(exported.size(), header.size()) << table;
  std::size_t row = 1;
  int bad = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ASSERT_LT(row, records.size()) << table << ": more rows exported than shown";
    for (std::size_t c = 0; c < header.size(); ++c) {
      const int k = exported.at(header[c]);
      const std::string m = Mismatch(sqlite3_column_decltype(st, k), st, k, records[row][c]);
      if (!m.empty() && ++bad <= 5)
        ADD_FAILURE() << table << " row " << row << " " << header[c] << ": shown " << records[row][c] << ", exported "
                      << m;
    }
    ++row;
  }
  EXPECT_EQ(row, records.size()) << table << ": row counts differ";
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(CorpusExport, EveryFormatHoldsWhatRowsShows) {
  int exported_files = 0;
  for (const test::CorpusFile& file : test::CorpusFiles()) {
    SCOPED_TRACE(file.name);
    auto state = std::make_unique<BrowseState>();
    PageSource source;
    test::ScriptedOperator op;
    if (!BrowseDataFile(*state, source, op, file.path).loaded) {
      std::printf("[   SKIP   ] %s: catalogue load refused (%s)\n", file.name.c_str(),
                  op.told.empty() ? "" : op.told.back().c_str());
      continue;
    }
    test::TempDir dir;
    const std::pair<ExportFormat, std::string> outputs[] = {{ExportFormat::Sqlite, dir.file("db.sqlite")},
                                                            {ExportFormat::Csv, dir.file("csv")},
                                                            {ExportFormat::Jsonl, dir.file("jsonl")},
                                                            {ExportFormat::Sql, dir.file("script.sql")}};
    for (const auto& [format, path] : outputs) {
      ExportRequest request;
      request.path = path;
      request.format = format;
      request.folder_jsonl = true;
      const ExportSummary summary = ExportDatabase(*state, source, op, request);
      ASSERT_TRUE(summary.AllWritten()) << ExportSummaryText(summary, request);
      for (const TableExportSummary& t : summary.tables) EXPECT_EQ(t.dropped_records, 0) << t.name;
    }
    std::map<std::string, std::int32_t> tables;
    for (const ObjectRow& o : state->catalog.ObjectList)
      if (Trim(o.xtype) == "U" && o.id >= 0) tables[o.name] = *o.id;
    for (const auto& [name, id] : tables)
      CompareWithRows(dir.file("db.sqlite"), name, RowsCsv(*state, source, op, name, id));
    const std::string check = std::string("/usr/bin/python3 ") + MDFS_EXPORT_CHECKER + " " + dir.file("db.sqlite") +
                              " " + dir.file("csv") + " " + dir.file("jsonl") + " " + dir.file("script.sql");
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
    ++exported_files;
  }
  EXPECT_GT(exported_files, 0);
}

// 2005/2008 keep an identity column's seed and increment in syscolpars: the
// catalogue carries them to the column, so exports write the real IDENTITY(seed,inc).
TEST(CorpusExport, IdentityOfPubsJobsComesFromTheCatalogue) {
  for (const char* name : {"v611_pubs_anhnbt-it.mdf", "v655_pubs_itsligo.mdf"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CorpusPath(name);
    if (path.empty()) GTEST_SKIP() << name << " not in the corpus";
    auto state = std::make_unique<BrowseState>();
    PageSource source;
    test::ScriptedOperator op;
    ASSERT_TRUE(BrowseDataFile(*state, source, op, path).loaded);
    SelectTable(*state, "jobs");
    const std::int32_t id = std::stoi(state->selection.SelectedObjectId);
    ASSERT_EQ(BuildTableSchema(state->catalog, id, op), 0);
    const ExportTable t = DescribeTable(state->catalog.version, "jobs", id, state->catalog.TableSchema);
    ASSERT_EQ(t.columns.at(0).name, "job_id");
    EXPECT_TRUE(t.columns[0].identity);
    EXPECT_GE(state->catalog.TableSchema.at(t.columns[0].schema_index).autoval.size(), 6u);
    EXPECT_EQ(t.columns[0].identity_seed, 1);
    EXPECT_EQ(t.columns[0].identity_increment, 1);
  }
}

}  // namespace
}  // namespace mdfs
