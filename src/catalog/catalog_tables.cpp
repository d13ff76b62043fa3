#include "catalog/catalog_tables.h"

#include <charconv>
#include <variant>

#include "catalog/system_objects.h"
#include "core/convert.h"

namespace mdfs {

const char* VersionTagText(VersionTag tag) {
  switch (tag) {
    case VersionTag::SQL2000: return "SQL2000";
    case VersionTag::SQL2005: return "SQL2005";
    case VersionTag::SQL2008: return "SQL2008";
  }
  return "SQL2000";
}

namespace {

template <class Int>
Int ParseOrMinusTen(std::string_view text) {
  if (text.empty() || text == "<NULL>") return -10;
  Int v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') {
    ++b;
    if (b != e && *b == '-') return -10;  // "+-5" is no number
  }
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) return -10;
  return v;
}

// Values of one row taken in order; a row shorter than its layout reads "<NULL>".
class ValueCursor {
 public:
  explicit ValueCursor(std::span<const std::string> values) : values_(values) {}
  std::string_view Next() { return i_ < values_.size() ? std::string_view(values_[i_++]) : (++i_, "<NULL>"); }
  void I32(std::int32_t& f) { f = ValueToInt32(Next()); }
  void I64(std::int64_t& f) { f = ValueToInt64(Next()); }
  void Text(std::string& f) {
    std::string_view v = Next();
    f = i_ <= values_.size() ? CatalogText(v) : std::string();
  }

 private:
  std::span<const std::string> values_;
  std::size_t i_ = 0;
};

void StoreRow(ColumnRow& r, std::span<const std::string> values, const Catalog&) {
  ValueCursor v(values);
  v.Text(r.name);
  v.I32(r.id);
  v.I32(r.xtype);
  v.I32(r.typestat);
  v.I32(r.xusertype);
  v.I32(r.length);
  v.I32(r.xprec);
  v.I32(r.xscale);
  v.I32(r.colid);
  v.I32(r.xoffset);
  v.I32(r.bitpos);
  v.I32(r.reserved);
  v.I32(r.colstat);
  v.I32(r.cdefault);
  v.I32(r.domain);
  v.I32(r.number);
  v.I32(r.colorder);
  v.Text(r.autoval);
  v.I32(r.offset);
  v.I32(r.collationid);
}

void StoreRow(ColparRow& r, std::span<const std::string> values, const Catalog&) {
  ValueCursor v(values);
  v.I32(r.id);
  v.I32(r.number);
  v.I32(r.colid);
  v.Text(r.name);
  for (std::int32_t* f : {&r.xtype, &r.utype, &r.length, &r.prec, &r.scale, &r.collationid, &r.status,
                          &r.maxinrow, &r.xmlns, &r.dflt, &r.chk})
    v.I32(*f);
  v.Text(r.idtval);
}

void StoreRow(HobtColumnRow& r, std::span<const std::string> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.hobtid);
  for (std::int32_t* f : {&r.hobtcolumnid, &r.status, &r.ordkey, &r.xtype, &r.length, &r.prec, &r.scale,
                          &r.collationid, &r.offsetleaf, &r.offsetint, &r.bitposleaf, &r.bitposint,
                          &r.nullbitleaf, &r.nullbitint})
    v.I32(*f);
}

void StoreRow(RowsetColumnRow& r, std::span<const std::string> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.rowsetid);
  v.I32(r.rowsetcolid);
  v.I32(r.hobtcolid);
  v.I32(r.status);
  v.I64(r.rcmodified);
  v.I32(r.maxinrowlen);
}

void StoreRow(RsColRow& r, std::span<const std::string> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.rsid);
  v.I32(r.rscolid);
  v.I32(r.hbcolid);
  v.I64(r.rcmodified);
  for (std::int32_t* f : {&r.ti, &r.cid, &r.ordkey, &r.maxinrowlen, &r.status, &r.offset, &r.nullbit, &r.bitpos})
    v.I32(*f);
  v.Text(r.colguid);
  v.I32(r.dbfragid);
}

void StoreRow(RowsetRow& r, std::span<const std::string> values, const Catalog& c) {
  ValueCursor v(values);
  v.I64(r.rowsetid);
  for (std::int32_t* f : {&r.ownertype, &r.idmajor, &r.idminor, &r.numpart, &r.status, &r.fgidfs}) v.I32(*f);
  v.I64(r.rcrows);
  if (c.version != VersionTag::SQL2008) return;
  for (std::int32_t* f : {&r.cmprlevel, &r.fillfact, &r.maxnullbit, &r.maxleaf, &r.maxint}) v.I32(*f);
  v.Text(r.minleaf);
  v.Text(r.minint);
}

void StoreRow(AllocUnitRow& r, std::span<const std::string> values, const Catalog& c) {
  ValueCursor v(values);
  v.I64(r.auid);
  v.I32(r.type);
  v.I64(r.ownerid);
  v.I32(r.value3);
  v.I32(r.value4);
  v.Text(r.value5);
  v.Text(r.value6);
  v.Text(r.value7);
  v.I64(r.value8);
  v.I64(r.value9);
  v.I64(r.value10);
  if (c.version == VersionTag::SQL2008) v.I32(r.value11);
}

// A field of a row kept by column name: an int32 or a text member.
template <class Row>
struct NamedField {
  std::string_view name;
  std::variant<std::int32_t Row::*, std::string Row::*> field;
};

constexpr NamedField<ObjectRow> kObjectRowFields[] = {
    {"name", &ObjectRow::name},         {"id", &ObjectRow::id},
    {"xtype", &ObjectRow::xtype},       {"uid", &ObjectRow::uid},
    {"info", &ObjectRow::info},         {"status", &ObjectRow::status},
    {"replinfo", &ObjectRow::replinfo}, {"parent_obj", &ObjectRow::parent_obj},
    {"crdate", &ObjectRow::crdate},     {"ftcatid", &ObjectRow::ftcatid},
    {"base_schema_ver", &ObjectRow::base_schema_ver}};

constexpr NamedField<SchObjRow> kSchObjRowFields[] = {
    {"id", &SchObjRow::id},           {"name", &SchObjRow::name},
    {"nsid", &SchObjRow::nsid},       {"nsclass", &SchObjRow::nsclass},
    {"status", &SchObjRow::status},   {"type", &SchObjRow::type},
    {"pid", &SchObjRow::pid},         {"pclass", &SchObjRow::pclass},
    {"intprop", &SchObjRow::intprop}, {"created", &SchObjRow::created},
    {"modified", &SchObjRow::modified}};

// Value i goes to the field named like schema column i (trimmed, case-sensitive);
// columns of other names are skipped, and of a name met twice the later value wins.
template <class Row, std::size_t N>
void StoreByColumnName(Row& r, const NamedField<Row> (&fields)[N], const TableSchema& schema,
                       std::span<const std::string> values) {
  for (std::size_t i = 0; i < values.size() && i < schema.size(); ++i) {
    const std::string name = Trim(schema[i].name);
    for (const NamedField<Row>& f : fields) {
      if (f.name != name) continue;
      if (const auto* number = std::get_if<0>(&f.field)) r.**number = ValueToInt32(values[i]);
      else r.*std::get<1>(f.field) = CatalogText(values[i]);
      break;
    }
  }
}

void StoreRow(SchObjRow& r, std::span<const std::string> values, const Catalog& c) {
  StoreByColumnName(r, kSchObjRowFields, c.TableSchema, values);
}

bool Is2005Or2008(VersionTag v) { return v == VersionTag::SQL2005 || v == VersionTag::SQL2008; }

}  // namespace

std::int32_t ValueToInt32(std::string_view text) { return ParseOrMinusTen<std::int32_t>(text); }
std::int64_t ValueToInt64(std::string_view text) { return ParseOrMinusTen<std::int64_t>(text); }

std::string CatalogText(std::string_view text) {
  // Values are UTF-8: count characters by their lead bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == 255) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

bool IsSystemBaseTable(VersionTag version, std::int32_t id) {
  using namespace system_object;
  switch (version) {
    case VersionTag::SQL2000: return id == kSysObjects || id == kSysColumns;
    case VersionTag::SQL2005:
      return id == kSysColPars || id == kSysHobtColumns || id == kSysRowsetColumns || id == kSysRowsets ||
             id == kSysSchObjs || id == kSysAllocUnits;
    case VersionTag::SQL2008:
      return id == kSysColPars || id == kSysRsCols || id == kSysRowsets || id == kSysSchObjs || id == kSysAllocUnits;
  }
  return false;
}

void StoreSystemRow(Catalog& c, std::int32_t object_id, std::span<const std::string> values) {
  if (c.version == VersionTag::SQL2000 && object_id == system_object::kSysObjects) {
    StoreByColumnName(c.ObjectList.emplace_back(), kObjectRowFields, c.TableSchema, values);
    return;
  }
  WithSystemRowTable(c, object_id, [&](auto& table) {
    if (auto* r = table.Next()) StoreRow(*r, values, c);
  });
}

int RowsetsOfObject(Catalog& c, std::int32_t object_id) {
  if (!Is2005Or2008(c.version)) return 0;
  for (const RowsetRow& r : c.RowsetTable.rows())
    // The heap or clustered index (index id 0 or 1) holds the rows; the rowsets of
    // nonclustered indexes hold only keys and must not be browsed as partitions.
    if (r.idmajor == object_id && r.idminor <= 1) c.PartitionList.push_back(r.rowsetid);
  return 0;
}

bool ObjectIsCompressed(const Catalog& c, std::int32_t object_id) {
  if (c.version != VersionTag::SQL2008) return false;
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (r.idmajor == object_id && r.idminor <= 1 && r.cmprlevel != 0) return true;
  return false;
}

std::int64_t BaseRowsetOfObject(const Catalog& c, std::int32_t object_id) {
  if (!Is2005Or2008(c.version)) return 0;
  const RowsetRow* best = nullptr;
  for (const RowsetRow& r : c.RowsetTable.rows()) {
    if (r.idmajor != object_id || r.idminor >= 1000) continue;
    if (!best || r.idminor < best->idminor) best = &r;
  }
  return best ? best->rowsetid : 0;
}

std::int64_t InRowAllocUnitOfRowset(const Catalog& c, std::int64_t rowset_id) {
  if (!Is2005Or2008(c.version)) return 0;
  for (const AllocUnitRow& r : c.AllocUnitTable.rows())
    if (r.ownerid == rowset_id && r.type == 1) return r.auid;
  return 0;
}

}  // namespace mdfs
