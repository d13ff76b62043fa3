#include "catalog/table_schema.h"

#include <initializer_list>

#include "catalog/sql_type.h"
#include "catalog/system_objects.h"

namespace mdfs {

namespace {

using T = SqlType;

struct BuiltInColumn {
  const char* name;
  SqlType xtype;
  std::int32_t length;
  std::int32_t xoffset;
};

// syscolumns of SQL Server 7/2000 (object 3).
constexpr BuiltInColumn kSysColumns[] = {
    {"name", T::NVarChar, 256, -1},    {"id", T::Int, 4, 4},
    {"xtype", T::TinyInt, 1, 8},       {"typestat", T::TinyInt, 1, 9},
    {"xusertype", T::SmallInt, 2, 10}, {"length", T::SmallInt, 2, 12},
    {"xprec", T::TinyInt, 1, 14},      {"xscale", T::TinyInt, 1, 15},
    {"colid", T::SmallInt, 2, 16},     {"xoffset", T::SmallInt, 2, 18},
    {"bitpos", T::TinyInt, 1, 20},     {"reserved", T::TinyInt, 1, 21},
    {"colstat", T::SmallInt, 2, 22},   {"cdefault", T::Int, 4, 24},
    {"domain", T::Int, 4, 28},         {"number", T::SmallInt, 2, 32},
    {"colorder", T::SmallInt, 2, 34},  {"autoval", T::VarBinary, 8000, -2},
    {"offset", T::SmallInt, 2, 36},    {"collationid", T::Int, 4, 38},
    {"language", T::Int, 4, 42},
};

// syscolpars of SQL Server 2005/2008 (object 41).
constexpr BuiltInColumn kSysColpars[] = {
    {"id", T::Int, 4, 4},           {"number", T::SmallInt, 2, 8},
    {"colid", T::Int, 4, 10},       {"name", T::NVarChar, 256, -1},
    {"xtype", T::TinyInt, 1, 14},   {"utype", T::Int, 4, 15},
    {"length", T::SmallInt, 2, 19}, {"prec", T::TinyInt, 1, 21},
    {"scale", T::TinyInt, 1, 22},   {"collationid", T::Int, 4, 23},
    {"status", T::Int, 4, 27},      {"maxinrow", T::SmallInt, 2, 31},
    {"xmlns", T::Int, 4, 33},       {"dflt", T::Int, 4, 37},
    {"chk", T::Int, 4, 41},         {"idtval", T::VarBinary, 64, -2},
};

// syshobtcolumns of SQL Server 2005 (object 13).
constexpr BuiltInColumn kSysHobtColumns[] = {
    {"hobtid", T::BigInt, 8, 4},        {"hobtcolumnid", T::Int, 4, 12},     {"status", T::Int, 4, 16},
    {"ordkey", T::SmallInt, 2, 20},     {"xtype", T::TinyInt, 1, 22},        {"length", T::SmallInt, 2, 23},
    {"prec", T::TinyInt, 1, 25},        {"scale", T::TinyInt, 1, 26},        {"collationid", T::Int, 4, 27},
    {"offsetleaf", T::SmallInt, 2, 31}, {"offsetint", T::SmallInt, 2, 33},   {"bitposleaf", T::TinyInt, 1, 35},
    {"bitposint", T::TinyInt, 1, 36},   {"nullbitleaf", T::SmallInt, 2, 37}, {"nullbitint", T::SmallInt, 2, 39},
};

// sysrowsetcolumns of SQL Server 2005 (object 4).
constexpr BuiltInColumn kSysRowsetColumns[] = {
    {"rowsetid", T::BigInt, 8, 4}, {"rowsetcolid", T::Int, 4, 12},   {"hobtcolid", T::Int, 4, 16},
    {"status", T::Int, 4, 20},     {"rcmodified", T::BigInt, 8, 24}, {"maxinrowlen", T::SmallInt, 2, 32},
};

// sysrscols of SQL Server 2008 (object 3).
constexpr BuiltInColumn kSysRsCols[] = {
    {"rsid", T::BigInt, 8, 4},
    {"rscolid", T::Int, 4, 12},
    {"hbcolid", T::Int, 4, 16},
    {"rcmodified", T::BigInt, 8, 20},
    {"ti", T::Int, 4, 28},
    {"cid", T::Int, 4, 32},
    {"ordkey", T::SmallInt, 2, 36},
    {"maxinrowlen", T::SmallInt, 2, 38},
    {"status", T::Int, 4, 40},
    {"offset", T::Int, 4, 44},
    {"nullbit", T::Int, 4, 48},
    {"bitpos", T::SmallInt, 2, 52},
    {"colguid", T::VarBinary, 16, -1},
    {"dbfragid", T::Int, 4, 54},
};

// sysrowsets (object 5): 18 columns for SQL Server 2008, the first 8 for 2005.
constexpr BuiltInColumn kSysRowsets[] = {
    {"rowsetid", T::BigInt, 8, 4},    {"ownertype", T::TinyInt, 1, 12},   {"idmajor", T::Int, 4, 13},
    {"idminor", T::Int, 4, 17},       {"numpart", T::Int, 4, 21},         {"status", T::Int, 4, 25},
    {"fgidfs", T::SmallInt, 2, 29},   {"rcrows", T::BigInt, 8, 31},       {"cmprlevel", T::TinyInt, 1, 39},
    {"fillfact", T::TinyInt, 1, 40},  {"maxnullbit", T::SmallInt, 2, 41}, {"maxleaf", T::Int, 4, 43},
    {"maxint", T::SmallInt, 2, 47},   {"minleaf", T::SmallInt, 2, 49},    {"minint", T::SmallInt, 2, 51},
    {"rsguid", T::VarBinary, 16, -1}, {"lockres", T::VarBinary, 8, -2},   {"dbfragid", T::Int, 4, 53},
};

template <std::size_t N>
TableSchema Make(const BuiltInColumn (&cols)[N], std::int32_t object_id, std::size_t count = N) {
  TableSchema schema;
  schema.reserve(count);
  for (std::size_t i = 0; i < count && i < N; ++i) {
    ColumnRow r;
    r.name = cols[i].name;
    r.id = object_id;
    r.xtype = SqlTypeCode(cols[i].xtype);
    r.xusertype = cols[i].xtype == SqlType::NVarChar ? kSysnameUserType : r.xtype;
    r.length = cols[i].length;
    r.xoffset = cols[i].xoffset;
    r.colid = static_cast<std::int32_t>(i + 1);
    r.colorder = static_cast<std::int32_t>(i + 1);
    schema.push_back(std::move(r));
  }
  return schema;
}

}  // namespace

TableSchema BuiltInSchema(VersionTag version, std::int32_t id) {
  switch (version) {
    case VersionTag::SQL2000:
      if (id == system_object::kSysColumns) return Make(kSysColumns, id);
      break;
    case VersionTag::SQL2005:
      if (id == system_object::kSysColPars) return Make(kSysColpars, id);
      if (id == system_object::kSysHobtColumns) return Make(kSysHobtColumns, id);
      if (id == system_object::kSysRowsetColumns) return Make(kSysRowsetColumns, id);
      if (id == system_object::kSysRowsets) return Make(kSysRowsets, id, 8);
      break;
    case VersionTag::SQL2008:
      if (id == system_object::kSysColPars) return Make(kSysColpars, id);
      if (id == system_object::kSysRsCols) return Make(kSysRsCols, id);
      if (id == system_object::kSysRowsets) return Make(kSysRowsets, id);
      break;
  }
  return {};
}

bool ColumnIsStored(VersionTag version, const ColumnRow& r) {
  // Columns a table no longer shows: SQL2000 colstat 4; 2005/2008 syscolpars status
  // 144 and up, the sparse bit aside (a sparse column is stored, in the sparse vector).
  return version == VersionTag::SQL2000 ? r.colstat != 4 : (r.colstat & ~kSparseColumnStatus) < 144;
}

int BuildTableSchema(Catalog& c, std::int32_t object_id, Operator& op) {
  TableSchema& schema = c.TableSchema;
  schema = BuiltInSchema(c.version, object_id);
  if (schema.empty()) {
    for (const ColumnRow& r : c.ColumnCatalog.rows()) {
      if (r.id != object_id) continue;
      if (!ColumnIsStored(c.version, r)) continue;
      schema.push_back(r);
      // A sparse bit is a byte of its own in the sparse vector, not a bit shared with others.
      if (c.version != VersionTag::SQL2000 && (r.colstat & kSparseColumnStatus)) schema.back().bitpos = 0;
    }
  }
  // sql_variant and xml values are decoded (the text of the base type; the XML
  // text of the binary form); CLR types other than hierarchyid (geometry, geography,
  // user types) show a placeholder naming the type, so tables holding any of them are
  // read like any other.
  int bits = 0;
  for (const ColumnRow& r : schema) {
    if (IsSqlType(r.xtype, SqlType::Bit) && ++bits == 9) {
      op.tell("此表含8个以上bit类型,暂未处理");
      return 1;
    }
  }
  return 0;
}

}  // namespace mdfs
