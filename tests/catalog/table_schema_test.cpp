/*
 * Tests how BuildTableSchema turns the catalogue's column rows of one object id into a table
 * schema, and the fixed layouts BuiltInSchema gives for system base tables. Each case fills a
 * fresh Catalog's ColumnCatalog with rows made by Col, runs the build with a ScriptedOperator that
 * records what the operator is told, and checks the return code, the columns kept and any message.
 * A refused build returns 1, tells the operator exactly one message and still leaves the schema
 * filled.
 */
#include "catalog/table_schema.h"

#include <gtest/gtest.h>

#include "support/scripted_operator.h"

namespace mdfs {
namespace {

// An xusertype of 0 makes the user type equal the system type, and the name follows the type, so
// Col(500, 56) is a column of object 500 named c56.
ColumnRow Col(std::int32_t id, std::int32_t xtype, std::int32_t xusertype = 0, std::int32_t colstat = 0) {
  ColumnRow r;
  r.id = id;
  r.xtype = xtype;
  r.xusertype = xusertype ? xusertype : xtype;
  r.colstat = colstat;
  r.name = "c" + std::to_string(xtype);
  return r;
}

TEST(BuildTableSchema, RefusesTypesTheDecoderCannotShow) {
  struct Case {
    VersionTag version;
    std::vector<ColumnRow> columns;
    int result;
    const char* message;
  };
  // Every case but the last is read with code 0 and tells nothing; eight bit columns (xtype 104)
  // still pass, while nine return 1 with the single message given.
  const std::vector<Case> cases = {
      // sql_variant and xml values are decoded.
      {VersionTag::SQL2000, {Col(500, 56), Col(500, 98)}, 0, nullptr},
      {VersionTag::SQL2000, {Col(500, 241), Col(500, 240, 129)}, 0, nullptr},
      {VersionTag::SQL2005, {Col(500, 241), Col(500, 98)}, 0, nullptr},
      {VersionTag::SQL2005, {Col(500, 240, 129)}, 0, nullptr},
      {VersionTag::SQL2008, {Col(500, 240, 128)}, 0, nullptr},
      // geometry, geography and other CLR types show a placeholder: the table is read.
      {VersionTag::SQL2008, {Col(500, 240, 129)}, 0, nullptr},
      {VersionTag::SQL2008, {Col(500, 240, 130), Col(500, 241), Col(500, 240, 257)}, 0, nullptr},
      {VersionTag::SQL2000, std::vector<ColumnRow>(8, Col(500, 104)), 0, nullptr},
      {VersionTag::SQL2000, std::vector<ColumnRow>(9, Col(500, 104)), 1, "此表含8个以上bit类型,暂未处理"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Catalog c;
    c.version = cases[i].version;
    // Rows go into the slots Next() gives, in the order the case lists them, so catalogue order is
    // the case's order.
    for (const ColumnRow& r : cases[i].columns) *c.ColumnCatalog.Next() = r;
    test::ScriptedOperator op;
    EXPECT_EQ(BuildTableSchema(c, 500, op), cases[i].result) << "case " << i;
    if (cases[i].message) {
      EXPECT_EQ(op.told, std::vector<std::string>{cases[i].message}) << "case " << i;
      // All rows of a refused case have id 500 and no hidden status, so the filled schema holds
      // every one of them.
      EXPECT_EQ(c.TableSchema.size(), cases[i].columns.size()) << "a refused schema stays filled";
    } else {
      EXPECT_TRUE(op.told.empty()) << "case " << i;
    }
  }
}

TEST(BuildTableSchema, LeavesOutHiddenColumnsAndKeepsCatalogueOrder) {
  Catalog c;
  *c.ColumnCatalog.Next() = Col(500, 56, 0, 5);
  *c.ColumnCatalog.Next() = Col(500, 52, 0, 4);  // colstat 4: gone for SQL2000
  *c.ColumnCatalog.Next() = Col(600, 48);
  *c.ColumnCatalog.Next() = Col(500, 48, 0, 144);
  test::ScriptedOperator op;
  // Under the Catalog's default version the colstat 4 row is dropped while colstat 5 and 144 stay,
  // and the object 600 row belongs to another table.
  ASSERT_EQ(BuildTableSchema(c, 500, op), 0);
  ASSERT_EQ(c.TableSchema.size(), 2u);
  EXPECT_EQ(c.TableSchema[0].xtype, 56);
  EXPECT_EQ(c.TableSchema[1].xtype, 48);

  // Only the version changes, so the 52 row now sits between 56 and 48 in catalogue order, which
  // leaves 52 at index 1.
  c.version = VersionTag::SQL2005;  // status 144 and above: gone; 4 stays
  ASSERT_EQ(BuildTableSchema(c, 500, op), 0);
  ASSERT_EQ(c.TableSchema.size(), 2u);
  EXPECT_EQ(c.TableSchema[1].xtype, 52);

  // A sparse column stays (its values are in the sparse vector); the column set,
  // which stores nothing, goes.
  c.version = VersionTag::SQL2008;
  ColumnRow sparse_bit = Col(500, 104, 0, kSparseColumnStatus | 1);
  sparse_bit.bitpos = 3;
  *c.ColumnCatalog.Next() = sparse_bit;
  *c.ColumnCatalog.Next() = Col(500, 241, 0, kColumnSetStatus | 1);
  // The schema becomes 56, 52, 104; the xml column set is not kept.
  ASSERT_EQ(BuildTableSchema(c, 500, op), 0);
  ASSERT_EQ(c.TableSchema.size(), 3u);
  EXPECT_EQ(c.TableSchema[2].xtype, 104);
  EXPECT_EQ(c.TableSchema[2].bitpos, 0) << "a sparse bit is a byte of its own";

  // Object 34 has no rows, yet the schema filled by the earlier build comes back empty, so each
  // build replaces the last one.
  EXPECT_EQ(BuildTableSchema(c, 34, op), 0);  // no catalogue rows yet: empty, not refused
  EXPECT_TRUE(c.TableSchema.empty());
}

TEST(BuildTableSchema, BuiltInLayoutsOfTheSystemBaseTables) {
  struct Case {
    VersionTag version;
    std::int32_t id;
    std::size_t columns;
    const char* last_name;
  };
  // A count of 0 means no built-in layout exists for that version and id, as for id 41 under
  // SQL2000.
  for (const Case& k : {Case{VersionTag::SQL2000, 3, 21, "language"}, Case{VersionTag::SQL2005, 41, 16, "idtval"},
                        Case{VersionTag::SQL2005, 13, 15, "nullbitint"}, Case{VersionTag::SQL2005, 5, 8, "rcrows"},
                        Case{VersionTag::SQL2008, 3, 14, "dbfragid"}, Case{VersionTag::SQL2008, 5, 18, "dbfragid"},
                        Case{VersionTag::SQL2000, 41, 0, ""}, Case{VersionTag::SQL2005, 3, 0, ""}}) {
    const TableSchema s = BuiltInSchema(k.version, k.id);
    ASSERT_EQ(s.size(), k.columns) << VersionTagText(k.version) << " " << k.id;
    if (s.empty()) continue;
    EXPECT_EQ(s.back().name, k.last_name);
    for (std::size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(s[i].colorder, static_cast<int>(i + 1));
      EXPECT_EQ(s[i].id, k.id);
      // Each built-in column has its user type equal to its type, except xtype 231, which carries
      // 256.
      EXPECT_EQ(s[i].xusertype, s[i].xtype == 231 ? 256 : s[i].xtype);
    }
  }
}

}  // namespace
}  // namespace mdfs
