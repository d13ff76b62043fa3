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

bool IsSparse(const ColumnRow& c) { return (c.colstat & kSparseColumnStatus) != 0; }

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
    if (IsSparse(c)) {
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

void LayOutFreshTable(TableSchema& columns) {
  std::int32_t offset = 4, null_bit = 0, variable = 0, bits = 0, bit_byte = 0;
  for (ColumnRow& c : columns) {
    c.bitpos = 0;
    if (IsSparse(c)) {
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
  std::string refused;  // empty: the columns fit
};

Candidate ColumnsOfObject(Catalog& c, std::int32_t object, const std::vector<std::vector<std::uint8_t>>& records,
                          bool guessed) {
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
  if (k.places_derived) LayOutFreshTable(k.columns);
  // A computed column of 2000 is stored nowhere, yet keeps its null-bitmap position:
  // every record of its table counts it among its columns.
  std::size_t positions = 0;
  if (c.version == VersionTag::SQL2000)
    for (const ColumnRow& r : c.ColumnCatalog.rows())
      if (r.id == object && !ColumnIsStored(c.version, r)) positions = std::max<std::size_t>(positions, std::max(r.colorder, 0));
  if (const Status fit = ColumnsFitRecords(k.columns, records, guessed, positions); !fit)
    k.refused = "残存的目录行给对象" + std::to_string(object) + "的列与记录不符: " + fit.error().message;
  return k;
}

}  // namespace

void TakeSurvivingColumns(Catalog& c, const std::vector<std::vector<std::uint8_t>>& records, LostTable& t) {
  // The column count each described object gives its records (the last null-bitmap
  // position; the stored columns when no leaf layout row survived), in one pass: a
  // guessed object must show all its columns in some record, so only objects of a
  // count the records show are worth building.
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> counts;  // object -> last position, stored columns
  for (const ColumnRow& r : c.ColumnCatalog.rows()) {
    auto& [last, stored] = counts[r.id];
    if (!ColumnIsStored(c.version, r) || IsSparse(r)) continue;
    last = std::max(last, r.colorder);
    ++stored;
  }
  std::set<std::int32_t> shown;
  for (const std::vector<std::uint8_t>& r : records)
    if (const RecordShape shape = ShapeOf(r); shape.readable) shown.insert(static_cast<std::int32_t>(shape.columns));
  std::vector<Candidate> fitting;
  std::string refused;
  const bool linked = c.version == VersionTag::SQL2000 || t.index_id == 0 || UnitRowSurvives(c, t);
  for (const std::int32_t object : CandidateObjects(c, t)) {
    const auto count = counts.find(object);
    if (count == counts.end()) continue;
    if (!linked && !shown.count(count->second.first ? count->second.first : count->second.second)) continue;
    Candidate k = ColumnsOfObject(c, object, records, !linked);
    if (k.columns.empty()) continue;
    if (k.refused.empty()) fitting.push_back(std::move(k));
    else if (refused.empty()) refused = k.refused;
  }
  // Of several tables that fit, the one whose rowset counts as many rows as the
  // records the layout was inferred from.
  if (fitting.size() > 1)
    std::erase_if(fitting, [&](const Candidate& k) { return RowsOfObject(c, k.object) != t.layout.records_seen; });
  SurvivingColumns& s = t.surviving;
  if (fitting.size() != 1) {
    // Candidates only guessed at (no unit row) that do not fit say nothing about this table.
    if (fitting.empty() && linked) s.refused = refused;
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
