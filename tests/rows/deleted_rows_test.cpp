// Deleted rows brought back from the pages of a table: files written by tools/mdfgen
// with a known history, and real data files whose older copy says which rows were
// deleted (corpus-deleted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/page.h"
#include "rows/browse_state.h"
#include "rows/row_extract.h"
#include "support/corpus.h"
#include "support/generated_truth.h"
#include "support/page_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

struct DeletedRow {
  std::string state, page, slot, offset;
  std::string values;  // the table's columns as `rows --csv` prints them
};

std::vector<std::string> CsvLines(const std::string& csv) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// The data lines of `rows --deleted|--all-rows --csv`, split into the four origin
// columns (never quoted) and the rest.
std::vector<DeletedRow> ParseRows(const std::string& csv) {
  std::vector<DeletedRow> rows;
  const std::vector<std::string> lines = CsvLines(csv);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return rows;
  EXPECT_EQ(lines[0].rfind("_state,_page,_slot,_offset,", 0), 0u) << lines[0];
  for (std::size_t k = 1; k < lines.size(); ++k) {
    DeletedRow r;
    std::string* field[] = {&r.state, &r.page, &r.slot, &r.offset};
    std::size_t at = 0;
    for (std::string* f : field) {
      const std::size_t comma = lines[k].find(',', at);
      *f = lines[k].substr(at, comma - at);
      at = comma + 1;
    }
    r.values = lines[k].substr(at);
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  const auto bytes = test::ReadWholeFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// The rows a walk delivers, with their origin.
class CaptureSink : public RowSink {
 public:
  struct Row {
    RowOrigin origin;
    std::vector<std::string> values;
  };
  std::vector<Row> rows;
  void PrepareRowGrid(const TableSchema&) override {}
  void ClearRows() override {}
  void AddGridRow(std::span<const std::string> values) override { rows.push_back({RowOrigin{}, {values.begin(), values.end()}}); }
  void AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values, std::span<const StoredValue>,
                       std::span<const LobRef>) override {
    rows.push_back({origin, {values.begin(), values.end()}});
  }
  std::int64_t DataRows() const override { return static_cast<std::int64_t>(rows.size()); }
};

ColumnRow Col(const char* name, std::int32_t xtype, std::int32_t length, std::int32_t xoffset, std::int32_t order,
              bool not_null = false) {
  ColumnRow c;
  c.name = name;
  c.xtype = c.xusertype = xtype;
  c.length = length;
  c.xoffset = xoffset;
  c.colorder = order;
  c.typestat = not_null ? 1 : 0;
  return c;
}

// id int NOT NULL, at datetime, v1 varchar, v2 nvarchar: 16 bytes of fixed part.
std::vector<std::uint8_t> Record(std::uint8_t status, std::uint32_t id, std::uint32_t days, const std::string& v1,
                                 const std::string& v2, std::uint8_t nulls = 0) {
  test::RecordSpec r;
  r.status_a = status;
  for (std::uint32_t v : {id, 0u, days})
    for (int k = 0; k < 4; ++k) r.fixed.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  r.column_count = 4;
  r.null_bitmap = {nulls};
  r.variable = {std::vector<std::uint8_t>(v1.begin(), v1.end()), test::Wide(v2)};
  return test::BuildRecord(r);
}

// One page holding each kind of record that is no longer live, and bytes that look
// like records but cannot be the table's: each taken once with its state, the cut one
// partial with its lost value marked, the impossible ones not at all; the live rows
// stay what a live read gives.
TEST(DeletedRows, EachKindOfRecordOnAPage) {
  test::PageBuilder b;
  std::vector<std::uint8_t>& page = b.bytes();
  std::size_t at = kPageHeaderSize;
  auto put = [&](const std::vector<std::uint8_t>& rec) {
    const std::size_t off = at;
    std::copy(rec.begin(), rec.end(), page.begin() + static_cast<std::ptrdiff_t>(off));
    at += rec.size();
    return off;
  };
  constexpr std::uint32_t kDay = 40000;
  const std::size_t live_a = put(Record(0x30, 1, kDay, "one", "Eins"));
  const std::size_t ghost = put(Record(0x3C, 2, kDay, "two", "Zwei"));
  const std::size_t old_image = put(Record(0x30, 3, kDay, "three", "Drei"));
  put(Record(0x3C, 90, 0x7FFFFFFF, "bad", "date"));          // a day past 9999-12-31
  put(Record(0x3C, 91, kDay, "null", "id", 0x01));            // id is NOT NULL
  std::vector<std::uint8_t> odd = Record(0x3C, 92, kDay, "odd", "utf16");
  odd[23] = static_cast<std::uint8_t>(odd[23] - 1);  // v2 one byte short: not UTF-16
  odd.pop_back();
  put(odd);
  const std::vector<std::uint8_t> cut_record = Record(0x3C, 4, kDay, "four", "Vier");
  const std::size_t partial = put(cut_record);
  at -= 4;  // a later row takes the last 4 bytes of v2
  const std::size_t live_b = put(Record(0x30, 5, kDay, "five", "Fuenf"));
  const std::size_t free_data = at;
  at += 5;
  const std::size_t free_space = put(Record(0x3C, 6, kDay, "six", "Sechs"));
  b.U16(header::kFreeData, static_cast<std::uint16_t>(free_data)).Slot(0, static_cast<std::uint16_t>(live_a));
  b.Slot(1, static_cast<std::uint16_t>(live_b)).SlotCount(2);
  // A ghost record still in its slot.
  const std::size_t ghost_slot = put(Record(0x3C, 7, kDay, "seven", "Sieben"));
  b.Slot(2, static_cast<std::uint16_t>(ghost_slot)).SlotCount(3);
  const std::vector<std::uint8_t> bytes = b.BuildPlain();

  BrowseState state;
  state.catalog.TableSchema = {Col("id", 56, 4, 4, 1, true), Col("at", 61, 8, 8, 2), Col("v1", 167, 20, -1, 3),
                               Col("v2", 231, 40, -2, 4)};
  CaptureSink live;
  WalkPageRecords(state, bytes, 3, live, 500, nullptr, 77);
  ASSERT_EQ(live.rows.size(), 2u);
  const std::string day = live.rows[0].values[1];

  struct Want {
    RowState state;
    int slot;
    std::size_t offset;
    std::vector<std::string> values;
  };
  const std::vector<Want> deleted = {
      {RowState::Ghost, 2, ghost_slot, {"7", day, "seven", "Sieben"}},
      {RowState::Ghost, -1, ghost, {"2", day, "two", "Zwei"}},
      {RowState::OldImage, -1, old_image, {"3", day, "three", "Drei"}},
      {RowState::Partial, -1, partial, {"4", day, "four", kOverwrittenValueText}},
      {RowState::FreeSpace, -1, free_space, {"6", day, "six", "Sechs"}},
  };
  for (RowReadMode mode : {RowReadMode::Deleted, RowReadMode::All}) {
    state.read_mode = mode;
    state.deleted_rows_seen.Clear();
    CaptureSink sink;
    WalkPageRecords(state, bytes, 3, sink, 500, nullptr, 77);
    std::vector<Want> want;
    if (mode == RowReadMode::All) {
      want.push_back({RowState::Live, 0, live_a, live.rows[0].values});
      want.push_back({RowState::Live, 1, live_b, live.rows[1].values});
    }
    want.insert(want.end(), deleted.begin(), deleted.end());
    ASSERT_EQ(sink.rows.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(sink.rows[k].origin.state, want[k].state);
      EXPECT_EQ(sink.rows[k].origin.page, 77);
      EXPECT_EQ(sink.rows[k].origin.slot, want[k].slot);
      EXPECT_EQ(sink.rows[k].origin.offset, want[k].offset);
      EXPECT_EQ(sink.rows[k].values, want[k].values);
    }
    // The same page read again in the same table read: every deleted row was given already.
    CaptureSink again;
    WalkPageRecords(state, bytes, 3, again, 500, nullptr, 77);
    EXPECT_EQ(again.rows.size(), mode == RowReadMode::All ? 2u : 0u);
  }
}

// Damaged bytes anywhere in a page with records no slot points at: the deleted-row
// walk stays inside the page and gives no more rows than bytes allow.
TEST(DeletedRows, RandomDamageStaysInsideThePage) {
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (int round = 0; round < 3000; ++round) {
    test::PageBuilder b;
    for (std::uint32_t id = 1; id <= 12; ++id)
      b.AddRecord(Record(id % 3 ? 0x3C : 0x30, id, 40000 + id, std::string(id % 5, 'v'), std::string(id % 7, 'w')));
    b.SlotCount(static_cast<std::uint16_t>(next() % 14));
    std::vector<std::uint8_t> page = b.BuildPlain();
    for (int k = 0, n = 1 + static_cast<int>(next() % 40); k < n; ++k) page[next() % kPageSize] = static_cast<std::uint8_t>(next());
    BrowseState state;
    state.catalog.TableSchema = {Col("id", 56, 4, 4, 1, true), Col("at", 61, 8, 8, 2), Col("v1", 167, 20, -1, 3),
                                 Col("v2", 231, 40, -2, 4)};
    state.read_mode = RowReadMode::All;
    CaptureSink sink;
    WalkPageRecords(state, page, le16(page, header::kSlotCount), sink, 500, nullptr, 1);
    EXPECT_LE(sink.rows.size(), kPageSize / 7);
  }
}

// Every row mdfgen deleted or moved whose record is still whole comes back whole with
// its exact values; one a later row wrote over completely never comes back whole; and
// no whole row comes back that the history does not hold.
TEST(DeletedRows, GeneratedHistoriesComeBackExactly) {
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"ghost", "--delete every:3"},
      {"cleaned", "--delete every:3 --deleted-state cleaned --update every:5"},
      {"reused", "--delete first:150 --deleted-state reused"},
      {"update", "--update every:4"},
  };
  test::TempDir tmp;
  for (int version : {539, 655}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(version));
      const std::string stem = tmp.file(std::string(c.name) + std::to_string(version));
      const std::string mdf = stem + ".mdf";
      const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 400 --seed 5 --version " +
                              std::to_string(version) + " " + c.args + " --out " + mdf + " --csv " + stem +
                              ".csv --truth " + stem + ".tsv";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      std::multiset<std::string> whole, overwritten;
      std::size_t partial_truth = 0;
      for (const test::GeneratedTruthRow& t : test::ReadGeneratedTruth(stem + ".tsv")) {
        if (t.state == "ghost" || t.state == "free-space" || t.state == "old-image") whole.insert(t.values);
        if (t.state == "overwritten") overwritten.insert(t.values);
        if (t.state == "partial") ++partial_truth;
      }
      ASSERT_FALSE(whole.empty() && overwritten.empty());

      const test::CommandResult deleted = test::RunMdfsalvage({"rows", mdf, "t", "--deleted", "--csv"}, tmp.dir());
      ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
      std::multiset<std::string> back;
      std::size_t partial = 0;
      for (const DeletedRow& r : ParseRows(deleted.out)) {
        EXPECT_TRUE(r.state == "ghost" || r.state == "old image" || r.state == "free space" || r.state == "partial")
            << r.state;
        EXPECT_EQ(r.slot.empty(), r.state != "ghost" || std::string(c.name) != "ghost") << r.values;
        if (r.state == "partial") {
          ++partial;
          EXPECT_NE(r.values.find("<已覆盖>"), std::string::npos) << r.values;
        } else {
          back.insert(r.values);
          EXPECT_EQ(overwritten.count(r.values), 0u) << r.values;
        }
      }
      EXPECT_EQ(back, whole);
      EXPECT_LE(partial, partial_truth);

      // Live and deleted together: the live rows are those of a plain read, in its order.
      const test::CommandResult plain = test::RunMdfsalvage({"rows", mdf, "t", "--csv"}, tmp.dir());
      const test::CommandResult all = test::RunMdfsalvage({"rows", mdf, "t", "--all-rows", "--csv"}, tmp.dir());
      ASSERT_EQ(all.exit_code, 0) << all.err;
      std::string live = CsvLines(plain.out)[0] + "\r\n";
      std::size_t not_live = 0;
      for (const DeletedRow& r : ParseRows(all.out)) {
        if (r.state == "live") live += r.values + "\r\n";
        else ++not_live;
      }
      EXPECT_EQ(live, plain.out);
      EXPECT_EQ(not_live, back.size() + partial);
    }
  }
}

// Real files: every row the older copy had and the newer one deleted (or moved by an
// update) comes back from the newer one, exactly as the older one printed it, where
// the record lies.
TEST(DeletedRows, CorpusDeletedRowsComeBack) {
  const std::string dir = std::string(MDFS_CORPUS_DIR) + "/../corpus-deleted";
  if (!std::filesystem::exists(dir + "/TRUTH.tsv")) GTEST_SKIP() << "no corpus-deleted";
  test::TempDir tmp;
  std::map<std::string, std::vector<DeletedRow>> read;  // by file and table
  for (const std::vector<std::string>& t : ReadTsv(dir + "/TRUTH.tsv")) {
    ASSERT_GE(t.size(), 19u);
    const std::string& file = t[0];
    const std::string& table = t[1];
    SCOPED_TRACE(file + " " + table + " " + t[5]);
    auto it = read.find(file + "/" + table);
    if (it == read.end()) {
      const test::CommandResult r = test::RunMdfsalvage({"rows", dir + "/" + file, table, "--deleted", "--csv"}, tmp.dir());
      EXPECT_EQ(r.exit_code, 0) << r.err;
      it = read.emplace(file + "/" + table, ParseRows(r.out)).first;
    }
    // A table given a column after the row was deleted reads it as NULL there: the
    // newer file's columns are the older file's and those.
    const bool schema_changed = t[18] == "schema-changed";
    auto same_values = [&](const std::string& values) {
      if (values == t[5]) return true;
      if (!schema_changed || values.rfind(t[5], 0) != 0) return false;
      std::string rest = values.substr(t[5].size());
      while (rest.rfind(",<NULL>", 0) == 0) rest.erase(0, 7);
      return rest.empty();
    };
    bool found = false;
    for (const DeletedRow& r : it->second)
      if (same_values(r.values) && r.page == t[6] && r.offset == t[8]) {
        found = true;
        EXPECT_TRUE(r.state == "ghost" || r.state == "old image" || r.state == "free space") << r.state;
      }
    EXPECT_TRUE(found);
  }
}

// A dropped table found but not exported (nothing describes its columns) leaves the
// export of deleted rows incomplete: status 3, the table named.
TEST(DeletedRows, ADroppedTableOfUnknownColumnsMakesTheExportIncomplete) {
  test::TempDir tmp;
  const std::string mdf = tmp.file("d.mdf");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 30 --seed 2 --version 655 --drop-table " +
                          "--deleted-state cleaned --out " + mdf + " --csv " + tmp.file("d.csv");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const test::CommandResult r =
      test::RunMdfsalvage({"export", mdf, "--to", tmp.file("out"), "--deleted"}, tmp.dir(), "C.UTF-8");
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("dropped_table_"), std::string::npos) << r.err;
}

// The export writes the deleted rows to a table of their own beside the live one.
TEST(DeletedRows, ExportKeepsThemInATableOfTheirOwn) {
  test::TempDir tmp;
  const std::string mdf = tmp.file("g.mdf");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 90 --seed 2 --version 655 --delete every:3 --out " +
                          mdf + " --csv " + tmp.file("g.csv");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const test::CommandResult r = test::RunMdfsalvage({"export", mdf, "--to", tmp.file("out"), "--deleted"}, tmp.dir());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto live = test::ReadWholeFile(tmp.file("out/t.csv"));
  const auto gone = test::ReadWholeFile(tmp.file("out/t__deleted.csv"));
  const std::vector<std::string> live_lines = CsvLines(std::string(live.begin(), live.end()));
  const std::vector<std::string> gone_lines = CsvLines(std::string(gone.begin(), gone.end()));
  ASSERT_FALSE(gone_lines.empty());
  EXPECT_EQ(gone_lines[0], "_state,_page,_slot,_offset," + live_lines[0]);
  auto data_lines = [](const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) n += !lines[k].empty();
    return n;
  };
  EXPECT_EQ(data_lines(live_lines), 60u);
  EXPECT_EQ(data_lines(gone_lines), 30u);
  for (std::size_t k = 1; k < gone_lines.size(); ++k) {
    if (gone_lines[k].empty()) continue;
    EXPECT_EQ(gone_lines[k].rfind("ghost,", 0), 0u) << gone_lines[k];
  }
}

// A truncated table's rows join its <table>__deleted, a dropped table gets one of its
// own, in every format; the live tables and their in-page deleted rows stay apart.
TEST(DeletedRows, ExportAddsTheRowsOfTruncatedAndDroppedTables) {
  constexpr int kRows = 60;
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  auto read = [](const std::string& path) {
    const auto bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  };
  test::TempDir tmp;
  for (int version : {539, 655}) {
    for (const char* history : {"--truncate-table", "--drop-table"}) {
      SCOPED_TRACE(std::string(history) + " " + std::to_string(version));
      const std::string stem = tmp.file(std::string(history + 2) + std::to_string(version));
      const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(kRows) +
                              " --seed 3 --delete every:3 " + history + " --version " + std::to_string(version) +
                              " --out " + stem + ".mdf --csv " + stem + ".csv --truth " + stem + ".tsv";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      // The truth's deallocated rows by page and slot.
      std::multiset<std::string> truth;
      for (const test::GeneratedTruthRow& t : test::ReadGeneratedTruth(stem + ".tsv"))
        if (t.state == "deallocated") truth.insert(std::to_string(t.page) + "," + std::to_string(t.slot));
      ASSERT_EQ(truth.size(), static_cast<std::size_t>(kRows));

      const test::CommandResult r =
          test::RunMdfsalvage({"export", stem + ".mdf", "--to", stem + "-csv", "--deleted"}, tmp.dir());
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const std::vector<std::string> gone = CsvLines(read(stem + "-csv/t2__deleted.csv"));
      ASSERT_FALSE(gone.empty());
      EXPECT_EQ(gone[0], "_state,_page,_slot,_offset," + CsvLines(read(stem + "-csv/t.csv"))[0]);
      std::multiset<std::string> exported;
      for (std::size_t k = 1; k < gone.size(); ++k) {
        if (gone[k].empty()) continue;
        EXPECT_EQ(gone[k].rfind("deallocated,", 0), 0u) << gone[k];
        const std::size_t page = gone[k].find(',') + 1, slot_end = gone[k].find(',', gone[k].find(',', page) + 1);
        exported.insert(gone[k].substr(page, slot_end - page));
      }
      EXPECT_EQ(exported, truth);
      // The live table and its own deleted rows as before; a truncated table has no live row.
      EXPECT_EQ(count(read(stem + "-csv/t.csv"), "\r\n"), 1u + kRows - kRows / 3);
      const std::string t_gone = read(stem + "-csv/t__deleted.csv");
      EXPECT_EQ(count(t_gone, "\r\nghost,"), static_cast<std::size_t>(kRows / 3));
      EXPECT_EQ(count(t_gone, "deallocated"), 0u);
      EXPECT_EQ(std::filesystem::exists(stem + "-csv/t2.csv"), std::string(history) == "--truncate-table");
      if (std::filesystem::exists(stem + "-csv/t2.csv")) {
        EXPECT_EQ(count(read(stem + "-csv/t2.csv"), "\r\n"), 1u);
      }

      // The other formats: the same table of the same rows.
      for (const char* ext : {".sqlite", ".sql", ".jsonl"}) {
        SCOPED_TRACE(ext);
        const test::CommandResult f =
            test::RunMdfsalvage({"export", stem + ".mdf", "--to", stem + ext, "--deleted"}, tmp.dir());
        ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
        const std::string out = read(stem + ext);
        EXPECT_NE(out.find("t2__deleted"), std::string::npos);
        EXPECT_EQ(count(out, "deallocated"), static_cast<std::size_t>(kRows));
      }
    }
  }
}

// A file with a history past the first PFS interval (8088 pages): the dropped table's
// pages past page 8088 are proved free by the second PFS page and come back, the
// live rows stay exact, and every page of the file passes its check.
TEST(DeletedRows, DroppedTablePastTheFirstPfsIntervalComesBackWhole) {
  constexpr int kRows = 360000;  // two tables of about 4650 pages each
  test::TempDir tmp;
  const std::string stem = tmp.file("long");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(kRows) +
                          " --seed 4 --version 655 --delete percent:30 --drop-table --out " + stem + ".mdf --csv " +
                          stem + ".csv";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_GT(static_cast<std::int64_t>(std::filesystem::file_size(stem + ".mdf") / kPageSize), kPfsInterval + 8);
  const test::CommandResult check = test::RunMdfsalvage({"check", stem + ".mdf"}, tmp.dir());
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("pages_damaged=0"), std::string::npos) << check.out;
  const test::CommandResult live = test::RunMdfsalvage({"rows", stem + ".mdf", "t", "--csv"}, tmp.dir());
  EXPECT_EQ(live.exit_code, 0) << live.err;
  const auto expected = test::ReadWholeFile(stem + ".csv");
  EXPECT_TRUE(live.out == std::string(expected.begin(), expected.end()));
  const test::CommandResult gone = test::RunMdfsalvage({"rows", stem + ".mdf", "t2", "--csv"}, tmp.dir());
  EXPECT_EQ(gone.exit_code, 0) << gone.err;
  const std::vector<DeletedRow> rows = ParseRows(gone.out);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  std::size_t past = 0;
  for (const DeletedRow& r : rows) past += std::stoi(r.page) > static_cast<int>(kPfsInterval);
  EXPECT_GT(past, 0u);
}

}  // namespace
}  // namespace mdfs
