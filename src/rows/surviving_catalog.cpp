#include "rows/surviving_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "catalog/sql_type.h"
#include "catalog/table_schema.h"
#include "core/bytes.h"
#include "core/operator.h"
#include "rows/lost_tables.h"

namespace mdfs {

namespace {

// Keeps what the schema builder tells about columns it refuses, for the table's note.
class KeptMessage : public Operator {
 public:
  void tell(std::string_view text, std::string_view) override { told = text; }
  void memo_line(MemoId, std::string_view) override {}
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int) override {}
  void pump() override {}
  std::string told;
};

// What a record holds, by its own parts; readable false when its fixed part or
// column count lies outside its bytes (a damaged record, which proves nothing).
struct RecordShape {
  bool readable = false;
  std::size_t fixed_end = 0, columns = 0, variables = 0;
};

RecordShape ShapeOf(ByteSpan r) {
  RecordShape s;
  if (r.size() < 4) return s;
  s.fixed_end = le16(r, 2);
  if (s.fixed_end < 4 || !InBounds(r, s.fixed_end, 2)) return s;
  s.columns = le16(r, s.fixed_end);
  const std::size_t after_bitmap = s.fixed_end + 2 + (s.columns + 7) / 8;
  if ((r[0] & 0x20) != 0) {
    if (!InBounds(r, after_bitmap, 2)) return s;
    s.variables = le16(r, after_bitmap);
  }
  s.readable = true;
  return s;
}

// The shape the columns give a record that counts `columns` columns: the columns
// added after it was written (null-bitmap position past its count) are not in it.
RecordShape ExpectedShape(const TableSchema& schema, std::size_t columns) {
  RecordShape s;
  s.fixed_end = 4;
  bool sparse = false;
  for (const ColumnRow& c : schema) {
    if (IsSparseColumn(c)) {
      sparse = true;
      continue;
    }
    s.columns = std::max<std::size_t>(s.columns, static_cast<std::size_t>(std::max(c.colorder, 0)));
    if (c.colorder < 1 || static_cast<std::size_t>(c.colorder) > columns) continue;
    if (IsFixedLengthType(c.xtype) && c.xoffset >= 4)
      s.fixed_end = std::max<std::size_t>(s.fixed_end, static_cast<std::size_t>(c.xoffset + std::max(c.length, 0)));
    else if (IsVariableLengthType(c.xtype) && c.xoffset < 0)
      s.variables = std::max<std::size_t>(s.variables, static_cast<std::size_t>(-static_cast<std::int64_t>(c.xoffset)));
  }
  if (sparse) ++s.variables;  // the sparse vector, after the last ordinary variable column
  return s;
}

}  // namespace

std::optional<std::int32_t> SurvivingObjectId(const Catalog& c, std::int32_t object_id, std::uint16_t index_id) {
  // Pages grouped by object id carry the table's own id.
  if (c.version == VersionTag::SQL2000 || index_id == 0) return object_id;
  const std::int64_t unit = static_cast<std::int64_t>((static_cast<std::uint64_t>(index_id) << 48) |
                                                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(object_id)) << 16));
  // The rowset of the allocation unit: by the unit's own row when it survives, else
  // the in-row unit's id is the rowset's.
  std::int64_t rowset = unit;
  for (const AllocUnitRow& u : c.AllocUnitTable.rows())
    if (u.auid && *u.auid == unit && u.ownerid) rowset = *u.ownerid;
  std::optional<std::int32_t> owner;
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (r.rowsetid && *r.rowsetid == rowset && r.idmajor) owner = *r.idmajor;
  return owner;
}

namespace {

// The rows the object's heap or clustered rowset row counts; none when not given.
std::optional<std::int64_t> RowsOfObject(const Catalog& c, std::int32_t object) {
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (r.idmajor && *r.idmajor == object && r.idminor && *r.idminor <= 1 && r.rcrows) return *r.rcrows;
  return std::nullopt;
}

std::optional<std::string> NameOfObject(const Catalog& c, std::int32_t object) {
  for (const SchObjRow& o : c.SchObjTable.rows())
    if (o.id && *o.id == object && !o.name.empty()) return o.name;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SurvivingTableName(const Catalog& c, std::int32_t object_id, std::uint16_t index_id) {
  if (c.version == VersionTag::SQL2000) return std::nullopt;
  const std::optional<std::int32_t> owner = SurvivingObjectId(c, object_id, index_id);
  return owner ? NameOfObject(c, *owner) : std::nullopt;
}

void NameLostTablesFromSurvivingCatalog(const Catalog& c, const std::vector<std::string>& taken,
                                        std::vector<LostTable>& tables) {
  // An object guessed for two tables is the one's whose records its rowset row counts,
  // or else neither's: each keeps its inferred layout.
  auto counted = [&](const LostTable& t) {
    return RowsOfObject(c, t.surviving.object) == t.layout.records_seen;
  };
  std::map<std::int32_t, int> guesses, counted_guesses;
  for (const LostTable& t : tables) {
    if (!t.surviving.guessed) continue;
    ++guesses[t.surviving.object];
    if (counted(t)) ++counted_guesses[t.surviving.object];
  }
  for (LostTable& t : tables) {
    if (!t.surviving.guessed || guesses[t.surviving.object] < 2) continue;
    if (counted_guesses[t.surviving.object] == 1 && counted(t)) continue;
    t.surviving.refused = "残存的目录行中对象" + std::to_string(t.surviving.object) + "的列也与别的表的记录相符,不能确定是哪个表的";
    t.surviving.columns.clear();
    t.surviving.guessed = false;
    t.layout_known = !t.layout.columns.empty();
  }
  std::set<std::string> used(taken.begin(), taken.end());
  for (const LostTable& t : tables) used.insert(t.name);
  for (LostTable& t : tables) {
    // The object whose columns fit the table's records names it; a guessed rowset
    // whose columns did not fit names nothing.
    if (!t.surviving.refused.empty()) continue;
    const std::optional<std::string> name =
        t.surviving.columns.empty() ? SurvivingTableName(c, t.object_id, t.index_id) : NameOfObject(c, t.surviving.object);
    if (!name || used.count(*name)) continue;
    used.insert(*name);
    t.name = *name;
  }
}

void LayOutFreshTable(TableSchema& columns, const ClusteredKey& key) {
  // The records' order: the key columns in key order, then the others in column order.
  std::vector<std::size_t> order;
  for (const std::int32_t id : key.columns)
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].colid == id && std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  // A uniquifier takes the first null-bitmap position and the first variable column.
  const bool uniquifier = !key.columns.empty() && !key.unique;
  std::int32_t offset = 4, null_bit = uniquifier ? 1 : 0, variable = uniquifier ? 1 : 0, bits = 0, bit_byte = 0;
  for (const std::size_t i : order) {
    ColumnRow& c = columns[i];
    c.bitpos = 0;
    if (IsSparseColumn(c)) {
      c.xoffset = 0;
      c.colorder = 0;
      continue;
    }
    c.colorder = ++null_bit;
    if (IsSqlType(c.xtype, SqlType::Bit)) {
      // Eight bit columns share a byte, placed where the first of them stands.
      if (bits % 8 == 0) bit_byte = offset++;
      c.xoffset = bit_byte;
      c.bitpos = bits++ % 8;
    } else if (IsFixedLengthType(c.xtype)) {
      c.xoffset = offset;
      offset += std::max(c.length, 0);
    } else if (IsVariableLengthType(c.xtype)) {
      c.xoffset = -++variable;
    }
  }
}

std::optional<ClusteredKey> ClusteredKeyOf(const SchemaObjects& schema, std::int32_t object, const TableSchema& columns) {
  bool indexed = false;
  for (const SchemaObject& o : schema.objects) {
    if (o.parent_id != object || (o.kind != SchemaKind::PrimaryKey && o.kind != SchemaKind::UniqueConstraint &&
                                  o.kind != SchemaKind::Index))
      continue;
    indexed = true;
    if (!o.clustered) continue;
    // A key whose columns are not all read whole tells no order.
    if (!o.damage.empty() || o.columns.empty()) return std::nullopt;
    ClusteredKey key;
    key.unique = o.unique || o.kind != SchemaKind::Index;
    for (const KeyColumn& k : o.columns) {
      const auto c = std::find_if(columns.begin(), columns.end(), [&](const ColumnRow& r) { return r.name == k.name; });
      if (c == columns.end()) return std::nullopt;
      key.columns.push_back(c->colid);
    }
    return key;
  }
  // Other indexes of the table survive and none is clustered: a heap.
  if (indexed) return ClusteredKey{};
  return std::nullopt;
}

Status ColumnsFitRecords(const TableSchema& columns, const std::vector<std::vector<std::uint8_t>>& records, bool whole,
                         std::size_t positions) {
  std::size_t readable = 0, misfits = 0;
  bool every_column_seen = false;
  RecordShape seen, wanted;
  for (const std::vector<std::uint8_t>& r : records) {
    const RecordShape s = ShapeOf(r);
    if (!s.readable) continue;
    ++readable;
    RecordShape e = ExpectedShape(columns, s.columns);
    e.columns = std::max(e.columns, positions);
    if (s.columns <= e.columns && s.fixed_end == e.fixed_end && s.variables <= e.variables) {
      every_column_seen = every_column_seen || s.columns == e.columns;
      continue;
    }
    if (misfits++ == 0) seen = s, wanted = e;
  }
  if (whole && readable > 0 && !every_column_seen && (misfits == 0 || misfits * 20 <= readable))
    return Error{"没有一条记录含目录给的全部" + std::to_string(std::max(ExpectedShape(columns, 0).columns, positions)) + "列", 0};
  // A damaged record or two among many does not refuse the columns.
  if (misfits == 0 || misfits * 20 <= readable) return Status::Ok();
  return Error{std::to_string(misfits) + "条记录不合(共" + std::to_string(readable) + "条),如一条记录定长部分止于第" +
                   std::to_string(seen.fixed_end) + "字节、有" + std::to_string(seen.columns) + "列、" +
                   std::to_string(seen.variables) + "个变长列,而目录列给" + std::to_string(wanted.fixed_end) + "字节、" +
                   std::to_string(wanted.columns) + "列、" + std::to_string(wanted.variables) + "个变长列",
               0};
}

namespace {

// A record taken apart as far as the order proof needs: its shape, its null bitmap
// and the bytes of each variable column (empty span, off_row false where the offset
// array points outside the record).
struct RecordParts {
  ByteSpan bytes;
  RecordShape shape;
  std::vector<ByteSpan> variable;
  std::vector<bool> off_row;
  bool IsNull(std::int32_t position) const {
    if (position < 1 || static_cast<std::size_t>(position) > shape.columns) return false;
    const std::size_t at = shape.fixed_end + 2 + static_cast<std::size_t>(position - 1) / 8;
    return at < bytes.size() && (bytes[at] >> ((position - 1) % 8) & 1) != 0;
  }
};

RecordParts PartsOf(ByteSpan r) {
  RecordParts p;
  p.bytes = r;
  p.shape = ShapeOf(r);
  if (!p.shape.readable || p.shape.variables == 0) return p;
  const std::size_t array = p.shape.fixed_end + 2 + (p.shape.columns + 7) / 8 + 2;
  std::size_t begin = array + 2 * p.shape.variables;
  for (std::size_t k = 0; k < p.shape.variables; ++k) {
    const bool in = InBounds(r, array + 2 * k, 2);
    const std::size_t raw = in ? le16(r, array + 2 * k) : 0, end = raw & 0x7FFF;
    const bool whole = in && begin <= end && end <= r.size();
    p.variable.push_back(whole ? r.subspan(begin, end - begin) : ByteSpan{});
    p.off_row.push_back(whole && (raw & 0x8000) != 0);
    if (whole) begin = end;
  }
  return p;
}

// Whether the bytes can be a value of the column's type: the stored forms whose
// every bit pattern is not a value (a time of day past midnight, a day past
// 9999-12-31, a decimal sign byte other than 0 or 1, text longer than the column
// or Unicode text of an odd byte count). Other types take any bytes.
bool StoredValueFits(const ColumnRow& c, ByteSpan v, bool variable) {
  const SqlTypeInfo* info = SqlTypeOf(c.xtype);
  if (!info) return true;
  if (variable) {
    if (c.length > 0 && v.size() > static_cast<std::size_t>(c.length)) return false;
    return info->form != SqlForm::UnicodeText || v.size() % 2 == 0;
  }
  switch (info->form) {
    case SqlForm::DateTime:
      return v.size() < 8 || (le32(v, 0) < 25920000u && les32(v, 4) >= -53690 && les32(v, 4) <= 2958463);
    case SqlForm::SmallDateTime: return v.size() < 4 || le16(v, 0) < 1440;
    case SqlForm::Date: return v.size() < 3 || (v[0] | v[1] << 8 | v[2] << 16) <= 3652058;
    case SqlForm::Decimal: return v.empty() || v[0] <= 1;
    default: return true;
  }
}

// Whether every record can hold the column where the layout puts it: a fixed value
// its type takes, a variable value its type takes, and no value where the null
// bitmap says NULL.
bool ColumnFitsRecords(const ColumnRow& c, const std::vector<RecordParts>& records) {
  if (IsSparseColumn(c)) return true;
  const bool variable = IsVariableLengthType(c.xtype) && c.xoffset < 0;
  for (const RecordParts& r : records) {
    if (!r.shape.readable) continue;
    const bool null = r.IsNull(c.colorder);
    if (variable) {
      const std::size_t slot = static_cast<std::size_t>(-c.xoffset) - 1;
      if (slot >= r.variable.size()) continue;
      if (null ? !r.variable[slot].empty() : !r.off_row[slot] && !StoredValueFits(c, r.variable[slot], true)) return false;
    } else if (!null && !IsSqlType(c.xtype, SqlType::Bit) && c.xoffset >= 4 && c.length > 0 &&
               static_cast<std::size_t>(c.xoffset + c.length) <= r.shape.fixed_end) {
      if (!StoredValueFits(c, r.bytes.subspan(static_cast<std::size_t>(c.xoffset), static_cast<std::size_t>(c.length)), false))
        return false;
    }
  }
  return true;
}

// Whether variable column 1 of every record can be a uniquifier: empty or of four bytes.
bool UniquifierFits(const std::vector<RecordParts>& records) {
  return std::all_of(records.begin(), records.end(), [](const RecordParts& r) {
    return r.variable.empty() || r.off_row[0] || r.variable[0].empty() || r.variable[0].size() == 4;
  });
}

bool UniquifierFits(const std::vector<std::vector<std::uint8_t>>& records) {
  std::vector<RecordParts> parts;
  for (const std::vector<std::uint8_t>& r : records) parts.push_back(PartsOf(r));
  return UniquifierFits(parts);
}

// Every clustered key the table may have had, walked as key prefixes: a column
// placed by a prefix keeps its place in every longer key, so a prefix whose own
// columns do not fit ends its branch. The places of the layouts that fit are kept
// (null-bitmap positions only where some record holds a NULL) until two differ.
class KeyProof {
 public:
  KeyProof(const TableSchema& columns, const std::vector<std::vector<std::uint8_t>>& records)
      : columns_(columns), records_(records) {
    for (const std::vector<std::uint8_t>& r : records) {
      parts_.push_back(PartsOf(r));
      const RecordParts& p = parts_.back();
      for (std::size_t k = 1; p.shape.readable && k <= p.shape.columns && !nulls_; ++k) nulls_ = p.IsNull(static_cast<std::int32_t>(k));
    }
  }

  std::optional<ClusteredKey> Prove() {
    for (const bool unique : {true, false}) {
      // A uniquifier (variable column 1) is empty or of four bytes.
      if (!unique && !UniquifierFits(parts_)) continue;
      ClusteredKey key;
      key.unique = unique;
      Walk(key);
    }
    if (places_.size() != 1 || nodes_ > kMaxNodes) return std::nullopt;
    return proved_;
  }

 private:
  static constexpr std::size_t kMaxNodes = 20000;

  void Walk(ClusteredKey& key) {
    if (places_.size() > 1 || ++nodes_ > kMaxNodes) return;
    TableSchema laid = columns_;
    LayOutFreshTable(laid, key);
    // The key's own columns first: they stand where every longer key puts them.
    for (const ColumnRow& c : laid)
      if (std::find(key.columns.begin(), key.columns.end(), c.colid) != key.columns.end() && !ColumnFitsRecords(c, parts_))
        return;
    // A uniquifier is part of a key: none on its own.
    if (key.unique || !key.columns.empty()) {
      const bool all = std::all_of(laid.begin(), laid.end(), [&](const ColumnRow& c) { return ColumnFitsRecords(c, parts_); });
      if (all && ColumnsFitRecords(laid, records_).ok()) {
        std::vector<std::int32_t> place;
        for (const ColumnRow& c : laid) place.insert(place.end(), {c.xoffset, c.bitpos, nulls_ ? c.colorder : 0});
        if (places_.insert(place).second) proved_ = key;
      }
    }
    for (const ColumnRow& c : columns_) {
      if (IsSparseColumn(c) || std::find(key.columns.begin(), key.columns.end(), c.colid) != key.columns.end()) continue;
      key.columns.push_back(c.colid);
      Walk(key);
      key.columns.pop_back();
    }
  }

  const TableSchema& columns_;
  const std::vector<std::vector<std::uint8_t>>& records_;
  std::vector<RecordParts> parts_;
  bool nulls_ = false;
  std::size_t nodes_ = 0;
  std::set<std::vector<std::int32_t>> places_;
  ClusteredKey proved_;
};

}  // namespace

std::optional<ClusteredKey> ProveClusteredKey(const TableSchema& columns, const std::vector<std::vector<std::uint8_t>>& records) {
  return KeyProof(columns, records).Prove();
}

namespace {

// Whether the allocation unit of the lost table's pages still has its own row: then
// the rowset it names, and the object of that rowset, are the catalogue's word.
bool UnitRowSurvives(const Catalog& c, const LostTable& t) {
  const std::int64_t unit = static_cast<std::int64_t>((static_cast<std::uint64_t>(t.index_id) << 48) |
                                                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.object_id)) << 16));
  for (const AllocUnitRow& u : c.AllocUnitTable.rows())
    if (u.auid && *u.auid == unit && u.ownerid) return true;
  return false;
}

// The objects whose columns may be the lost table's: the one its allocation unit
// leads to when that unit's row survives (or the pages carry the object id). Without
// the unit's row the rowset is a guess (a unit's id is its rowset's only in some
// files): every table whose heap or clustered rowset row survives and whose rowset no
// surviving unit row claims for a table of its own.
std::vector<std::int32_t> CandidateObjects(const Catalog& c, const LostTable& t) {
  if (c.version == VersionTag::SQL2000 || t.index_id == 0 || UnitRowSurvives(c, t)) {
    const std::optional<std::int32_t> object = SurvivingObjectId(c, t.object_id, t.index_id);
    return object ? std::vector<std::int32_t>{*object} : std::vector<std::int32_t>{};
  }
  std::set<std::int64_t> claimed;
  for (const AllocUnitRow& u : c.AllocUnitTable.rows())
    if (u.ownerid) claimed.insert(*u.ownerid);
  std::vector<std::int32_t> objects;
  for (const RowsetRow& r : c.RowsetTable.rows())
    if (r.rowsetid && r.idmajor && *r.idmajor > 100 && r.idminor && *r.idminor <= 1 && !claimed.count(*r.rowsetid) &&
        std::find(objects.begin(), objects.end(), *r.idmajor) == objects.end())
      objects.push_back(*r.idmajor);
  return objects;
}

// The object's columns as the catalogue loader builds them, laid out as a fresh
// table when their leaf layout rows are gone and checked against the records.
struct Candidate {
  std::int32_t object = 0;
  TableSchema columns;
  bool places_derived = false;
  bool order_unknown = false;  // they fit the records, but where each one stands is not known
  std::string refused;         // empty: the columns fit
};

Candidate ColumnsOfObject(Catalog& c, std::int32_t object, const std::vector<std::vector<std::uint8_t>>& records,
                          bool guessed, const SchemaObjects* schema) {
  Candidate k;
  k.object = object;
  TableSchema browsed = std::move(c.TableSchema);
  KeptMessage op;
  const int built = BuildTableSchema(c, object, op);
  k.columns = std::exchange(c.TableSchema, std::move(browsed));
  if (built != 0) {
    k.refused = "残存的目录行给对象" + std::to_string(object) + "的列无法使用: " + op.told;
    return k;
  }
  // No leaf layout row survived (all places 0): the columns stand as in a fresh table.
  k.places_derived = std::all_of(k.columns.begin(), k.columns.end(),
                                 [](const ColumnRow& r) { return r.xoffset == 0 && r.colorder == 0; });
  // A computed column of 2000 is stored nowhere, yet keeps its null-bitmap position:
  // every record of its table counts it among its columns.
  std::size_t positions = 0;
  if (c.version == VersionTag::SQL2000)
    for (const ColumnRow& r : c.ColumnCatalog.rows())
      if (r.id == object && !ColumnIsStored(c.version, r)) positions = std::max<std::size_t>(positions, std::max(r.colorder, 0));
  if (k.places_derived) {
    // The shape first (a clustered key moves columns but changes no count; a
    // uniquifier adds a column and a variable column).
    TableSchema fresh = k.columns, with_uniquifier = k.columns;
    LayOutFreshTable(fresh);
    const Status fit = ColumnsFitRecords(fresh, records, guessed, positions);
    if (!fit && !with_uniquifier.empty()) LayOutFreshTable(with_uniquifier, ClusteredKey{{with_uniquifier[0].colid}, false});
    if (!fit && (with_uniquifier.empty() || !ColumnsFitRecords(with_uniquifier, records, guessed, positions) ||
                 !UniquifierFits(records))) {
      k.refused = "残存的目录行给对象" + std::to_string(object) + "的列与记录不符: " + fit.error().message;
      return k;
    }
    // Where the clustered index is unknown, laying the columns out in column order
    // would put values under the wrong names in a table whose key is not its first
    // columns: the records must prove where they stand, or the table keeps its
    // inferred layout.
    std::optional<ClusteredKey> key = schema ? ClusteredKeyOf(*schema, object, k.columns) : std::nullopt;
    if (!key) key = ProveClusteredKey(k.columns, records);
    // A table without a readable record shows no value under a wrong name: its
    // columns are listed in the fresh table's order (the note says so).
    if (!key && std::none_of(records.begin(), records.end(), [](const std::vector<std::uint8_t>& r) { return ShapeOf(r).readable; }))
      key = ClusteredKey{};
    if (!key) {
      k.order_unknown = true;
      k.refused = "残存的目录行给对象" + std::to_string(object) +
                  "的列在记录中的位置已失去,其聚集索引的目录行也已失去,列的先后无法确定";
      return k;
    }
    LayOutFreshTable(k.columns, *key);
  }
  if (const Status fit = ColumnsFitRecords(k.columns, records, guessed, positions); !fit)
    k.refused = "残存的目录行给对象" + std::to_string(object) + "的列与记录不符: " + fit.error().message;
  return k;
}

}  // namespace

void TakeSurvivingColumns(Catalog& c, const std::vector<std::vector<std::uint8_t>>& records, LostTable& t,
                          const SchemaObjects* schema) {
  // The column count each described object gives its records (the last null-bitmap
  // position; the stored columns when no leaf layout row survived), in one pass: a
  // guessed object must show all its columns in some record, so only objects of a
  // count the records show are worth building.
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> counts;  // object -> last position, stored columns
  for (const ColumnRow& r : c.ColumnCatalog.rows()) {
    auto& [last, stored] = counts[r.id];
    if (!ColumnIsStored(c.version, r) || IsSparseColumn(r)) continue;
    last = std::max(last, r.colorder);
    ++stored;
  }
  std::set<std::int32_t> shown;
  for (const std::vector<std::uint8_t>& r : records)
    if (const RecordShape shape = ShapeOf(r); shape.readable) shown.insert(static_cast<std::int32_t>(shape.columns));
  std::vector<Candidate> fitting, unordered;
  std::string refused;
  const bool linked = c.version == VersionTag::SQL2000 || t.index_id == 0 || UnitRowSurvives(c, t);
  for (const std::int32_t object : CandidateObjects(c, t)) {
    const auto count = counts.find(object);
    if (count == counts.end()) continue;
    if (!linked && !shown.count(count->second.first ? count->second.first : count->second.second)) continue;
    Candidate k = ColumnsOfObject(c, object, records, !linked, schema);
    if (k.columns.empty()) continue;
    if (k.refused.empty()) fitting.push_back(std::move(k));
    else if (k.order_unknown) unordered.push_back(std::move(k));
    else if (refused.empty()) refused = k.refused;
  }
  // Of several tables that fit, the one whose rowset counts as many rows as the
  // records the layout was inferred from.
  auto counted = [&](std::vector<Candidate>& candidates) {
    if (candidates.size() > 1)
      std::erase_if(candidates, [&](const Candidate& k) { return RowsOfObject(c, k.object) != t.layout.records_seen; });
  };
  counted(fitting);
  counted(unordered);
  SurvivingColumns& s = t.surviving;
  if (fitting.size() != 1) {
    // The one object whose columns fit but whose order is unknown is told; candidates
    // only guessed at (no unit row) that do not fit say nothing about this table.
    if (fitting.empty() && unordered.size() == 1) s.refused = unordered[0].refused;
    else if (fitting.empty() && linked) s.refused = refused;
    return;
  }
  s.object = fitting[0].object;
  s.columns = std::move(fitting[0].columns);
  s.places_derived = fitting[0].places_derived;
  s.guessed = !linked;
  t.layout_known = true;
}

std::string SurvivingColumnsNote(const LostTable& t) {
  const std::string object = std::to_string(t.surviving.object);
  if (t.surviving.places_derived)
    return "表" + t.name + "的列取自残存的目录行(对象" + object + "),不是读自完整的目录,列在记录中的位置按新建表的排法推得";
  return "表" + t.name + "的列取自残存的目录行(对象" + object + "),不是读自完整的目录";
}

}  // namespace mdfs
