#include "catalog/table_schema.h"

#include <initializer_list>

namespace mdfs {

namespace {

struct BuiltInColumn {
  const char* name;
  std::int32_t xtype;
  std::int32_t length;
  std::int32_t xoffset;
};

// syscolumns of SQL Server 7/2000 (object 3).
constexpr BuiltInColumn kSysColumns[] = {
    {"name", 231, 256, -1},       {"id", 56, 4, 4},           {"xtype", 48, 1, 8},
    {"typestat", 48, 1, 9},       {"xusertype", 52, 2, 10},   {"length", 52, 2, 12},
    {"xprec", 48, 1, 14},         {"xscale", 48, 1, 15},      {"colid", 52, 2, 16},
    {"xoffset", 52, 2, 18},       {"bitpos", 48, 1, 20},      {"reserved", 48, 1, 21},
    {"colstat", 52, 2, 22},       {"cdefault", 56, 4, 24},    {"domain", 56, 4, 28},
    {"number", 52, 2, 32},        {"colorder", 52, 2, 34},    {"autoval", 165, 8000, -2},
    {"offset", 52, 2, 36},        {"collationid", 56, 4, 38}, {"language", 56, 4, 42},
};

// syscolpars of SQL Server 2005/2008 (object 41).
constexpr BuiltInColumn kSysColpars[] = {
    {"id", 56, 4, 4},           {"number", 52, 2, 8},   {"colid", 56, 4, 10},  {"name", 231, 256, -1},
    {"xtype", 48, 1, 14},       {"utype", 56, 4, 15},   {"length", 52, 2, 19}, {"prec", 48, 1, 21},
    {"scale", 48, 1, 22},       {"collationid", 56, 4, 23}, {"status", 56, 4, 27}, {"maxinrow", 52, 2, 31},
    {"xmlns", 56, 4, 33},       {"dflt", 56, 4, 37},    {"chk", 56, 4, 41},    {"idtval", 165, 64, -2},
};

// syshobtcolumns of SQL Server 2005 (object 13).
constexpr BuiltInColumn kSysHobtColumns[] = {
    {"hobtid", 127, 8, 4},      {"hobtcolumnid", 56, 4, 12}, {"status", 56, 4, 16},    {"ordkey", 52, 2, 20},
    {"xtype", 48, 1, 22},       {"length", 52, 2, 23},       {"prec", 48, 1, 25},      {"scale", 48, 1, 26},
    {"collationid", 56, 4, 27}, {"offsetleaf", 52, 2, 31},   {"offsetint", 52, 2, 33}, {"bitposleaf", 48, 1, 35},
    {"bitposint", 48, 1, 36},   {"nullbitleaf", 52, 2, 37},  {"nullbitint", 52, 2, 39},
};

// sysrowsetcolumns of SQL Server 2005 (object 4).
constexpr BuiltInColumn kSysRowsetColumns[] = {
    {"rowsetid", 127, 8, 4},   {"rowsetcolid", 56, 4, 12}, {"hobtcolid", 56, 4, 16},
    {"status", 56, 4, 20},     {"rcmodified", 127, 8, 24}, {"maxinrowlen", 52, 2, 32},
};

// sysrscols of SQL Server 2008 (object 3).
constexpr BuiltInColumn kSysRsCols[] = {
    {"rsid", 127, 8, 4},   {"rscolid", 56, 4, 12},    {"hbcolid", 56, 4, 16}, {"rcmodified", 127, 8, 20},
    {"ti", 56, 4, 28},     {"cid", 56, 4, 32},        {"ordkey", 52, 2, 36},  {"maxinrowlen", 52, 2, 38},
    {"status", 56, 4, 40}, {"offset", 56, 4, 44},     {"nullbit", 56, 4, 48}, {"bitpos", 52, 2, 52},
    {"colguid", 165, 16, -1}, {"dbfragid", 56, 4, 54},
};

// sysrowsets (object 5): 18 columns for SQL Server 2008, the first 8 for 2005.
constexpr BuiltInColumn kSysRowsets[] = {
    {"rowsetid", 127, 8, 4},  {"ownertype", 48, 1, 12}, {"idmajor", 56, 4, 13},   {"idminor", 56, 4, 17},
    {"numpart", 56, 4, 21},   {"status", 56, 4, 25},    {"fgidfs", 52, 2, 29},    {"rcrows", 127, 8, 31},
    {"cmprlevel", 48, 1, 39}, {"fillfact", 48, 1, 40},  {"maxnullbit", 52, 2, 41}, {"maxleaf", 56, 4, 43},
    {"maxint", 52, 2, 47},    {"minleaf", 52, 2, 49},   {"minint", 52, 2, 51},    {"rsguid", 165, 16, -1},
    {"lockres", 165, 8, -2},  {"dbfragid", 56, 4, 53},
};

template <std::size_t N>
TableSchema Make(const BuiltInColumn (&cols)[N], std::int32_t object_id, std::size_t count = N) {
  TableSchema schema;
  schema.reserve(count);
  for (std::size_t i = 0; i < count && i < N; ++i) {
    ColumnRow r;
    r.name = cols[i].name;
    r.id = object_id;
    r.xtype = cols[i].xtype;
    r.xusertype = cols[i].xtype == 231 ? 256 : cols[i].xtype;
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
      if (id == 3) return Make(kSysColumns, id);
      break;
    case VersionTag::SQL2005:
      if (id == 41) return Make(kSysColpars, id);
      if (id == 13) return Make(kSysHobtColumns, id);
      if (id == 4) return Make(kSysRowsetColumns, id);
      if (id == 5) return Make(kSysRowsets, id, 8);
      break;
    case VersionTag::SQL2008:
      if (id == 41) return Make(kSysColpars, id);
      if (id == 3) return Make(kSysRsCols, id);
      if (id == 5) return Make(kSysRowsets, id);
      break;
  }
  return {};
}

int BuildTableSchema(Catalog& c, std::int32_t object_id, Operator& op) {
  TableSchema& schema = c.TableSchema;
  schema = BuiltInSchema(c.version, object_id);
  if (schema.empty()) {
    for (const ColumnRow& r : c.ColumnCatalog.rows()) {
      if (r.id != object_id) continue;
      // Columns a table no longer shows: SQL2000 colstat 4; 2005/2008 syscolpars status
      // 144 and up, the sparse bit aside (a sparse column is stored, in the sparse vector).
      if (c.version == VersionTag::SQL2000 ? r.colstat == 4 : (r.colstat & ~kSparseColumnStatus) >= 144) continue;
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
    if (r.xtype == 104 && ++bits == 9) {
      op.tell("此表含8个以上bit类型,暂未处理");
      return 1;
    }
  }
  return 0;
}

}  // namespace mdfs
