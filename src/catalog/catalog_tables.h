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
// Rows arrive as typed values (SystemValue), one per column of TableSchema, read by
// the row decoder. An integer field holds no value (std::nullopt) where the row holds
// NULL, a damaged value, a value of another kind or one that does not fit; a binary
// field likewise. Names and type letters keep the text the row shows for the value.
// syscolumns rows of SQL2000 are column layouts (ColumnRow): a layout field the row
// does not give reads 0, as for a 2005/2008 column without a layout row, so its
// values read as damaged rather than from a place the catalogue never named.
// The fixed tables have a capacity (a limit, not an allocation): rows past it are
// counted as refused, never stored, and the loader tells the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/system_objects.h"
#include "core/bytes.h"

namespace mdfs {

using OptInt32 = std::optional<std::int32_t>;
using OptInt64 = std::optional<std::int64_t>;
using OptBytes = std::optional<std::vector<std::uint8_t>>;

// One value of a system-table row as the row decoder read it. text is the value as
// the row grid shows it (every kind has one); bytes and text point into the page and
// the decoder's working area and live only while the row is stored.
struct SystemValue {
  enum class Kind : std::uint8_t { Null, Damaged, Integer, Bytes, Text };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;  // Integer (integer types and bit)
  ByteSpan bytes;            // Bytes (binary types)
  std::string_view text = "<NULL>";
};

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
  // Identity columns: the last value given, the increment and the seed, each as wide
  // as the column, little-endian (syscolumns autoval, syscolpars idtval); empty if none.
  std::vector<std::uint8_t> autoval;
  std::int32_t offset = 0;
  std::int32_t collationid = 0;
};
using TableSchema = std::vector<ColumnRow>;

// One object in the shape of a SQL Server 2000 sysobjects row.
struct ObjectRow {
  std::string name;
  OptInt32 id;
  std::string xtype;  // "U " user table, "S " system table ...; compare trimmed
  OptInt32 uid, info, status, base_schema_ver, replinfo, parent_obj;
  std::string crdate;
  OptInt32 ftcatid;
};

// syscolpars status bits of SQL Server 2008 and later: a sparse column (its values
// live in the record's sparse vector) and the column set that only gathers them as
// XML and stores nothing itself.
inline constexpr std::int32_t kSparseColumnStatus = 0x01000000;
inline constexpr std::int32_t kColumnSetStatus = 0x02000000;
// A sparse column: kept in the record's sparse vector, not in its null bitmap or
// fixed part.
inline bool IsSparseColumn(const ColumnRow& c) { return (c.colstat & kSparseColumnStatus) != 0; }

struct ColparRow {  // syscolpars
  OptInt32 id, number, colid;
  std::string name;
  OptInt32 xtype, utype, length, prec, scale, collationid, status, maxinrow, xmlns, dflt, chk;
  OptBytes idtval;
};

struct HobtColumnRow {  // syshobtcolumns (SQL2005)
  OptInt64 hobtid;
  OptInt32 hobtcolumnid, status, ordkey, xtype, length, prec, scale, collationid, offsetleaf, offsetint, bitposleaf,
      bitposint, nullbitleaf, nullbitint;
};

// Which column of a rowset's records (hobt column) holds which column of the
// rowset (for a table's base rowset: the table's column id). A clustered index
// whose key is not the first column stores its key columns first, so the two
// numbers differ there.
struct RowsetColumnRow {  // sysrowsetcolumns (SQL2005)
  OptInt64 rowsetid;
  OptInt32 rowsetcolid, hobtcolid, status;
  OptInt64 rcmodified;
  OptInt32 maxinrowlen;
};

struct RsColRow {  // sysrscols (SQL2008)
  OptInt64 rsid;
  OptInt32 rscolid, hbcolid;
  OptInt64 rcmodified;
  OptInt32 ti, cid, ordkey, maxinrowlen, status, offset, nullbit, bitpos;
  OptBytes colguid;
  OptInt32 dbfragid;
};

struct RowsetRow {  // sysrowsets
  OptInt64 rowsetid;
  OptInt32 ownertype, idmajor, idminor, numpart, status, fgidfs;
  OptInt64 rcrows;
  // SQL2008 only.
  OptInt32 cmprlevel, fillfact, maxnullbit, maxleaf, maxint, minleaf, minint;
};

struct AllocUnitRow {  // sysallocunits, by position
  OptInt64 auid;
  OptInt32 type;  // 1 in-row data
  OptInt64 ownerid;
  OptInt32 value3, value4;
  // The first page, the root page and the first IAM page: page pointers (page
  // number, then file number, little-endian).
  OptBytes value5, value6, value7;
  OptInt64 value8, value9, value10;
  OptInt32 value11;  // SQL2008
};

struct SchObjRow {  // sysschobjs, by column name
  OptInt32 id;
  std::string name;
  OptInt32 nsid, nsclass, status;
  std::string type;
  OptInt32 pid, pclass, intprop;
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
  // The next slot, value-initialised; nullptr (and one more refused row) when full.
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

// Text fields keep at most 255 characters (cut at a character boundary).
std::string CatalogText(std::string_view text);

// True when rows of this object id are kept by StoreSystemRow for the catalogue's version.
bool IsSystemBaseTable(VersionTag version, std::int32_t object_id);

// Keeps one row of a system table (see the table above); rows of other objects are
// ignored. Values missing from the end of a row count as NULL.
void StoreSystemRow(Catalog& catalog, std::int32_t object_id, std::span<const SystemValue> values);

// The page number a page pointer (sysallocunits first, root and first IAM page)
// names; 0 when there is none or it is not 6 bytes.
std::int64_t PageOfPagePointer(const OptBytes& pointer);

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
