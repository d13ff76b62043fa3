// The catalogue of a database as read from its system tables.
//
// While a catalogue loads, every row the row extractor takes from a system base
// table is handed to StoreSystemRow, which keeps it in the table of this struct
// chosen by the version tag and the system table's object id:
//
//   tag       object  system table      how taken     kept in
//   SQL2000     3     syscolumns        by position   ColumnCatalog
//   SQL2000     1     sysobjects        by name       ObjectList
//   2005/2008  41     syscolpars        by position   ColparTable
//   SQL2005    13     syshobtcolumns    by position   HobtColumnTable
//   SQL2005     4     sysrowsetcolumns  by position   RowsetColumnTable
//   SQL2008     3     sysrscols         by position   RsColTable
//   2005/2008   5     sysrowsets        by position   RowsetTable
//   2005/2008   7     sysallocunits     by position   AllocUnitTable
//   2005/2008  34     sysschobjs        by name       SchObjTable
//
// Rows arrive as value texts, one per column of TableSchema; "<NULL>" stands for a
// NULL. Integer fields whose text is "<NULL>", empty or not a number hold -10.
// The fixed tables have a capacity (a limit, not an allocation): rows past it are
// counted as refused, never stored, and the loader tells the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/system_objects.h"

namespace mdfs {

enum class VersionTag { SQL2000, SQL2005, SQL2008 };
const char* VersionTagText(VersionTag tag);

// One column of one object in the shape of a SQL Server 2000 syscolumns row.
struct ColumnRow {
  std::string name;
  std::int32_t id = 0;
  std::int32_t xtype = 0;
  std::int32_t typestat = 0;
  std::int32_t xusertype = 0;
  std::int32_t length = 0;
  std::int32_t xprec = 0;
  std::int32_t xscale = 0;
  std::int32_t colid = 0;
  std::int32_t xoffset = 0;  // >= 0 fixed column offset in the record; -i: i-th variable column
  std::int32_t bitpos = 0;
  std::int32_t reserved = 0;
  std::int32_t colstat = 0;
  std::int32_t cdefault = 0;
  std::int32_t domain = 0;
  std::int32_t number = 0;
  std::int32_t colorder = 0;  // 1-based position in the record's null bitmap
  std::string autoval;
  std::int32_t offset = 0;
  std::int32_t collationid = 0;
};
using TableSchema = std::vector<ColumnRow>;

// One object in the shape of a SQL Server 2000 sysobjects row.
struct ObjectRow {
  std::string name;
  std::int32_t id = 0;
  std::string xtype;  // "U " user table, "S " system table ...; compare trimmed
  std::int32_t uid = 0;
  std::int32_t info = 0;
  std::int32_t status = 0;
  std::int32_t base_schema_ver = 0;
  std::int32_t replinfo = 0;
  std::int32_t parent_obj = 0;
  std::string crdate;
  std::int32_t ftcatid = 0;
};

// syscolpars status bits of SQL Server 2008 and later: a sparse column (its values
// live in the record's sparse vector) and the column set that only gathers them as
// XML and stores nothing itself.
inline constexpr std::int32_t kSparseColumnStatus = 0x01000000;
inline constexpr std::int32_t kColumnSetStatus = 0x02000000;

struct ColparRow {  // syscolpars
  std::int32_t id = 0, number = 0, colid = 0;
  std::string name;
  std::int32_t xtype = 0, utype = 0, length = 0, prec = 0, scale = 0, collationid = 0, status = 0,
               maxinrow = 0, xmlns = 0, dflt = 0, chk = 0;
  std::string idtval;
};

struct HobtColumnRow {  // syshobtcolumns (SQL2005)
  std::int64_t hobtid = 0;
  std::int32_t hobtcolumnid = 0, status = 0, ordkey = 0, xtype = 0, length = 0, prec = 0, scale = 0,
               collationid = 0, offsetleaf = 0, offsetint = 0, bitposleaf = 0, bitposint = 0,
               nullbitleaf = 0, nullbitint = 0;
};

// Which column of a rowset's records (hobt column) holds which column of the
// rowset (for a table's base rowset: the table's column id). A clustered index
// whose key is not the first column stores its key columns first, so the two
// numbers differ there.
struct RowsetColumnRow {  // sysrowsetcolumns (SQL2005)
  std::int64_t rowsetid = 0;
  std::int32_t rowsetcolid = 0, hobtcolid = 0, status = 0;
  std::int64_t rcmodified = 0;
  std::int32_t maxinrowlen = 0;
};

struct RsColRow {  // sysrscols (SQL2008)
  std::int64_t rsid = 0;
  std::int32_t rscolid = 0, hbcolid = 0;
  std::int64_t rcmodified = 0;
  std::int32_t ti = 0, cid = 0, ordkey = 0, maxinrowlen = 0, status = 0, offset = 0, nullbit = 0, bitpos = 0;
  std::string colguid;
  std::int32_t dbfragid = 0;
};

struct RowsetRow {  // sysrowsets
  std::int64_t rowsetid = 0;
  std::int32_t ownertype = 0, idmajor = 0, idminor = 0, numpart = 0, status = 0, fgidfs = 0;
  std::int64_t rcrows = 0;
  // SQL2008 only.
  std::int32_t cmprlevel = 0, fillfact = 0, maxnullbit = 0, maxleaf = 0, maxint = 0;
  std::string minleaf, minint;
};

struct AllocUnitRow {  // sysallocunits, by position
  std::int64_t auid = 0;
  std::int32_t type = 0;  // 1 in-row data
  std::int64_t ownerid = 0;
  std::int32_t value3 = 0, value4 = 0;
  std::string value5, value6, value7;
  std::int64_t value8 = 0, value9 = 0, value10 = 0;
  std::int32_t value11 = 0;  // SQL2008
};

struct SchObjRow {  // sysschobjs, by column name
  std::int32_t id = 0;
  std::string name;
  std::int32_t nsid = 0, nsclass = 0, status = 0;
  std::string type;
  std::int32_t pid = 0, pclass = 0, intprop = 0;
  std::string created, modified;
};

// A table of one load with a capacity. Reset() forgets every row, so lookups only
// ever see the rows of the current load.
template <class Row>
class CatalogTable {
 public:
  explicit CatalogTable(std::size_t capacity) : capacity_(capacity) {}
  std::size_t count() const { return rows_.size(); }
  std::size_t capacity() const { return capacity_; }
  std::size_t refused() const { return refused_; }
  std::span<const Row> rows() const { return rows_; }
  std::span<Row> rows() { return rows_; }
  const Row& operator[](std::size_t i) const { return rows_[i]; }
  Row& operator[](std::size_t i) { return rows_[i]; }
  void Reset() {
    rows_.clear();
    refused_ = 0;
  }
  // The next slot, zero-filled; nullptr (and one more refused row) when full.
  Row* Next() {
    if (rows_.size() >= capacity_) {
      ++refused_;
      return nullptr;
    }
    return &rows_.emplace_back();
  }

 private:
  std::vector<Row> rows_;
  std::size_t capacity_;
  std::size_t refused_ = 0;
};

inline constexpr std::size_t kCatalogTableCapacity = 200001;
inline constexpr std::size_t kSchObjTableCapacity = 100001;

struct Catalog {
  VersionTag version = VersionTag::SQL2000;
  // The boot page's version number (0 when none was read). SQL Server 2008 and
  // 2008 R2 (up to 662) mark every live data page of a system table with type flag
  // bits 4; later releases leave most of them 0, so the flag only sorts pages up to 662.
  int version_number = 0;
  // Set by the actions that load a catalogue, cleared by the loader once every
  // system base table has been read: rows of those tables then go to StoreSystemRow.
  bool loading = false;

  CatalogTable<ColumnRow> ColumnCatalog{kCatalogTableCapacity};
  std::vector<ObjectRow> ObjectList;
  CatalogTable<ColparRow> ColparTable{kCatalogTableCapacity};
  CatalogTable<HobtColumnRow> HobtColumnTable{kCatalogTableCapacity};
  CatalogTable<RowsetColumnRow> RowsetColumnTable{kCatalogTableCapacity};
  CatalogTable<RsColRow> RsColTable{kCatalogTableCapacity};
  CatalogTable<RowsetRow> RowsetTable{kCatalogTableCapacity};
  CatalogTable<AllocUnitRow> AllocUnitTable{kCatalogTableCapacity};
  CatalogTable<SchObjRow> SchObjTable{kSchObjTableCapacity};

  // The columns of the object whose rows are being read.
  mdfs::TableSchema TableSchema;
  // Rowset ids of the browsed table (SQL2005/2008), filled by RowsetsOfObject.
  std::vector<std::int64_t> PartitionList;
};

// Calls f with the fixed table that keeps the rows of system table object_id for the
// catalogue's version (the table at the top of this file); returns false without a
// call for sysobjects of SQL2000 (kept in ObjectList) and for any other object.
template <class F>
bool WithSystemRowTable(Catalog& c, std::int32_t object_id, F&& f) {
  using namespace system_object;
  if (c.version == VersionTag::SQL2000) {
    if (object_id != kSysColumns) return false;
    f(c.ColumnCatalog);
    return true;
  }
  switch (object_id) {
    case kSysColPars: f(c.ColparTable); return true;
    case kSysHobtColumns:
      if (c.version != VersionTag::SQL2005) return false;
      f(c.HobtColumnTable);
      return true;
    case kSysRowsetColumns:
      if (c.version != VersionTag::SQL2005) return false;
      f(c.RowsetColumnTable);
      return true;
    case kSysRsCols:
      if (c.version != VersionTag::SQL2008) return false;
      f(c.RsColTable);
      return true;
    case kSysRowsets: f(c.RowsetTable); return true;
    case kSysAllocUnits: f(c.AllocUnitTable); return true;
    case kSysSchObjs: f(c.SchObjTable); return true;
    default: return false;
  }
}

// "<NULL>", an empty text, a text that is not a decimal integer or does not fit: -10.
std::int32_t ValueToInt32(std::string_view text);
std::int64_t ValueToInt64(std::string_view text);

// Text fields keep at most 255 characters (cut at a character boundary).
std::string CatalogText(std::string_view text);

// True when rows of this object id are kept by StoreSystemRow for the catalogue's version.
bool IsSystemBaseTable(VersionTag version, std::int32_t object_id);

// Keeps one row of a system table (see the table above); rows of other objects are
// ignored. Values missing from the end of a row count as "<NULL>".
void StoreSystemRow(Catalog& catalog, std::int32_t object_id, std::span<const std::string> values);

// Appends the rowset id of every stored sysrowsets row of the object's heap or
// clustered index (index id 0 or 1, one per partition) to PartitionList.
int RowsetsOfObject(Catalog& catalog, std::int32_t object_id);
// True when the heap or clustered index of the object (SQL2008 catalogue) is stored
// with row or page compression (sysrowsets cmprlevel not 0): its records are not in
// the plain record format and would decode as garbage.
bool ObjectIsCompressed(const Catalog& catalog, std::int32_t object_id);
// The rowset of the object with the smallest index id below 1000 (first of equals); 0 if none.
std::int64_t BaseRowsetOfObject(const Catalog& catalog, std::int32_t object_id);
// The in-row data allocation unit (type 1) of the rowset; 0 if none.
std::int64_t InRowAllocUnitOfRowset(const Catalog& catalog, std::int64_t rowset_id);

}  // namespace mdfs
