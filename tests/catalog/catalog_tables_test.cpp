#include "catalog/catalog_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdfs {
namespace {

using Values = std::vector<std::string>;

TEST(ValueToInt, NullEmptyJunkAndOverflowGiveMinusTen) {
  struct Case { const char* text; std::int32_t i32; std::int64_t i64; };
  for (const Case& c : {Case{"42", 42, 42}, Case{"-7", -7, -7}, Case{"<NULL>", -10, -10}, Case{"", -10, -10},
                        Case{"12x", -10, -10}, Case{" 5", -10, -10}, Case{"+5", 5, 5}, Case{"+-5", -10, -10}, Case{"2147483648", -10, 2147483648LL},
                        Case{"-9223372036854775808", -10, INT64_MIN}, Case{"9223372036854775808", -10, -10}}) {
    EXPECT_EQ(ValueToInt32(c.text), c.i32) << c.text;
    EXPECT_EQ(ValueToInt64(c.text), c.i64) << c.text;
  }
}

TEST(CatalogText, CutsAfter255CharactersAtACharacterBoundary) {
  EXPECT_EQ(CatalogText(std::string(300, 'a')).size(), 255u);
  std::string cjk;
  for (int i = 0; i < 300; ++i) cjk += "表";  // 3 bytes each
  EXPECT_EQ(CatalogText(cjk).size(), 255u * 3);
}

std::vector<std::string> SysColumnsRow(const std::string& name, int id) {
  // name id xtype typestat xusertype length xprec xscale colid xoffset bitpos reserved
  // colstat cdefault domain number colorder autoval offset collationid language
  return {name, std::to_string(id), "56", "0", "56", "4", "10", "0", "2", "8", "0", "0",
          "0", "<NULL>", "0", "0", "2", "<NULL>", "8", "0", "0"};
}

TEST(StoreSystemRow, Sql2000ColumnsByPositionNullAsMinusTen) {
  Catalog c;
  StoreSystemRow(c, 3, SysColumnsRow("qty", 99));
  ASSERT_EQ(c.ColumnCatalog.count(), 1u);
  const ColumnRow& r = c.ColumnCatalog[0];
  EXPECT_EQ(r.name, "qty");
  EXPECT_EQ(r.id, 99);
  EXPECT_EQ(r.xoffset, 8);
  EXPECT_EQ(r.cdefault, -10);
  EXPECT_EQ(r.autoval, "<NULL>");
  EXPECT_EQ(r.colorder, 2);
}

TEST(StoreSystemRow, ShortRowMissingValues) {
  Catalog c;
  c.version = VersionTag::SQL2005;
  StoreSystemRow(c, 7, Values{"281474980642816", "1", "281474980642816"});  // sysallocunits cut after value 2
  ASSERT_EQ(c.AllocUnitTable.count(), 1u);
  const AllocUnitRow& r = c.AllocUnitTable[0];
  EXPECT_EQ(r.ownerid, 281474980642816);
  EXPECT_EQ(r.value3, -10);
  EXPECT_EQ(r.value5, "");
  EXPECT_EQ(r.value10, -10);
}

TEST(StoreSystemRow, ByNameRowsFollowTheSchemaColumnNames) {
  Catalog c;
  for (const char* n : {" name ", "id", "xtype", "crdate", "extra", "id"}) {
    ColumnRow col;
    col.name = n;
    c.TableSchema.push_back(col);
  }
  // sysobjects without ftcatid; "id" twice: the later value wins.
  StoreSystemRow(c, 1, Values{"Orders", "5", "U ", "2009-01-01 00:00:00.00", "zz", "77"});
  ASSERT_EQ(c.ObjectList.size(), 1u);
  EXPECT_EQ(c.ObjectList[0].name, "Orders");
  EXPECT_EQ(c.ObjectList[0].id, 77);
  EXPECT_EQ(c.ObjectList[0].xtype, "U ");
  EXPECT_EQ(c.ObjectList[0].ftcatid, 0);
}

TEST(StoreSystemRow, RowsOfTablesTheVersionDoesNotListAreIgnored) {
  Catalog c;
  c.version = VersionTag::SQL2005;
  StoreSystemRow(c, 3, SysColumnsRow("x", 1));  // sysrscols is SQL2008 only
  StoreSystemRow(c, 99, Values{"1"});
  EXPECT_EQ(c.RsColTable.count(), 0u);
  EXPECT_EQ(c.ColumnCatalog.count(), 0u);
  c.version = VersionTag::SQL2000;
  StoreSystemRow(c, 41, Values{"1"});
  EXPECT_EQ(c.ColparTable.count(), 0u);
}

TEST(CatalogTable, RefusesRowsPastItsCapacity) {
  CatalogTable<int> t(2);
  ASSERT_NE(t.Next(), nullptr);
  ASSERT_NE(t.Next(), nullptr);
  EXPECT_EQ(t.Next(), nullptr);
  EXPECT_EQ(t.count(), 2u);
  EXPECT_EQ(t.refused(), 1u);
  t.Reset();
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(t.refused(), 0u);
}

void AddRowset(Catalog& c, std::int64_t rowset, int major, int minor) {
  RowsetRow* r = c.RowsetTable.Next();
  r->rowsetid = rowset;
  r->idmajor = major;
  r->idminor = minor;
}
void AddAllocUnit(Catalog& c, std::int64_t au, int type, std::int64_t owner) {
  AllocUnitRow* r = c.AllocUnitTable.Next();
  r->auid = au;
  r->type = type;
  r->ownerid = owner;
}

TEST(RowsetLookups, BaseRowsetPartitionsAndInRowAllocationUnit) {
  Catalog c;
  c.version = VersionTag::SQL2008;
  AddRowset(c, 500, 9, 2);
  AddRowset(c, 501, 9, 1);
  AddRowset(c, 502, 9, 1);
  AddRowset(c, 600, 10, 1000);
  EXPECT_EQ(BaseRowsetOfObject(c, 9), 501);
  EXPECT_EQ(BaseRowsetOfObject(c, 10), 0);
  EXPECT_EQ(RowsetsOfObject(c, 9), 0);
  EXPECT_EQ(c.PartitionList, (std::vector<std::int64_t>{501, 502})) << "not the nonclustered index 500";

  AddAllocUnit(c, 7002, 2, 501);
  AddAllocUnit(c, 7003, 3, 501);
  AddAllocUnit(c, 7001, 1, 501);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 501), 7001);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 999), 0);

  c.version = VersionTag::SQL2000;  // the lookups answer only for 2005/2008
  EXPECT_EQ(BaseRowsetOfObject(c, 9), 0);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 501), 0);
}

TEST(RowsetLookups, ASmallerSecondLoadDoesNotSeeRowsOfTheFirst) {
  Catalog c;
  c.version = VersionTag::SQL2005;
  AddAllocUnit(c, 1, 1, 10);
  AddAllocUnit(c, 2, 1, 20);
  c.AllocUnitTable.Reset();  // the next load
  AddAllocUnit(c, 3, 1, 10);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 10), 3);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 20), 0);
}

}  // namespace
}  // namespace mdfs
