/*
 * Builds records and pages with the test builders and walks them through WalkPageRecords or
 * ExtractPageRows into a grid or counting sink. Each test then checks the decoded text of each
 * cell and the damage and drop counters in BrowseState. Schema and Spec describe one table and one
 * matching record, so each case changes a single byte or field and shows how the walker answers
 * it. The cases cover record kinds by status byte, NULL bitmaps, columns added later, variable,
 * off-row and sparse values, slot array edges, catalogue loading, torn-bit restore and randomly
 * damaged pages.
 */
#include "rows/row_extract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/page.h"
#include "rows/value_format.h"
#include "support/page_builder.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using test::BuildRecord;
using test::PageBuilder;
using test::RecordSpec;
using Row = std::vector<std::string>;

// Sets xusertype equal to xtype. A non-negative xoffset is the value's byte offset from the record
// start; a negative one (-1, -2, ...) is the variable column's position, as Schema and the cases
// use it.
ColumnRow Col(const char* name, std::int32_t xtype, std::int32_t length, std::int32_t xoffset, std::int32_t colorder) {
  ColumnRow c;
  c.name = name;
  c.xtype = xtype;
  c.xusertype = xtype;
  c.length = length;
  c.xoffset = xoffset;
  c.colorder = colorder;
  return c;
}

// a int, b smallint, v1 varchar, v2 varchar, u of a type code no SQL Server type has (not
// decoded: a placeholder names it).
TableSchema Schema() {
  // The fixed columns a (bytes 4-7) and b (bytes 8-9) follow the 4-byte record header. The three
  // variable columns take variable positions 1 to 3, though Spec stores only two values.
  return {Col("a", 56, 4, 4, 1), Col("b", 52, 2, 8, 2), Col("v1", 167, 20, -1, 3), Col("v2", 167, 20, -2, 4),
          Col("u", 190, 8016, -3, 5)};
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The six fixed bytes give a=7 and b=3 in little-endian order and end the fixed part at byte 10.
// Only v1 and v2 have stored values, so u has no bytes of its own.
RecordSpec Spec(std::uint8_t status = 0x30) {
  RecordSpec r;
  r.status_a = status;
  r.fixed = {7, 0, 0, 0, 3, 0};
  r.column_count = 5;
  r.variable = {Bytes("x"), Bytes("yz")};
  return r;
}

// Runs one walk into a fresh grid and returns its data rows without header row 0 or the row-number
// column 0. Object id 500 is one the loading catalogue does not take.
std::vector<Row> Walk(BrowseState& state, const std::vector<std::uint8_t>& page, std::uint16_t slots,
                      std::int32_t object_id = 500) {
  GridRowSink grid;
  grid.PrepareRowGrid(state.catalog.TableSchema);
  WalkPageRecords(state, page, slots, grid, object_id);
  std::vector<Row> rows;
  // Grid rows run from 1 to DataRows and columns from 1 to ColCount-1. The grid's trailing empty
  // row is not among the DataRows.
  for (int r = 1; r <= grid.DataRows(); ++r) {
    Row row;
    for (int c = 1; c < grid.ColCount(); ++c) row.push_back(grid.Cell(c, r));
    rows.push_back(row);
  }
  return rows;
}

TEST(WalkPageRecords, TakesEachRecordApartByItsLayout) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    std::optional<Row> row;  // nullopt: no row
    std::int64_t not_whole = 1;  // values counted as not whole: u's placeholder, and damage
  };
  // Applies one change to a default spec before building, so each case differs from the plain
  // record in one field.
  auto with = [](auto change) {
    RecordSpec s = Spec();
    change(s);
    return BuildRecord(s);
  };
  // Bytes 2-3 hold the fixed part's end offset. At 0xFFF0 it lies past any page, so the record
  // gives no row and no value counts as damaged.
  std::vector<std::uint8_t> damaged_f = BuildRecord(Spec());
  damaged_f[2] = 0xF0;
  damaged_f[3] = 0xFF;
  // Bytes 10-11, just past the ten-byte fixed part, are the column count. At 0xFFFF the count
  // would need an 8192-byte null bitmap, which cannot fit in the page.
  std::vector<std::uint8_t> huge_n = BuildRecord(Spec());
  huge_n[10] = 0xFF;
  huge_n[11] = 0xFF;
  // After the fixed part come the column count at 10-11, one bitmap byte at 12, the variable count
  // at 13-14, then end offsets at 15-16 for v1 and 17-18 for v2, so byte 18 is v2's high byte.
  std::vector<std::uint8_t> end_past_page = BuildRecord(Spec());
  end_past_page[18] = 0x7F;  // v2's end offset: 0x7Fxx, far past the page
  // Null bitmap 0x05 sets bits 0 and 2, so a and v1 read NULL. A four-byte fixed part ends at byte
  // 8 and cannot hold b at 8-9, giving two damaged values: b and u's placeholder. A column count
  // of 4 leaves u past the count, so u reads NULL and nothing is damaged.
  const std::vector<Case> cases = {
      {"plain", BuildRecord(Spec()), Row{"7", "3", "x", "yz", "<type 190>"}},
      {"forwarded record", BuildRecord(Spec(0x32)), Row{"7", "3", "x", "yz", "<type 190>"}},
      {"forwarding stub", BuildRecord(Spec(0x34)), std::nullopt},
      {"index record", BuildRecord(Spec(0x36)), std::nullopt},
      {"ghost data record", BuildRecord(Spec(0x3C)), std::nullopt},
      {"null bits", with([](RecordSpec& s) { s.null_bitmap = {0x05}; }), Row{"<NULL>", "3", "<NULL>", "yz", "<type 190>"}},
      {"fixed part shorter than the schema", with([](RecordSpec& s) { s.fixed.resize(4); }),
       Row{"7", "<列损坏>", "x", "yz", "<type 190>"}, 2},
      {"column added after the row", with([](RecordSpec& s) { s.column_count = 4; }), Row{"7", "3", "x", "yz", "<NULL>"}, 0},
      {"trailing variable column not stored", with([](RecordSpec& s) { s.variable.pop_back(); }),
       Row{"7", "3", "x", "<NULL>", "<type 190>"}},
      {"empty variable value", with([](RecordSpec& s) { s.variable[0].clear(); }), Row{"7", "3", "", "yz", "<type 190>"}},
      {"no variable part", BuildRecord(Spec(0x10)), Row{"7", "3", "<NULL>", "<NULL>", "<type 190>"}},
      {"off-row value", with([](RecordSpec& s) {
         // Sixteen bytes marked as off-row give the text lobdata rather than their own bytes.
         s.variable[0] = std::vector<std::uint8_t>(16, 0xEE);
         s.off_row = {true};
       }),
       Row{"7", "3", "lobdata", "yz", "<type 190>"}},
      {"fixed part end past the page", damaged_f, std::nullopt, 0},
      {"null bitmap past the page", huge_n, std::nullopt, 0},
      {"variable end past the page", end_past_page, Row{"7", "3", "x", "<列损坏>", "<type 190>"}, 2},
  };
  // Each case gets a fresh BrowseState so the damage counter starts at zero. The counter is
  // checked only for cases that produce a row.
  for (const Case& c : cases) {
    BrowseState state;
    state.catalog.TableSchema = Schema();
    PageBuilder page;
    page.AddRecord(c.record);
    const std::vector<Row> rows = Walk(state, page.BuildPlain(), 1);
    if (!c.row) {
      EXPECT_TRUE(rows.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0], *c.row) << c.what;
    EXPECT_EQ(state.damaged_values, c.not_whole) << c.what;
  }
}

// A catalogue that gives a column no place of its kind (a fixed column at the
// record's status bytes, a variable column with a fixed offset) cannot say which
// bytes are its value: the value is damaged, never NULL and never other bytes.
TEST(WalkPageRecords, ColumnsTheCatalogueGivesNoPlaceAreDamaged) {
  // Column a sits at offset 0, inside the record header, and v1 has a non-negative offset though
  // its type is variable. Both read as the damage placeholder while b and v2 still decode, for two
  // damaged values.
  BrowseState state;
  state.catalog.TableSchema = {Col("a", 56, 4, 0, 1), Col("b", 52, 2, 8, 2), Col("v1", 167, 20, 4, 3),
                               Col("v2", 167, 20, -2, 4)};
  PageBuilder page;
  page.AddRecord(BuildRecord(Spec()));
  const std::vector<Row> rows = Walk(state, page.BuildPlain(), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"<列损坏>", "3", "<列损坏>", "yz"}));
  EXPECT_EQ(state.damaged_values, 2);
}

// Sparse columns come from the sparse vector, the record's last variable-length
// column; a damaged vector marks only the sparse values it cannot give.
TEST(WalkPageRecords, SparseColumnsFromTheSparseVector) {
  // Sparse columns keep xoffset and colorder 0 and are looked up by colid in the sparse vector,
  // not by their place in the record.
  auto sparse = [](const char* name, std::int32_t xtype, std::int32_t length, std::int32_t colid) {
    ColumnRow c = Col(name, xtype, length, 0, 0);
    c.colid = colid;
    c.colstat = kSparseColumnStatus | 1;
    return c;
  };
  const TableSchema schema = {Col("a", 56, 4, 4, 1), Col("v", 167, 20, -1, 2), sparse("s1", 56, 4, 3),
                              sparse("s2", 167, 50, 4), sparse("s3", 61, 8, 5)};
  // The vector lists colid 3 holding int 42 and colid 4 holding hello. Colid 5 (s3) is not listed,
  // so s3 reads NULL.
  const std::vector<std::uint8_t> vector = test::BuildSparseVector({{3, {42, 0, 0, 0}}, {4, Bytes("hello")}});
  // The sparse vector, when given, becomes the second variable column, which is the record's last.
  // With off_row set, that column is marked as stored off the row.
  auto record = [](std::vector<std::uint8_t> sparse_vector, bool off_row = false) {
    RecordSpec r;
    r.fixed = {7, 0, 0, 0};
    r.column_count = 2;
    r.variable = {Bytes("x")};
    if (!sparse_vector.empty()) r.variable.push_back(std::move(sparse_vector));
    if (off_row) r.off_row = {false, true};
    return BuildRecord(r);
  };
  // Dropping the vector's last two bytes cuts into hello, the last value. Only s2 is damaged, and
  // 42 still reads.
  auto cut = vector;
  cut.resize(cut.size() - 2);
  // Byte 2 is the low byte of the value count. Raising it past what the vector holds damages every
  // sparse column, three in all.
  auto huge_count = vector;
  huge_count[2] = 0xFF;
  const std::string damaged = "<稀疏列损坏>";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    Row row;
    std::int64_t damaged_values;
  };
  // An int value stored in only two bytes damages s1 alone. The other two columns are not listed
  // and read NULL.
  const std::vector<Case> cases = {
      {"values stored; a column not listed is NULL", record(vector), Row{"7", "x", "42", "hello", "<NULL>"}, 0},
      {"no sparse vector: every sparse column NULL", record({}), Row{"7", "x", "<NULL>", "<NULL>", "<NULL>"}, 0},
      {"vector cut short", record(cut), Row{"7", "x", "42", damaged, "<NULL>"}, 1},
      {"count beyond the vector", record(huge_count), Row{"7", "x", damaged, damaged, damaged}, 3},
      {"vector marked as stored off the row", record(vector, true), Row{"7", "x", damaged, damaged, damaged}, 3},
      {"fixed-length value of the wrong size", record(test::BuildSparseVector({{3, {42, 0}}})),
       Row{"7", "x", damaged, "<NULL>", "<NULL>"}, 1},
  };
  for (const Case& c : cases) {
    BrowseState state;
    state.catalog.TableSchema = schema;
    PageBuilder page;
    page.AddRecord(c.record);
    const std::vector<Row> rows = Walk(state, page.BuildPlain(), 1);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0], c.row) << c.what;
    EXPECT_EQ(state.damaged_sparse_values, c.damaged_values) << c.what;
    // However damaged the vector is, the record is never dropped: a and v still come out.
    EXPECT_EQ(state.dropped_records, 0) << c.what;
  }
}

TEST(WalkPageRecords, SlotArrayWalk) {
  BrowseState state;
  state.catalog.TableSchema = {Col("a", 56, 4, 4, 1)};
  PageBuilder page;
  // Four one-column records hold 1 to 4 in column a and have no variable part.
  for (int i = 1; i <= 4; ++i) {
    RecordSpec s;
    s.status_a = 0x10;
    s.fixed = {static_cast<std::uint8_t>(i), 0, 0, 0};
    s.column_count = 1;
    page.AddRecord(BuildRecord(s));
  }
  // Returns column a of each decoded row, in slot order.
  auto first_column = [&](const std::vector<std::uint8_t>& p, std::uint16_t slots) {
    std::vector<std::string> got;
    for (const Row& r : Walk(state, p, slots)) got.push_back(r[0]);
    return got;
  };
  // The slot count comes from the caller (the page summary), not from the page.
  EXPECT_TRUE(first_column(page.BuildPlain(), 0).empty());
  EXPECT_EQ(first_column(page.BuildPlain(), 4), (std::vector<std::string>{"1", "2", "3", "4"}));
  PageBuilder with_gap = page;
  with_gap.Slot(1, 0);  // an empty slot is skipped
  EXPECT_EQ(first_column(with_gap.BuildPlain(), 4), (std::vector<std::string>{"1", "3", "4"}));
  // A slot offset inside the header or past the page loses that record, counted;
  // the slots after it are still read.
  PageBuilder bad = page;
  // Offset 50 lies inside the page header and 8192 at the page end. Each replaces slot 2, the
  // third record, so 3 is lost and counted once. The counter is reset before each pass so it
  // counts per offset.
  for (const std::uint16_t offset : {std::uint16_t{50}, std::uint16_t{8192}}) {
    bad.Slot(2, offset);
    state.dropped_records = 0;
    EXPECT_EQ(first_column(bad.BuildPlain(), 4), (std::vector<std::string>{"1", "2", "4"})) << offset;
    EXPECT_EQ(state.dropped_records, 1) << offset;
  }
  // A slot count far beyond the slot array never reads outside the page.
  EXPECT_LE(first_column(page.BuildPlain(), 0xFFFF).size(), 4u);
}

TEST(WalkPageRecords, NullBitmapOfTenColumnsHasTwoBytes) {
  BrowseState state;
  // Column 10's bit is the second byte's second; column 11 is past the record's
  // column count (added after it was written) and reads NULL.
  state.catalog.TableSchema = {Col("p10", 56, 4, 4, 10), Col("p11", 56, 4, 4, 11)};
  // Ten columns need (10+7)/8 = 2 bitmap bytes. 0xFF, 0x01 marks columns 1-9 NULL but leaves bit 1
  // of the second byte (column 10's) clear, so p10 reads 9.
  RecordSpec s;
  s.status_a = 0x10;
  s.fixed = {9, 0, 0, 0};
  s.column_count = 10;
  s.null_bitmap = {0xFF, 0x01};
  PageBuilder page;
  page.AddRecord(BuildRecord(s));
  const std::vector<Row> rows = Walk(state, page.BuildPlain(), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"9", "<NULL>"}));
}

TEST(WalkPageRecords, SystemRowsGoToTheCatalogueOnlyWhileItLoads) {
  BrowseState state;
  state.catalog.version = VersionTag::SQL2005;
  state.catalog.TableSchema = {Col("id", 56, 4, 4, 1), Col("name", 231, 256, -1, 2)};
  RecordSpec s;
  s.fixed = {42, 0, 0, 0};
  s.column_count = 2;
  s.variable = {test::Wide("Orders")};
  PageBuilder page;
  page.AddRecord(BuildRecord(s));
  const auto bytes = page.BuildPlain();

  // While the catalogue loads, a record walked as object 34 becomes a SchObjTable row (id 42, name
  // Orders from the wide string) and stays out of the grid. The same bytes walked as object 500
  // still give a grid row.
  state.catalog.loading = true;
  EXPECT_TRUE(Walk(state, bytes, 1, 34).empty());
  ASSERT_EQ(state.catalog.SchObjTable.count(), 1u);
  EXPECT_EQ(state.catalog.SchObjTable[0].id, 42);
  EXPECT_EQ(state.catalog.SchObjTable[0].name, "Orders");
  EXPECT_EQ(Walk(state, bytes, 1, 500).size(), 1u) << "other objects still reach the grid";

  // Once loading ends, object 34 records reach the grid like any other, and SchObjTable gains no
  // second row.
  state.catalog.loading = false;
  EXPECT_EQ(Walk(state, bytes, 1, 34).size(), 1u);
  EXPECT_EQ(state.catalog.SchObjTable.count(), 1u);
}

TEST(ExtractPageRows, RestoresTornBitsAndFailsOnAShortRecord) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  BrowseState state;
  // A varchar value across the end of sector 1 (byte 1023), where torn bits live.
  state.catalog.TableSchema = {Col("v", 167, 2000, -1, 1)};
  RecordSpec s;
  s.column_count = 1;
  s.variable = {std::vector<std::uint8_t>(1200, 'q')};
  PageBuilder page;
  page.AddRecord(BuildRecord(s));
  {
    BinaryFile f = BinaryFile::Create(tmp.file("d.mdf"));
    // Page 0 is written with its torn bits in place. The 4000 zero bytes after it leave page 1
    // shorter than a page.
    ASSERT_TRUE(f.Append(page.BuildTorn(2)));
    std::vector<std::uint8_t> half(4000, 0);
    ASSERT_TRUE(f.Append(half));
  }
  PageSource src;
  ASSERT_TRUE(src.OpenMain(tmp.file("d.mdf")));
  // There is one summary entry per page index passed below; page 1's entry is default-built.
  state.summary.entries = {PageSummary{1, 1, 500, 0, 1, 1, 0, 0}, PageSummary{}};
  GridRowSink grid;
  grid.PrepareRowGrid(state.catalog.TableSchema);
  // Page 0 returns 0 and its value reads back as 1200 q bytes, so the torn sector ends were
  // restored before decoding.
  EXPECT_EQ(ExtractPageRows(state, src, grid, 500, 0), 0);
  ASSERT_EQ(grid.DataRows(), 1);
  EXPECT_EQ(grid.Cell(1, 1), std::string(1200, 'q'));
  // Page 1, cut short in the file, returns 1 and adds no row.
  EXPECT_EQ(ExtractPageRows(state, src, grid, 500, 1), 1);
  EXPECT_EQ(grid.DataRows(), 1);
}

}  // namespace
}  // namespace mdfs

namespace mdfs {
namespace {

// Damaged pages are the normal input: random bytes behind plausible slot offsets must
// never lead a read outside the page (the sanitizer build checks every access).
TEST(WalkPageRecords, RandomDamageStaysInsideThePage) {
  BrowseState state;
  std::int32_t var = 0;
  // Each listed type code gets one column. A variable type takes the next negative position and
  // length 8000. A fixed type takes a length of 1 to 17 and an offset of 4 to 43, both derived
  // from the code, so columns overlap and may run past a record's end.
  for (std::int32_t t : {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 99, 104, 106, 108, 122, 127,
                         165, 167, 173, 175, 189, 231, 239, 240}) {
    const bool variable = IsVariableLengthType(t);
    ColumnRow c = Col("c", t, variable ? 8000 : 1 + (t % 17), variable ? -(++var) : 4 + (t % 40),
                      static_cast<std::int32_t>(state.catalog.TableSchema.size() + 1));
    // Scale and bit position vary with the code too, and code 240 gets user type 128.
    c.xscale = t % 9;
    c.bitpos = t % 11;
    c.xusertype = t == 240 ? 128 : t;
    state.catalog.TableSchema.push_back(c);
  }
  // A 64-bit linear congruential generator with a fixed seed makes every run see the same 3000
  // pages. Each call returns the top 31 bits of the state.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  CountingRowSink sink;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> page(kPageSize);
    for (auto& b : page) b = static_cast<std::uint8_t>(next());
    // Forty slot entries are written backwards from the page end, two bytes little-endian each,
    // all pointing at byte 96 or beyond. On odd rounds the byte at each offset is masked with
    // 0x31.
    for (std::size_t k = 0; k < 40; ++k) {
      const std::uint16_t off = static_cast<std::uint16_t>(96 + next() % (kPageSize - 96));
      page[kPageSize - 2 - 2 * k] = static_cast<std::uint8_t>(off);
      page[kPageSize - 1 - 2 * k] = static_cast<std::uint8_t>(off >> 8);
      if (round % 2) page[off] = static_cast<std::uint8_t>(page[off] & 0x31);  // mostly primary records
    }
    // A slot count of 0 to 59 can exceed the 40 entries written, so some slot entries are random
    // bytes.
    WalkPageRecords(state, page, static_cast<std::uint16_t>(next() % 60), sink, 500);
  }
  // At least one row must decode, so the walk reaches real records and does not only reject them.
  EXPECT_GT(sink.DataRows(), 0);
}

}  // namespace
}  // namespace mdfs
