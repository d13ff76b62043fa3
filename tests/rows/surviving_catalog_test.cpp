// Lost tables named and given their columns by the catalogue rows that survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/sql_type.h"
#include "rows/lost_tables.h"
#include "rows/surviving_catalog.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"
#include "support/zeroed_catalogue.h"

namespace mdfs {
namespace {

LostTable Lost(std::int32_t object_id, std::uint16_t index_id) {
  LostTable t;
  t.object_id = object_id;
  t.index_id = index_id;
  t.name = LostTableName(object_id, index_id);
  return t;
}

TEST(SurvivingCatalog, ALostTableTakesTheNameItsRowsetAndObjectRowsGive) {
  Catalog c;
  c.version = VersionTag::SQL2008;
  // Three tables' in-row allocation units (index part 256, object parts 17-19).
  const LostTable named = Lost(17, 256), unnamed = Lost(18, 256), taken = Lost(19, 256);
  auto unit = [](const LostTable& t) {
    return static_cast<std::int64_t>((std::uint64_t{t.index_id} << 48) | (std::uint64_t{static_cast<std::uint32_t>(t.object_id)} << 16));
  };
  *c.RowsetTable.Next() = RowsetRow{.rowsetid = unit(named), .idmajor = 581577110};
  *c.RowsetTable.Next() = RowsetRow{.rowsetid = unit(taken), .idmajor = 613577224};
  *c.SchObjTable.Next() = SchObjRow{.id = 581577110, .name = "Classes"};
  *c.SchObjTable.Next() = SchObjRow{.id = 613577224, .name = "Courses"};

  std::vector<LostTable> tables = {named, unnamed, taken};
  NameLostTablesFromSurvivingCatalog(c, {"Courses"}, tables);
  EXPECT_EQ(tables[0].name, "Classes");
  EXPECT_EQ(tables[1].name, unnamed.name);  // no rowset row survives
  EXPECT_EQ(tables[2].name, taken.name);    // a listed table already has the name
  EXPECT_EQ(SurvivingObjectId(c, named.object_id, named.index_id), 581577110);
  EXPECT_FALSE(SurvivingObjectId(c, unnamed.object_id, unnamed.index_id).has_value());

  // In 2000 the page's object id is the table's: a lost one has no object row to ask.
  c.version = VersionTag::SQL2000;
  EXPECT_FALSE(SurvivingTableName(c, named.object_id, named.index_id).has_value());
  EXPECT_EQ(SurvivingObjectId(c, 2073058421, 0), 2073058421);
}

ColumnRow Column(const char* name, SqlType type, std::int32_t length, std::int32_t status = 0) {
  ColumnRow c;
  c.name = name;
  c.xtype = SqlTypeCode(type);
  c.length = length;
  c.colstat = status;
  return c;
}

TableSchema Numbered(TableSchema columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].colid = static_cast<std::int32_t>(i + 1);
  return columns;
}

TEST(SurvivingCatalog, ColumnsWithoutLeafRowsAreLaidOutAsAFreshTable) {
  const TableSchema table = Numbered({Column("id", SqlType::Int, 4),        Column("a", SqlType::Bit, 1),
                                      Column("name", SqlType::VarChar, 10), Column("b", SqlType::Bit, 1),
                                      Column("code", SqlType::Char, 3),     Column("note", SqlType::NVarChar, 10),
                                      Column("s", SqlType::Int, 4, kSparseColumnStatus)});
  struct Place {
    std::int32_t xoffset, bitpos, colorder;
  };
  struct Case {
    const char* what;
    ClusteredKey key;
    std::vector<Place> want;
  };
  // Two bits share the byte the first takes; the sparse column has no place of its
  // own; a clustered key's columns come first in key order, after a uniquifier
  // (null-bitmap position 1, variable column 1) when the key is not unique.
  const Case cases[] = {
      {"heap", {}, {{4, 0, 1}, {8, 0, 2}, {-1, 0, 3}, {8, 1, 4}, {9, 0, 5}, {-2, 0, 6}, {0, 0, 0}}},
      {"unique key (note, code)", {{6, 5}, true}, {{7, 0, 3}, {11, 0, 4}, {-2, 0, 5}, {11, 1, 6}, {4, 0, 2}, {-1, 0, 1}, {0, 0, 0}}},
      {"key (b) not unique", {{4}, false}, {{5, 0, 3}, {4, 1, 4}, {-2, 0, 5}, {4, 0, 2}, {9, 0, 6}, {-3, 0, 7}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSchema columns = table;
    LayOutFreshTable(columns, c.key);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      SCOPED_TRACE(columns[i].name);
      EXPECT_EQ(columns[i].xoffset, c.want[i].xoffset);
      EXPECT_EQ(columns[i].bitpos, c.want[i].bitpos);
      EXPECT_EQ(columns[i].colorder, c.want[i].colorder);
    }
  }
}

TEST(SurvivingCatalog, TheSurvivingIndexRowsGiveTheClusteredKey) {
  const TableSchema columns = Numbered({Column("id", SqlType::Int, 4), Column("code", SqlType::VarChar, 4),
                                        Column("name", SqlType::VarChar, 12)});
  auto index = [](std::int32_t table, SchemaKind kind, bool clustered, std::vector<KeyColumn> keys, bool unique = false) {
    SchemaObject o;
    o.kind = kind;
    o.parent_id = table;
    o.clustered = clustered;
    o.unique = unique;
    o.columns = std::move(keys);
    return o;
  };
  SchemaObject damaged = index(7, SchemaKind::PrimaryKey, true, {});
  damaged.damage = "key columns missing";
  struct Case {
    const char* what;
    std::vector<SchemaObject> objects;
    std::optional<ClusteredKey> want;
  };
  const Case cases[] = {
      {"clustered primary key (name, code)", {index(7, SchemaKind::PrimaryKey, true, {{"name"}, {"code"}})}, ClusteredKey{{3, 2}, true}},
      {"clustered index not unique", {index(7, SchemaKind::Index, true, {{"code"}})}, ClusteredKey{{2}, false}},
      {"only a nonclustered index: a heap", {index(7, SchemaKind::UniqueConstraint, false, {{"code"}})}, ClusteredKey{}},
      {"another table's index only", {index(8, SchemaKind::PrimaryKey, true, {{"id"}})}, std::nullopt},
      {"a key whose columns were lost", {damaged}, std::nullopt},
      {"a key column not among the columns", {index(7, SchemaKind::PrimaryKey, true, {{"gone"}})}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ClusteredKey> key = ClusteredKeyOf(SchemaObjects{c.objects, {}}, 7, columns);
    ASSERT_EQ(key.has_value(), c.want.has_value());
    if (key) {
      EXPECT_EQ(key->columns, c.want->columns);
      EXPECT_EQ(key->unique, c.want->unique);
    }
  }
}

// The parts of a primary record that the fit looks at: fixed part end, column
// count, null bitmap, variable column count and offsets.
std::vector<std::uint8_t> Record(std::uint16_t fixed_end, std::uint16_t columns, std::uint16_t variables) {
  std::vector<std::uint8_t> r(fixed_end, 0);
  r[0] = variables ? 0x30 : 0x10;
  std::memcpy(&r[2], &fixed_end, 2);
  r.resize(fixed_end + 2 + (columns + 7) / 8);
  std::memcpy(&r[fixed_end], &columns, 2);
  if (variables) {
    r.resize(r.size() + 2 + 2 * variables);
    std::memcpy(&r[r.size() - 2 - 2 * variables], &variables, 2);
  }
  return r;
}

TEST(SurvivingCatalog, ColumnsMustFitTheRecordsTheyDescribe) {
  // id int, code char(3), name varchar, and amount int added later (nullable: records
  // written before it count three columns and end their fixed part before it).
  TableSchema columns = {Column("id", SqlType::Int, 4), Column("code", SqlType::Char, 3),
                         Column("name", SqlType::VarChar, 20), Column("amount", SqlType::Int, 4)};
  LayOutFreshTable(columns);
  const auto full = Record(15, 4, 1), older = Record(11, 3, 1), no_name = Record(15, 4, 0);
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> records;
    bool fits;
    const char* says = "";  // how a misfit is told: the record seen, then what the columns give
    std::size_t positions = 0;  // null-bitmap positions the catalogue rows give beyond the columns
  };
  const std::vector<std::uint8_t> damaged = {0x10, 0, 0xFF, 0x7F};  // fixed part past its bytes: proves nothing
  std::vector<std::vector<std::uint8_t>> many(30, full);
  many.push_back(Record(19, 4, 1));
  const Case cases[] = {
      {"whole, older and trailing-NULL records", {full, older, no_name, damaged}, true},
      {"no records", {}, true},
      {"a fixed part longer than the columns", {full, Record(19, 4, 1)}, false, "第19字节、有4列、1个变长列,而目录列给15字节、4列、1个变长列"},
      {"more columns than the catalogue", {full, Record(15, 5, 1)}, false, "有5列、1个变长列,而目录列给15字节、4列"},
      // A computed column of 2000: a null-bitmap position of its own, no bytes.
      {"a computed column's position", {Record(15, 5, 1), Record(15, 5, 1)}, true, "", 5},
      {"a column past the computed one's", {Record(15, 6, 1)}, false, "有6列、1个变长列,而目录列给15字节、5列", 5},
      {"more variable columns", {full, Record(15, 4, 2)}, false, "有4列、2个变长列,而目录列给15字节、4列、1个变长列"},
      {"an older record with a newer record's fixed part", {Record(15, 3, 1)}, false, "第15字节、有3列、1个变长列,而目录列给11字节"},
      {"one odd record in thirty-one", many, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status fit = ColumnsFitRecords(columns, c.records, /*whole=*/false, c.positions);
    EXPECT_EQ(fit.ok(), c.fits);
    if (!fit.ok()) {
      EXPECT_NE(fit.error().message.find(c.says), std::string::npos) << fit.error().message;
    }
  }
  // Columns only guessed at must be seen whole in some record: a table whose records
  // all stop short of the last column may be another table whose columns these begin with.
  EXPECT_FALSE(ColumnsFitRecords(columns, {older, older}, /*whole=*/true).ok());
  EXPECT_TRUE(ColumnsFitRecords(columns, {older, full}, /*whole=*/true).ok());
}

// A primary record of fixed bytes (after the 4-byte header), no NULL, and variable
// values in slot order.
std::vector<std::uint8_t> Row(const std::vector<std::uint8_t>& fixed, std::uint16_t columns,
                              const std::vector<std::string>& variables) {
  std::vector<std::uint8_t> r = {0x30, 0, 0, 0};
  r.insert(r.end(), fixed.begin(), fixed.end());
  const std::uint16_t fixed_end = static_cast<std::uint16_t>(r.size()), count = static_cast<std::uint16_t>(variables.size());
  std::memcpy(&r[2], &fixed_end, 2);
  r.resize(r.size() + 2 + (columns + 7) / 8 + 2 + 2 * count);
  std::memcpy(&r[fixed_end], &columns, 2);
  std::memcpy(&r[fixed_end + 2 + (columns + 7) / 8], &count, 2);
  for (std::size_t k = 0; k < variables.size(); ++k) {
    r.insert(r.end(), variables[k].begin(), variables[k].end());
    const std::uint16_t end = static_cast<std::uint16_t>(r.size());
    std::memcpy(&r[fixed_end + 2 + (columns + 7) / 8 + 2 + 2 * k], &end, 2);
  }
  return r;
}

TEST(SurvivingCatalog, TheRecordsProveTheClusteredKeyOnlyWhereNoOtherOrderFits) {
  // id int, at datetime, name varchar(12), code varchar(4); clustered on (code), the
  // records hold code in variable column 1, name in 2.
  const TableSchema columns = Numbered({Column("id", SqlType::Int, 4), Column("at", SqlType::DateTime, 8),
                                        Column("name", SqlType::VarChar, 12), Column("code", SqlType::VarChar, 4)});
  // id 7, then a datetime (day 34000) whose time of day read as a day count lies
  // past 9999: the fixed columns stand only in column order.
  const std::vector<std::uint8_t> fixed = {7, 0, 0, 0, 0, 0, 0xF0, 0, 0xD0, 0x84, 0, 0};
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> records;
    std::optional<ClusteredKey> layout;  // the layout proved; none: not proved
  };
  const Case cases[] = {
      {"a name longer than any code: only the key (code) fits", {Row(fixed, 4, {"AB", "a long name"})}, ClusteredKey{{4}, true}},
      {"names as short as codes: (code) and the heap both fit", {Row(fixed, 4, {"AB", "abc"})}, std::nullopt},
      {"written as a heap", {Row(fixed, 4, {"a long name", "ABCD"}), Row(fixed, 4, {"x", "A"})}, ClusteredKey{}},
      // A uniquifier is empty or four bytes long, and counts a column of its own.
      {"a uniquifier first", {Row(fixed, 5, {"", "AB", "a long name"}), Row(fixed, 5, {std::string("\1\0\0\0", 4), "AB", "a long name"})},
       ClusteredKey{{4}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ClusteredKey> proved = ProveClusteredKey(columns, c.records);
    ASSERT_EQ(proved.has_value(), c.layout.has_value());
    if (!proved) continue;
    TableSchema got = columns, want = columns;
    LayOutFreshTable(got, *proved);
    LayOutFreshTable(want, *c.layout);
    // (Null-bitmap positions count only where a record holds a NULL.)
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].xoffset, want[i].xoffset) << got[i].name;
  }
  // Columns of one type fit in any order: not proved.
  TableSchema wide;
  for (int i = 0; i < 12; ++i) wide.push_back(Column("c", SqlType::Int, 4));
  EXPECT_FALSE(ProveClusteredKey(Numbered(wide), {Row(std::vector<std::uint8_t>(48, 0), 12, {})}).has_value());
}

// --- corpus files with some system tables zeroed -----------------------------

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tables listed after "-- inferred tables --".
std::vector<std::string> InferredTables(const std::string& listing) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = Lines(listing);
  auto it = std::find(lines.begin(), lines.end(), "-- inferred tables --");
  if (it == lines.end()) return names;
  for (++it; it != lines.end(); ++it) names.push_back(it->substr(0, it->find('\t')));
  return names;
}

TEST(SurvivingCatalog, LostTablesReadWithTheirSurvivingColumnsGiveTheOriginalRows) {
  // 2000: sysobjects and sysindexes gone; 2008: sysallocunits gone; 2016: sysallocunits
  // and the names (sysschobjs) gone. The column rows stay in every copy.
  // Out of reach: text and image values kept on text pages, whose allocation unit is
  // as lost as the table's (pubs pub_info: its columns come back, its pictures do not).
  struct File {
    const char* name;
    std::vector<std::int32_t> zeroed;
    std::vector<std::string> text_pages_lost;
  };
  // (huarun: three tables with a computed column, which every record counts.)
  const File files[] = {{"v539_catalog_ajt13a.mdf", {1, 2}, {}},
                        {"v539_huarun_liankunyu.mdf", {1, 2}, {}},
                        {"v655_pubs_itsligo.mdf", {7}, {"pub_info"}},
                        {"v852_school_kancheng.mdf", {7, 34}, {}}};
  test::TempDir tmp;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string original = test::CorpusPath(f.name);
    if (original.empty()) GTEST_SKIP() << "corpus not present";
    const std::string copy = tmp.file(std::string(f.name) + ".partial");
    ASSERT_TRUE(test::WriteZeroedCatalogueCopy(original, copy, f.zeroed));

    const test::CommandResult tables = test::RunMdfsalvage({"tables", copy}, tmp.dir(), "C");
    EXPECT_EQ(tables.exit_code, 3);  // still not read through a whole catalogue
    std::vector<test::CommandResult> got;
    for (const std::string& name : InferredTables(tables.out)) {
      got.push_back(test::RunMdfsalvage({"rows", copy, name, "--csv"}, tmp.dir(), "C"));
      EXPECT_EQ(got.back().exit_code, 3) << name;
    }
    // Every original table with rows comes back whole, with its column names, and
    // says where its columns came from. (Tables of the server's own that take units
    // of the user sequence come back too, read by their inferred layouts.)
    std::size_t compared = 0;
    const test::CommandResult listed = test::RunMdfsalvage({"tables", original}, tmp.dir(), "C");
    for (const std::string& table : test::ListedTableNames(listed.out)) {
      const std::string want = test::RunMdfsalvage({"rows", original, table, "--csv"}, tmp.dir(), "C").out;
      if (Lines(want).size() < 2) continue;
      ++compared;
      const bool whole = std::find(f.text_pages_lost.begin(), f.text_pages_lost.end(), table) == f.text_pages_lost.end();
      const auto found = std::find_if(got.begin(), got.end(), [&](const test::CommandResult& r) {
        return whole ? r.out == want : !r.out.empty() && Lines(r.out).at(0) == Lines(want).at(0);
      });
      ASSERT_NE(found, got.end()) << table;
      EXPECT_NE(found->err.find("come from surviving catalogue rows"), std::string::npos) << table << ": " << found->err;
    }
    EXPECT_GT(compared, 3u);
  }
}

TEST(SurvivingCatalog, ColumnsWithoutTheirLeafRowsGiveTheOriginalRowsOrTheInferredLayout) {
  // sysrscols gone: the column rows survive without their places, and the index rows
  // cannot be read either (their own places were in sysrscols). A table comes back
  // whole under its catalogue names when the records prove where its columns stand,
  // or keeps its inferred columns and says why: never values under the wrong names.
  struct File {
    const char* name;
    std::vector<std::string> proved;  // tables whose records prove their key
  };
  // (pubs: every table has two columns of a type whose values any order fits, or two
  // variable ones no length tells apart, sales among them.)
  const File files[] = {{"v655_pubs_itsligo.mdf", {}}, {"v706_contosouniversity_williwambu.mdf", {"OfficeAssignment"}}};
  test::TempDir tmp;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string original = test::CorpusPath(f.name);
    if (original.empty()) GTEST_SKIP() << "corpus not present";
    const std::string copy = tmp.file(std::string(f.name) + ".partial");
    ASSERT_TRUE(test::WriteZeroedCatalogueCopy(original, copy, {3}));
    std::vector<test::CommandResult> got;
    for (const std::string& name : InferredTables(test::RunMdfsalvage({"tables", copy}, tmp.dir(), "C").out))
      got.push_back(test::RunMdfsalvage({"rows", copy, name, "--csv"}, tmp.dir(), "C"));
    std::size_t unknown = 0;
    for (const test::CommandResult& r : got) unknown += r.err.find("the order of the columns is unknown") != std::string::npos;
    std::vector<std::string> whole;
    const test::CommandResult listed = test::RunMdfsalvage({"tables", original}, tmp.dir(), "C");
    for (const std::string& table : test::ListedTableNames(listed.out)) {
      const std::string want = test::RunMdfsalvage({"rows", original, table, "--csv"}, tmp.dir(), "C").out;
      if (Lines(want).size() < 2) continue;
      for (const test::CommandResult& r : got) {
        if (r.out.empty() || Lines(r.out).at(0) != Lines(want).at(0)) continue;
        EXPECT_EQ(r.out, want) << table;  // catalogue names: the original values
        whole.push_back(table);
      }
    }
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(whole, f.proved);
    EXPECT_GT(unknown, 0u);  // the others say why they keep their inferred columns
  }
}

TEST(SurvivingCatalog, ColumnRowsThatDoNotFitTheRecordsLeaveTheInferredLayout) {
  // A 2000 copy without sysobjects whose two tables swapped the object ids on their
  // data pages: each table's column rows now meet the other's records.
  const std::string original = test::CorpusPath("v539_catalog_ajt13a.mdf");
  if (original.empty()) GTEST_SKIP() << "corpus not present";
  test::TempDir tmp;
  const std::string copy = tmp.file("partial.mdf");
  ASSERT_TRUE(test::WriteZeroedCatalogueCopy(original, copy, {1, 2}));
  // Two lost tables of different column counts (Genre: 2 columns; Review: more).
  std::int32_t two = 0, more = 0;
  for (const std::string& name : InferredTables(test::RunMdfsalvage({"tables", copy}, tmp.dir(), "C").out)) {
    const std::string header = Lines(test::RunMdfsalvage({"rows", copy, name, "--csv"}, tmp.dir(), "C").out).at(0);
    const std::int32_t id = std::stoi(name.substr(name.rfind('_') + 1));
    const auto commas = std::count(header.begin(), header.end(), ',');
    if (commas == 1 && !two) two = id;
    if (commas >= 3 && !more) more = id;
  }
  ASSERT_TRUE(two && more);
  std::vector<std::uint8_t> bytes = test::ReadWholeFile(copy);
  for (std::size_t p = 0; p + 8192 <= bytes.size(); p += 8192) {
    std::int32_t object = 0;
    std::memcpy(&object, &bytes[p + 24], 4);
    if (bytes[p + 1] != 1 || (object != two && object != more)) continue;
    const std::int32_t other = object == two ? more : two;
    std::memcpy(&bytes[p + 24], &other, 4);
  }
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));

  for (const std::int32_t id : {two, more}) {
    const std::string name = LostTableName(id, 0);
    SCOPED_TRACE(name);
    const test::CommandResult rows = test::RunMdfsalvage({"rows", copy, name, "--csv"}, tmp.dir(), "C");
    EXPECT_EQ(rows.exit_code, 3);
    EXPECT_NE(rows.err.find("inferred from"), std::string::npos) << rows.err;
    EXPECT_NE(rows.err.find("the columns surviving catalogue rows give object " + std::to_string(id) +
                            " do not fit the records"),
              std::string::npos)
        << rows.err;
    EXPECT_EQ(Lines(rows.out).at(0).rfind("col1,", 0), 0u) << rows.out;  // inferred columns
  }
}

}  // namespace
}  // namespace mdfs
