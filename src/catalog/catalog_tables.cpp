/*
 * Turns rows of system tables, given as typed values, into the catalogue's row structs and answers
 * lookups over the stored rows. StoreSystemRow sends the SQL2000 sysobjects rows to ObjectList,
 * filled by column name; every other row goes to the fixed table that WithSystemRowTable picks,
 * and is filled there by a StoreRow overload. sysschobjs rows are also matched by name through the
 * TableSchema of the object being read; the other overloads take values by position through
 * ValueCursor, so their field order must follow the system table's column order. After loading,
 * the lookups scan RowsetTable and AllocUnitTable and take note of the catalogue's version.
 */
#include "catalog/catalog_tables.h"

#include <limits>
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
  // Reached only by a value outside the three enumerators, which is shown as SQL2000.
  return "SQL2000";
}

namespace {

template <class Int>
std::optional<Int> IntegerOf(const SystemValue& v) {
  if (v.kind != SystemValue::Kind::Integer) return std::nullopt;
  // A value that does not fit the target type is refused rather than truncated: 3000000000 gives
  // no int32 value at all.
  if (v.integer < std::numeric_limits<Int>::min() || v.integer > std::numeric_limits<Int>::max()) return std::nullopt;
  return static_cast<Int>(v.integer);
}

OptBytes BytesOf(const SystemValue& v) {
  if (v.kind != SystemValue::Kind::Bytes) return std::nullopt;
  // The bytes are copied because the value's span points into memory that lives only while the row
  // is being stored.
  return std::vector<std::uint8_t>(v.bytes.begin(), v.bytes.end());
}

// Values of one row taken in order; a row shorter than its layout reads NULL.
class ValueCursor {
 public:
  explicit ValueCursor(std::span<const SystemValue> values) : values_(values) {}
  const SystemValue& Next() {
    static const SystemValue kMissing;
    // Past the row's end a shared default value (Null, text "<NULL>") is returned, but the index
    // still advances, which lets Text tell a missing value from a NULL the row holds.
    return i_ < values_.size() ? values_[i_++] : (++i_, kMissing);
  }
  void I32(OptInt32& f) { f = IntegerOf<std::int32_t>(Next()); }
  void I64(OptInt64& f) { f = IntegerOf<std::int64_t>(Next()); }
  void Bytes(OptBytes& f) { f = BytesOf(Next()); }
  void Text(std::string& f) {
    const SystemValue& v = Next();
    // A real NULL keeps its "<NULL>" text, while a value missing from the end of the row gives an
    // empty string.
    f = i_ <= values_.size() ? CatalogText(v.text) : std::string();
  }
  // A column layout field: 0 where the row does not give it (see the file's head).
  void Layout(std::int32_t& f) { f = IntegerOf<std::int32_t>(Next()).value_or(0); }
  void LayoutBytes(std::vector<std::uint8_t>& f) {
    const SystemValue& v = Next();
    // Any value other than Bytes, a NULL included, leaves the field empty, so a column without an
    // identity reads as having none.
    if (v.kind == SystemValue::Kind::Bytes) f.assign(v.bytes.begin(), v.bytes.end());
    else f.clear();
  }

 private:
  std::span<const SystemValue> values_;
  std::size_t i_ = 0;
};

void StoreRow(ColumnRow& r, std::span<const SystemValue> values, const Catalog&) {
  ValueCursor v(values);
  v.Text(r.name);
  // The braced list fixes the column order: these sixteen fields follow name in the row, and
  // reordering them would shift every later value.
  for (std::int32_t* f : {&r.id, &r.xtype, &r.typestat, &r.xusertype, &r.length, &r.xprec, &r.xscale, &r.colid,
                          &r.xoffset, &r.bitpos, &r.reserved, &r.colstat, &r.cdefault, &r.domain, &r.number,
                          &r.colorder})
    v.Layout(*f);
  v.LayoutBytes(r.autoval);
  v.Layout(r.offset);
  v.Layout(r.collationid);
}

void StoreRow(ColparRow& r, std::span<const SystemValue> values, const Catalog&) {
  ValueCursor v(values);
  v.I32(r.id);
  v.I32(r.number);
  v.I32(r.colid);
  v.Text(r.name);
  for (OptInt32* f : {&r.xtype, &r.utype, &r.length, &r.prec, &r.scale, &r.collationid, &r.status, &r.maxinrow,
                      &r.xmlns, &r.dflt, &r.chk})
    v.I32(*f);
  v.Bytes(r.idtval);
}

void StoreRow(HobtColumnRow& r, std::span<const SystemValue> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.hobtid);
  for (OptInt32* f : {&r.hobtcolumnid, &r.status, &r.ordkey, &r.xtype, &r.length, &r.prec, &r.scale, &r.collationid,
                      &r.offsetleaf, &r.offsetint, &r.bitposleaf, &r.bitposint, &r.nullbitleaf, &r.nullbitint})
    v.I32(*f);
}

void StoreRow(RowsetColumnRow& r, std::span<const SystemValue> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.rowsetid);
  v.I32(r.rowsetcolid);
  v.I32(r.hobtcolid);
  v.I32(r.status);
  v.I64(r.rcmodified);
  v.I32(r.maxinrowlen);
}

void StoreRow(RsColRow& r, std::span<const SystemValue> values, const Catalog&) {
  ValueCursor v(values);
  v.I64(r.rsid);
  v.I32(r.rscolid);
  v.I32(r.hbcolid);
  v.I64(r.rcmodified);
  for (OptInt32* f : {&r.ti, &r.cid, &r.ordkey, &r.maxinrowlen, &r.status, &r.offset, &r.nullbit, &r.bitpos}) v.I32(*f);
  v.Bytes(r.colguid);
  v.I32(r.dbfragid);
}

void StoreRow(RowsetRow& r, std::span<const SystemValue> values, const Catalog& c) {
  ValueCursor v(values);
  v.I64(r.rowsetid);
  for (OptInt32* f : {&r.ownertype, &r.idmajor, &r.idminor, &r.numpart, &r.status, &r.fgidfs}) v.I32(*f);
  v.I64(r.rcrows);
  // SQL2005 rows end here, so the compression and fill fields keep no value there.
  if (c.version != VersionTag::SQL2008) return;
  for (OptInt32* f : {&r.cmprlevel, &r.fillfact, &r.maxnullbit, &r.maxleaf, &r.maxint, &r.minleaf, &r.minint})
    v.I32(*f);
}

void StoreRow(AllocUnitRow& r, std::span<const SystemValue> values, const Catalog& c) {
  ValueCursor v(values);
  v.I64(r.auid);
  v.I32(r.type);
  v.I64(r.ownerid);
  v.I32(r.value3);
  v.I32(r.value4);
  v.Bytes(r.value5);
  v.Bytes(r.value6);
  v.Bytes(r.value7);
  v.I64(r.value8);
  v.I64(r.value9);
  v.I64(r.value10);
  // value11 is read only from SQL2008 rows and otherwise keeps no value.
  if (c.version == VersionTag::SQL2008) v.I32(r.value11);
}

// A field of a row kept by column name: an int32 or a text member.
template <class Row>
struct NamedField {
  std::string_view name;
  // Alternative 0 is an int32 member and alternative 1 a text member; StoreByColumnName picks
  // between them by index.
  std::variant<OptInt32 Row::*, std::string Row::*> field;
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
                       std::span<const SystemValue> values) {
  // Columns beyond either the values or the schema are ignored, so a short row leaves its later
  // fields untouched.
  for (std::size_t i = 0; i < values.size() && i < schema.size(); ++i) {
    // Names are trimmed before the match, so a schema name with padding such as " id " still fills
    // id.
    const std::string name = Trim(schema[i].name);
    for (const NamedField<Row>& f : fields) {
      if (f.name != name) continue;
      if (const auto* number = std::get_if<0>(&f.field)) r.**number = IntegerOf<std::int32_t>(values[i]);
      else r.*std::get<1>(f.field) = CatalogText(values[i].text);
      // Only the inner search stops; the outer loop goes on, so a later column with the same name
      // overwrites the earlier value.
      break;
    }
  }
}

void StoreRow(SchObjRow& r, std::span<const SystemValue> values, const Catalog& c) {
  StoreByColumnName(r, kSchObjRowFields, c.TableSchema, values);
}

bool Is2005Or2008(VersionTag v) { return v == VersionTag::SQL2005 || v == VersionTag::SQL2008; }

bool IsBaseRowsetOf(const RowsetRow& r, std::int32_t object_id) {
  // A missing idminor never matches; index ids 0 and 1 (and any below them) do.
  return r.idmajor == object_id && r.idminor && *r.idminor <= 1;
}

}  // namespace

std::string CatalogText(std::string_view text) {
  // Values are UTF-8: count characters by their lead bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character; every other byte starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls at the lead byte of the 256th character, so the 255th keeps all its
      // continuation bytes: 300 ASCII characters give the first 255.
      if (chars == 255) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

bool IsSystemBaseTable(VersionTag version, std::int32_t id) {
  using namespace system_object;
  switch (version) {
    // SQL2000 sysobjects is counted here even though StoreSystemRow keeps it outside the fixed
    // tables.
    case VersionTag::SQL2000: return id == kSysObjects || id == kSysColumns;
    case VersionTag::SQL2005:
      return id == kSysColPars || id == kSysHobtColumns || id == kSysRowsetColumns || id == kSysRowsets ||
             id == kSysSchObjs || id == kSysAllocUnits;
    case VersionTag::SQL2008:
      return id == kSysColPars || id == kSysRsCols || id == kSysRowsets || id == kSysSchObjs || id == kSysAllocUnits;
  }
  return false;
}

void StoreSystemRow(Catalog& c, std::int32_t object_id, std::span<const SystemValue> values) {
  if (c.version == VersionTag::SQL2000 && object_id == system_object::kSysObjects) {
    // ObjectList is a plain vector with no capacity, so sysobjects rows are never refused.
    StoreByColumnName(c.ObjectList.emplace_back(), kObjectRowFields, c.TableSchema, values);
    return;
  }
  WithSystemRowTable(c, object_id, [&](auto& table) {
    // A full table gives nullptr from Next, which counts the row as refused and leaves it
    // unstored.
    if (auto* r = table.Next()) StoreRow(*r, values, c);
  });
}

int RowsetsOfObject(Catalog& c, std::int32_t object_id) {
  // The returned value is 0 in every case; the result is only what gets appended to PartitionList,
  // which is not cleared first.
  if (!Is2005Or2008(c.version)) return 0;
  for (const RowsetRow& r : c.RowsetTable.rows())
    // The heap or clustered index (index id 0 or 1) holds the rows; the rowsets of
    // nonclustered indexes hold only keys and must not be browsed as partitions.
    if (IsBaseRowsetOf(r, object_id) && r.rowsetid) c.PartitionList.push_back(*r.rowsetid);
  return 0;
}

bool ObjectIsCompressed(const Catalog& c, std::int32_t object_id) {
  if (c.version != VersionTag::SQL2008) return false;
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (IsBaseRowsetOf(r, object_id) && r.cmprlevel.value_or(0) != 0) return true;
  return false;
}

std::int64_t BaseRowsetOfObject(const Catalog& c, std::int32_t object_id) {
  if (!Is2005Or2008(c.version)) return 0;
  const RowsetRow* best = nullptr;
  for (const RowsetRow& r : c.RowsetTable.rows()) {
    if (r.idmajor != object_id || !r.idminor || *r.idminor >= 1000 || !r.rowsetid) continue;
    // The strict comparison keeps the first of equal index ids: with idminor 2, 1, 1 the first row
    // with 1 wins.
    if (!best || *r.idminor < *best->idminor) best = &r;
  }
  return best ? *best->rowsetid : 0;
}

std::int64_t InRowAllocUnitOfRowset(const Catalog& c, std::int64_t rowset_id) {
  if (!Is2005Or2008(c.version)) return 0;
  for (const AllocUnitRow& r : c.AllocUnitTable.rows())
    if (r.ownerid == rowset_id && r.type == 1 && r.auid) return *r.auid;
  return 0;
}

std::int64_t PageOfPagePointer(const OptBytes& pointer) {
  if (!pointer || pointer->size() != 6) return 0;
  // Only the first four bytes, the page number, are read; the file number in the last two is
  // ignored.
  return le32(*pointer, 0);
}

}  // namespace mdfs
