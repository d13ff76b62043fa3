// Hostile names and values through every export format: quotes, brackets, line
// breaks and zero characters in names and text, emoji, the extremes of decimal,
// money and the date/time types, and an empty text beside NULL.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/csv_writer.h"
#include "export/export_table.h"
#include "export/jsonl_writer.h"
#include "export/output_paths.h"
#include "export/sqlite_writer.h"
#include "export/tsql_writer.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Le(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t u : s) {
    b.push_back(static_cast<std::uint8_t>(u));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return b;
}
Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
// decimal/numeric: sign byte (1 positive) and a 16-byte magnitude.
Bytes Decimal(bool positive, unsigned __int128 m) {
  Bytes b{static_cast<std::uint8_t>(positive ? 1 : 0)};
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
  return b;
}
unsigned __int128 Nines(int digits) {
  unsigned __int128 v = 0;
  for (int i = 0; i < digits; ++i) v = v * 10 + 9;
  return v;
}

struct ValueCase {
  const char* name;
  std::int32_t xtype;
  std::int32_t length;
  std::int32_t precision, scale;
  Bytes bytes;
  std::string value;  // the exported value as text (numbers as their decimal text)
  std::string tsql;   // the literal of the T-SQL script
};

const std::vector<ValueCase>& Cases() {
  static const std::vector<ValueCase> cases = {
      {"emoji", 231, 200, 0, 0, Utf16(u"\U0001F600 ok"), "\U0001F600 ok", "N'\U0001F600 ok'"},
      {"quotes and breaks", 231, 200, 0, 0, Utf16(u"a'b]c\"d\ne"), "a'b]c\"d\ne", "N'a''b]c\"d' + NCHAR(10) + N'e'"},
      {"zero character", 167, 20, 0, 0, Ascii(std::string("x\0y", 3)), std::string("x\0y", 3), "'x' + NCHAR(0) + 'y'"},
      {"empty text", 167, 20, 0, 0, {}, "", "''"},
      {"decimal(38,10) max", 106, 17, 38, 10, Decimal(true, Nines(38)), "9999999999999999999999999999.9999999999",
       "9999999999999999999999999999.9999999999"},
      {"decimal(38,10) min", 106, 17, 38, 10, Decimal(false, Nines(38)), "-9999999999999999999999999999.9999999999",
       "-9999999999999999999999999999.9999999999"},
      {"decimal(5,2) small", 108, 5, 5, 2, Decimal(true, 5), "0.05", "0.05"},
      {"money min", 60, 8, 19, 4, Le(0x8000000000000000ull, 8), "-922337203685477.5808", "-922337203685477.5808"},
      {"smallmoney min", 122, 4, 10, 4, Le(0x80000000u, 4), "-214748.3648", "-214748.3648"},
      {"bigint min", 127, 8, 19, 0, Le(0x8000000000000000ull, 8), "-9223372036854775808", "-9223372036854775808"},
      {"real", 59, 4, 24, 0, Le(0x3F8CCCCDu, 4), "1.1", "1.1"},
      {"float", 62, 8, 53, 0, Le(0x3FB999999999999Aull, 8), "0.1", "0.1"},
      {"datetime2(7) max", 42, 8, 27, 7, Cat(Le(863999999999ull, 5), Le(3652058, 3)), "9999-12-31T23:59:59.9999999",
       "'9999-12-31T23:59:59.9999999'"},
      {"datetime2(7) min", 42, 8, 27, 7, Cat(Le(0, 5), Le(0, 3)), "0001-01-01T00:00:00.0000000",
       "'0001-01-01T00:00:00.0000000'"},
      {"datetimeoffset(7) max", 43, 10, 34, 7, Cat(Cat(Le(359999999999ull, 5), Le(3652058, 3)), Le(840, 2)),
       "9999-12-31T23:59:59.9999999+14:00", "'9999-12-31T23:59:59.9999999+14:00'"},
      {"datetimeoffset day before", 43, 10, 34, 7, Cat(Cat(Le(18000ull * 10000000, 5), Le(730119, 3)), Le(0xFEB6, 2)),
       "1999-12-31T23:30:00.0000000-05:30", "'1999-12-31T23:30:00.0000000-05:30'"},
      {"datetime max", 61, 8, 23, 3, Cat(Le(25919999, 4), Le(2958463, 4)), "9999-12-31T23:59:59.997",
       "'9999-12-31T23:59:59.997'"},
      {"time(7)", 41, 5, 16, 7, Le(863999999999ull, 5), "23:59:59.9999999", "'23:59:59.9999999'"},
      {"binary", 173, 4, 0, 0, Bytes{0x00, 0xFF, 0x10, 0xAB}, std::string("\x00\xFF\x10\xAB", 4), "0x00FF10AB"},
      {"empty varbinary", 165, 10, 0, 0, {}, "", "0x"},
      {"uniqueidentifier", 36, 16, 0, 0, Bytes{0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF},
       "6F9619FF-8B86-D011-B42D-00C04FC964FF", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
  };
  return cases;
}

std::string ValueText(const ExportValue& v, std::int32_t xtype) {
  switch (v.kind) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Integer: return std::to_string(v.integer);
    case ValueKind::Real: return RealText(v.real, xtype == 59);
    default: return v.text;
  }
}

ExportTable ValuesTable(const std::string& name) {
  ExportTable t;
  t.name = name;
  for (const ValueCase& c : Cases()) {
    ExportColumn col;
    col.name = c.name;
    col.xtype = c.xtype;
    col.length = c.length;
    col.precision = c.precision;
    col.scale = c.scale;
    t.columns.push_back(col);
  }
  return t;
}

// Row 1 the case values, row 2 every column NULL.
std::vector<std::vector<ExportValue>> ValueRows(const ExportTable& t) {
  CodePageDecoder decoder("CP1252");
  std::vector<std::vector<ExportValue>> rows(2, std::vector<ExportValue>(t.columns.size()));
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    StoredValue stored{StoredValue::State::Bytes, false, ByteSpan(Cases()[i].bytes)};
    ReadExportValue(t.columns[i], "", stored, decoder, rows[0][i]);
    ReadExportValue(t.columns[i], "<NULL>", StoredValue{StoredValue::State::Null, false, {}}, decoder, rows[1][i]);
  }
  return rows;
}

// The step's failure, for a test that stops on it.
std::string Why(const Status& s) { return s ? std::string() : s.error().message; }
template <typename T>
std::string Why(const Result<T>& r) { return r ? std::string() : r.error().message; }

void WriteTable(TableWriter& w, const ExportTable& table, const std::vector<std::vector<ExportValue>>& rows) {
  const Status begun = w.BeginTable(table);
  ASSERT_TRUE(begun) << Why(begun);
  for (const auto& row : rows) {
    const Status written = w.WriteRow(row);
    ASSERT_TRUE(written) << Why(written);
  }
  const Status ended = w.EndTable();
  ASSERT_TRUE(ended) << Why(ended);
}

void WriteAll(TableWriter& w, const std::vector<ExportTable>& tables) {
  for (const ExportTable& t : tables) WriteTable(w, t, ValueRows(t));
  const Status finished = w.Finish();
  ASSERT_TRUE(finished) << Why(finished);
}

void WriteAll(TableWriter& w, const ExportTable& table, const std::vector<std::vector<ExportValue>>& rows) {
  WriteTable(w, table, rows);
  const Status finished = w.Finish();
  ASSERT_TRUE(finished) << Why(finished);
}

void ExportEveryFormat(const test::TempDir& dir, const std::vector<ExportTable>& tables) {
  auto sqlite = OpenSqliteWriter(dir.file("db.sqlite"));
  ASSERT_TRUE(sqlite) << Why(sqlite);
  WriteAll(**sqlite, tables);
  auto csv = OpenCsvWriter(dir.file("csv"), false);
  ASSERT_TRUE(csv) << Why(csv);
  WriteAll(**csv, tables);
  auto jsonl = OpenJsonlFolderWriter(dir.file("jsonl"), false);
  ASSERT_TRUE(jsonl) << Why(jsonl);
  WriteAll(**jsonl, tables);
  auto sql = OpenTsqlWriter(dir.file("script.sql"));
  ASSERT_TRUE(sql) << Why(sql);
  WriteAll(**sql, tables);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HostileExport, ValuesAreExactInEveryFormat) {
  const ExportTable table = ValuesTable("values");
  const auto rows = ValueRows(table);
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const ValueCase& c = Cases()[i];
    EXPECT_EQ(ValueText(rows[0][i], c.xtype), c.value) << c.name;
    EXPECT_EQ(rows[1][i].kind, ValueKind::Null) << c.name;
    std::string literal;
    AppendTsqlLiteral(literal, table.columns[i], rows[0][i]);
    EXPECT_EQ(literal, c.tsql) << c.name;
  }

  test::TempDir dir;
  ExportEveryFormat(dir, {table});
  // SQLite gives back every value as exported: decimals as their full text, the empty
  // text and the empty binary apart from NULL, the zero character kept.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("db.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM \"values\" ORDER BY rowid", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    const ValueCase& c = Cases()[static_cast<std::size_t>(i)];
    const int type = sqlite3_column_type(st, i);
    if (type == SQLITE_FLOAT) {
      EXPECT_EQ(sqlite3_column_double(st, i), rows[0][static_cast<std::size_t>(i)].real) << c.name;
      continue;
    }
    const auto* p = static_cast<const char*>(type == SQLITE_BLOB ? sqlite3_column_blob(st, i)
                                                                 : static_cast<const void*>(sqlite3_column_text(st, i)));
    const std::string got = p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
    EXPECT_NE(type, SQLITE_NULL) << c.name;
    EXPECT_EQ(got, c.value) << c.name;
  }
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  for (int i = 0; i < sqlite3_column_count(st); ++i) EXPECT_EQ(sqlite3_column_type(st, i), SQLITE_NULL);
  sqlite3_finalize(st);
  sqlite3_close(db);

  const std::string check = std::string("/usr/bin/python3 ") + MDFS_EXPORT_CHECKER + " " + dir.file("db.sqlite") + " " +
                            dir.file("csv") + " " + dir.file("jsonl") + " " + dir.file("script.sql");
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(HostileExport, NamesAreQuotedEscapedAndKeptApart) {
  const std::string long_name(4000, 'n');
  struct NameCase {
    std::string name;
    std::string bracketed;  // as the T-SQL script writes it
    std::string file_stem;  // its CSV/JSON Lines file name without extension
  };
  const std::vector<NameCase> cases = {
      {"a]b", "[a]]b]", "a]b"},
      {"it's", "[it's]", "it's"},
      {"say \"hi\"", "[say \"hi\"]", "say %22hi%22"},
      {"two\nlines", "[two\nlines]", "two%0Alines"},
      {"../x", "[../x]", "%2E.%2Fx"},
      {"a/b", "[a/b]", "a%2Fb"},
      {"Artist", "[Artist]", "Artist"},
      {"artist", "[artist]", "artist~2"},  // a file system that ignores case keeps them apart
      {"sqlite_master", "[sqlite_master]", "sqlite_master"},
      {long_name, "[" + long_name + "]", long_name.substr(0, 200)},
  };
  std::vector<ExportTable> tables;
  for (const NameCase& c : cases) {
    ExportTable t;
    t.name = c.name;
    ExportColumn col;
    col.name = c.name;  // the column carries the same name
    col.xtype = 56;
    col.length = 4;
    t.columns.push_back(col);
    tables.push_back(t);
  }
  test::TempDir dir;
  auto sqlite = OpenSqliteWriter(dir.file("db.sqlite"));
  ASSERT_TRUE(sqlite) << Why(sqlite);
  auto csv = OpenCsvWriter(dir.file("csv"), false);
  ASSERT_TRUE(csv) << Why(csv);
  auto sql = OpenTsqlWriter(dir.file("script.sql"));
  ASSERT_TRUE(sql) << Why(sql);
  const std::vector<ExportValue> row = {ExportValue{ValueKind::Integer, 7, 0, {}, false, {}}};
  for (TableWriter* w : {sqlite->get(), csv->get(), sql->get()}) {
    for (const ExportTable& t : tables) {
      const Status begun = w->BeginTable(t);
      ASSERT_TRUE(begun) << t.name.substr(0, 40) << ": " << Why(begun);
      const Status written = w->WriteRow(row);
      ASSERT_TRUE(written) << Why(written);
      const Status ended = w->EndTable();
      ASSERT_TRUE(ended) << Why(ended);
    }
    const Status finished = w->Finish();
    ASSERT_TRUE(finished) << Why(finished);
  }

  const std::string script = ReadText(dir.file("script.sql"));
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("csv"))) files.insert(e.path().filename().string());
  for (const NameCase& c : cases) {
    EXPECT_NE(script.find("CREATE TABLE " + c.bracketed + " (\n  " + c.bracketed + " int NULL"), std::string::npos)
        << c.name.substr(0, 40);
    if (c.name != long_name) {
      EXPECT_EQ(files.count(c.file_stem + ".csv"), 1u) << c.name;
    }
  }
  // The long name is cut and keeps a hash of the whole, so two long names never meet.
  EXPECT_EQ(files.size(), cases.size());
  for (const std::string& f : files) EXPECT_LE(f.size(), 255u);
  EXPECT_NE(SafeFileStem(long_name), SafeFileStem(long_name + "x"));

  // SQLite: every table and column under a name that reads back; the names SQLite
  // would refuse or take for another ("artist" beside "Artist", "sqlite_master")
  // get a mark; each table holds its row.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("db.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid", -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  ASSERT_EQ(names.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string expected = cases[i].name == "artist"          ? "artist_2"
                                 : cases[i].name == "sqlite_master" ? "_sqlite_master"
                                                                    : cases[i].name;
    EXPECT_EQ(names[i], expected);
    std::string q = "\"";
    for (char ch : names[i]) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    q += "\"";
    const std::string count_sql = "SELECT count(*) FROM " + q;
    ASSERT_EQ(sqlite3_prepare_v2(db, count_sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1) << names[i];
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// A value not whole keeps the rows verb's marker in every format: behind text and
// hex, beside a T-SQL literal that cannot hold it, as the field of a damaged column,
// and in SQLite's table of partial values, which names its row and column.
TEST(HostileExport, PartialValuesCarryTheirMarkerInEveryFormat) {
  ExportColumn text_col, blob_col, int_col;
  text_col.name = "note";
  text_col.xtype = 231;
  text_col.length = -1;
  blob_col.name = "photo";
  blob_col.xtype = 34;
  int_col.name = "qty";
  int_col.xtype = 56;
  int_col.length = 4;
  auto value = [](ValueKind kind, std::string text, std::string marker) {
    ExportValue v;
    v.kind = kind;
    v.text = std::move(text);
    v.partial = !marker.empty();
    v.marker = std::move(marker);
    return v;
  };
  struct Case {
    const char* what;
    ExportColumn column;
    ExportValue value;
    std::string csv, json, tsql;
  };
  const std::vector<Case> cases = {
      {"text cut short", text_col, value(ValueKind::Text, "abc", "…[缺少5字节]"), "abc…[缺少5字节]",
       "\"abc…[缺少5字节]\"", "N'abc…[缺少5字节]'"},
      {"binary cut short", blob_col, value(ValueKind::Binary, "\xFF\xD8", "…[缺少9字节]"), "0xFFD8…[缺少9字节]",
       "\"0xFFD8…[缺少9字节]\"", "0xFFD8 /* …[缺少9字节] */"},
      {"damaged column", int_col, value(ValueKind::Null, "", "<列损坏>"), "<列损坏>", "\"<列损坏>\"",
       "NULL /* <列损坏> */"},
      {"NULL stays NULL", int_col, value(ValueKind::Null, "", ""), "", "null", "NULL"},
      {"whole binary", blob_col, value(ValueKind::Binary, "\x01", ""), "0x01", "\"0x01\"", "0x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string csv, json, tsql;
    AppendCsvField(csv, c.column, c.value);
    AppendJsonValue(json, c.column, c.value);
    AppendTsqlLiteral(tsql, c.column, c.value);
    EXPECT_EQ(csv, c.csv);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(tsql, c.tsql);
  }

  // SQLite: the text keeps its marker, the BLOB its bytes, and each of the three
  // partial values is named in the table of partial values.
  ExportTable table;
  table.name = "Photos";
  table.columns = {text_col, blob_col, int_col};
  test::TempDir dir;
  auto db = OpenSqliteWriter(dir.file("out.sqlite"));
  ASSERT_TRUE(db) << Why(db);
  // Rows 2, 19 and 40 of 40 not whole, row 30 large: whole rows are inserted in
  // batches, the others alone, and every row keeps its place and rowid.
  const std::vector<ExportValue> whole = {value(ValueKind::Text, "ok", ""), value(ValueKind::Binary, "\x01", ""),
                                          value(ValueKind::Null, "", "")};
  const std::vector<ExportValue> partial = {cases[0].value, cases[1].value, cases[2].value};
  std::vector<std::vector<ExportValue>> rows(40, whole);
  for (std::size_t r : {1, 18, 39}) rows[r] = partial;
  rows[29][0].text = std::string(40000, 'x');
  WriteAll(**db, table, rows);
  sqlite3* read = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dir.file("out.sqlite").c_str(), &read, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto rows_of = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(read, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        line += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(line);
    }
    sqlite3_finalize(st);
    return out;
  };
  std::vector<std::string> expected(40, "ok|01|NULL");
  for (std::size_t r : {1, 18, 39}) expected[r] = "abc…[缺少5字节]|FFD8|NULL";
  expected[29] = std::string(40000, 'x') + "|01|NULL";
  EXPECT_EQ(rows_of("SELECT note, hex(photo), qty FROM Photos ORDER BY rowid"), expected);
  std::vector<std::string> notes;
  for (const char* row : {"19", "2", "40"})
    for (const char* note : {"|note|…[缺少5字节]", "|photo|…[缺少9字节]", "|qty|<列损坏>"})
      notes.push_back(std::string("Photos|") + row + note);
  EXPECT_EQ(rows_of("SELECT * FROM mdfsalvage_partial_values ORDER BY CAST(row_id AS TEXT), column_name"), notes);
  EXPECT_EQ(rows_of("SELECT count(*) FROM Photos WHERE rowid BETWEEN 1 AND 40"), (std::vector<std::string>{"40"}));
  sqlite3_close(read);
}

}  // namespace
}  // namespace mdfs
