/*
 * Checks how StoreSystemRow files decoded system-table rows into the Catalog's tables by table
 * number and version, either by column position or by schema column name, and what missing or
 * damaged values become. It also checks CatalogTable's fixed capacity and reset, and the rowset
 * and allocation-unit lookups that read those tables. The helpers build one SystemValue of each
 * kind, and SysColumnsRow builds a full 21-value row.
 */
#include "catalog/catalog_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdfs {
namespace {

using Values = std::vector<SystemValue>;

SystemValue Int(std::int64_t n) {
  SystemValue v;
  v.kind = SystemValue::Kind::Integer;
  v.integer = n;
  return v;
}
SystemValue Text(std::string_view text) {
  SystemValue v;
  v.kind = SystemValue::Kind::Text;
  v.text = text;
  return v;
}
SystemValue Bytes(ByteSpan bytes) {
  SystemValue v;
  v.kind = SystemValue::Kind::Bytes;
  v.bytes = bytes;
  return v;
}
SystemValue Damaged() {
  SystemValue v;
  v.kind = SystemValue::Kind::Damaged;
  v.text = "<列损坏>";
  return v;
}
const SystemValue kNull;

TEST(CatalogText, CutsAfter255CharactersAtACharacterBoundary) {
  // ASCII text is cut at 255 bytes, while 300 three-byte characters keep 255 whole characters (765
  // bytes), so the limit counts characters, not bytes.
  EXPECT_EQ(CatalogText(std::string(300, 'a')).size(), 255u);
  std::string cjk;
  for (int i = 0; i < 300; ++i) cjk += "表";  // 3 bytes each
  EXPECT_EQ(CatalogText(cjk).size(), 255u * 3);
}

const std::uint8_t kAutoval[] = {7, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0};

Values SysColumnsRow(std::string_view name, int id) {
  // name id xtype typestat xusertype length xprec xscale colid xoffset bitpos reserved
  // colstat cdefault domain number colorder autoval offset collationid language
  return {Text(name), Int(id), Int(56), Int(0), Int(56), Int(4), Int(10), Int(0), Int(2), Int(8), Int(0),
          Int(0), Int(1), kNull, Int(0), Int(0), Int(2), Bytes(kAutoval), Int(8), Int(0), Int(0)};
}

TEST(StoreSystemRow, Sql2000ColumnsByPosition) {
  Catalog c;
  // Table 3, under the version a new Catalog starts with, is read by position: value 9 is xoffset,
  // value 16 colorder and value 17 autoval.
  StoreSystemRow(c, 3, SysColumnsRow("qty", 99));
  Values negative = SysColumnsRow("old", 99);
  negative[9] = Int(-10);  // xoffset -10: the tenth variable column, a real value
  // A NULL autoval leaves an empty byte vector; the row is still stored.
  negative[17] = kNull;
  StoreSystemRow(c, 3, negative);
  ASSERT_EQ(c.ColumnCatalog.count(), 2u);
  const ColumnRow& r = c.ColumnCatalog[0];
  EXPECT_EQ(r.name, "qty");
  EXPECT_EQ(r.id, 99);
  EXPECT_EQ(r.xoffset, 8);
  EXPECT_EQ(r.colorder, 2);
  EXPECT_EQ(r.autoval, std::vector<std::uint8_t>(std::begin(kAutoval), std::end(kAutoval)));
  EXPECT_EQ(c.ColumnCatalog[1].xoffset, -10);
  EXPECT_TRUE(c.ColumnCatalog[1].autoval.empty());
}

TEST(StoreSystemRow, Sql2000LayoutFieldsTheRowDoesNotGiveReadZero) {
  // A NULL, damaged, non-integer or too wide xoffset names no place: 0, which the
  // row decoder reads as a damaged value, never as the place of another column.
  for (const SystemValue& bad : {kNull, Damaged(), Text("8"), Int(std::int64_t{1} << 40)}) {
    Catalog c;
    Values row = SysColumnsRow("qty", 99);
    row[9] = bad;
    StoreSystemRow(c, 3, row);
    ASSERT_EQ(c.ColumnCatalog.count(), 1u);
    EXPECT_EQ(c.ColumnCatalog[0].xoffset, 0) << static_cast<int>(bad.kind);
  }
}

TEST(StoreSystemRow, NullDamagedAndShortRowsLeaveFieldsWithoutValue) {
  Catalog c;
  c.version = VersionTag::SQL2005;
  const std::uint8_t pointer[] = {0x10, 0x02, 0, 0, 1, 0};
  // sysallocunits with a NULL type, a damaged value 3, and cut after the first IAM page.
  StoreSystemRow(c, 7, Values{Int(281474980642816), kNull, Int(281474980642816), Damaged(), Int(-10),
                              kNull, Bytes(pointer), Bytes(pointer)});
  // The row stops at value 7, so value8 gets nothing, the same as the NULL and damaged values. The
  // pointer bytes 0x10 0x02 give page 0x210, and PageOfPagePointer of an empty field gives 0.
  ASSERT_EQ(c.AllocUnitTable.count(), 1u);
  const AllocUnitRow& r = c.AllocUnitTable[0];
  EXPECT_EQ(r.ownerid, 281474980642816);
  EXPECT_EQ(r.type, std::nullopt);
  EXPECT_EQ(r.value3, std::nullopt);
  EXPECT_EQ(r.value4, -10);
  EXPECT_EQ(r.value5, std::nullopt);
  EXPECT_EQ(PageOfPagePointer(r.value7), 0x210);
  EXPECT_EQ(r.value8, std::nullopt);
  EXPECT_EQ(PageOfPagePointer(r.value5), 0);
}

TEST(StoreSystemRow, ByNameRowsFollowTheSchemaColumnNames) {
  Catalog c;
  // The schema names decide which value fills which field. " name " still matches name, so spaces
  // around a schema name are ignored, and "extra" matches no field and is dropped.
  for (const char* n : {" name ", "id", "xtype", "crdate", "extra", "id"}) {
    ColumnRow col;
    col.name = n;
    c.TableSchema.push_back(col);
  }
  // sysobjects without ftcatid; "id" twice: the later value wins.
  StoreSystemRow(c, 1, Values{Text("Orders"), Int(5), Text("U "), Text("2009-01-01 00:00:00.00"), Text("zz"), Int(77)});
  ASSERT_EQ(c.ObjectList.size(), 1u);
  EXPECT_EQ(c.ObjectList[0].name, "Orders");
  EXPECT_EQ(c.ObjectList[0].id, 77);
  EXPECT_EQ(c.ObjectList[0].xtype, "U ");
  EXPECT_EQ(c.ObjectList[0].ftcatid, std::nullopt);
}

TEST(StoreSystemRow, RowsOfTablesTheVersionDoesNotListAreIgnored) {
  Catalog c;
  c.version = VersionTag::SQL2005;
  // Under SQL2005, table 3 lists nothing, so this row is dropped instead of being stored as
  // syscolumns; the row for table 99 is dropped too.
  StoreSystemRow(c, 3, SysColumnsRow("x", 1));  // sysrscols is SQL2008 only
  StoreSystemRow(c, 99, Values{Int(1)});
  EXPECT_EQ(c.RsColTable.count(), 0u);
  EXPECT_EQ(c.ColumnCatalog.count(), 0u);
  c.version = VersionTag::SQL2000;
  // Table 41 is not listed for SQL2000, so nothing reaches ColparTable.
  StoreSystemRow(c, 41, Values{Int(1)});
  EXPECT_EQ(c.ColparTable.count(), 0u);
}

// Next hands out row slots until the capacity given to the constructor is used up, then returns
// nullptr and counts each refusal; Reset sets both counts back to zero.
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

void AddRowset(Catalog& c, std::int64_t rowset, int major, OptInt32 minor) {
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
  AddRowset(c, 700, 9, std::nullopt);  // a damaged index id is no index of the object
  // Rowset 501 is the first rowset of object 9 with idminor 1. 500 (idminor 2) and 700 (no
  // idminor) are not taken, and object 10's only rowset has idminor 1000, so object 10 gets 0.
  EXPECT_EQ(BaseRowsetOfObject(c, 9), 501);
  EXPECT_EQ(BaseRowsetOfObject(c, 10), 0);
  EXPECT_EQ(RowsetsOfObject(c, 9), 0);
  EXPECT_EQ(c.PartitionList, (std::vector<std::int64_t>{501, 502})) << "not the nonclustered index 500";

  AddAllocUnit(c, 7002, 2, 501);
  AddAllocUnit(c, 7003, 3, 501);
  AddAllocUnit(c, 7001, 1, 501);
  // Of owner 501's units, the one of type 1 is returned, even though it was added last.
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
  // Lookups see only rows added since Reset: owner 10 gives the new unit 3, and owner 20, stored
  // only before the reset, gives 0.
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 10), 3);
  EXPECT_EQ(InRowAllocUnitOfRowset(c, 20), 0);
}

}  // namespace
}  // namespace mdfs
