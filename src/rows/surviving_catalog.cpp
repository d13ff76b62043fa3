#include "rows/surviving_catalog.h"

#include <algorithm>
#include <cstdlib>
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

std::optional<std::string> SurvivingTableName(const Catalog& c, std::int32_t object_id, std::uint16_t index_id) {
  if (c.version == VersionTag::SQL2000) return std::nullopt;
  const std::optional<std::int32_t> owner = SurvivingObjectId(c, object_id, index_id);
  if (!owner) return std::nullopt;
  for (const SchObjRow& o : c.SchObjTable.rows())
    if (o.id && *o.id == *owner && !o.name.empty()) return o.name;
  return std::nullopt;
}

void NameLostTablesFromSurvivingCatalog(const Catalog& c, const std::vector<std::string>& taken,
                                        std::vector<LostTable>& tables) {
  std::set<std::string> used(taken.begin(), taken.end());
  for (const LostTable& t : tables) used.insert(t.name);
  for (LostTable& t : tables) {
    const std::optional<std::string> name = SurvivingTableName(c, t.object_id, t.index_id);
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

Status ColumnsFitRecords(const TableSchema& columns, const std::vector<std::vector<std::uint8_t>>& records) {
  std::size_t readable = 0, misfits = 0;
  RecordShape seen, wanted;
  for (const std::vector<std::uint8_t>& r : records) {
    const RecordShape s = ShapeOf(r);
    if (!s.readable) continue;
    ++readable;
    const RecordShape e = ExpectedShape(columns, s.columns);
    if (s.columns <= e.columns && s.fixed_end == e.fixed_end && s.variables <= e.variables) continue;
    if (misfits++ == 0) seen = s, wanted = e;
  }
  // A damaged record or two among many does not refuse the columns.
  if (misfits == 0 || misfits * 20 <= readable) return Status::Ok();
  return Error{std::to_string(misfits) + "条记录不合(共" + std::to_string(readable) + "条),如一条记录定长部分止于第" +
                   std::to_string(seen.fixed_end) + "字节、有" + std::to_string(seen.columns) + "列、" +
                   std::to_string(seen.variables) + "个变长列,而目录列给" + std::to_string(wanted.fixed_end) + "字节、" +
                   std::to_string(wanted.columns) + "列、" + std::to_string(wanted.variables) + "个变长列",
               0};
}

void TakeSurvivingColumns(Catalog& c, const std::vector<std::vector<std::uint8_t>>& records, LostTable& t) {
  const std::optional<std::int32_t> object = SurvivingObjectId(c, t.object_id, t.index_id);
  if (!object) return;
  const auto rows = c.ColumnCatalog.rows();
  if (std::none_of(rows.begin(), rows.end(), [&](const ColumnRow& r) { return r.id == *object; })) return;
  SurvivingColumns& s = t.surviving;
  s.object = *object;
  // The catalogue loader's own schema of the object, built from the surviving rows.
  TableSchema browsed = std::move(c.TableSchema);
  KeptMessage op;
  const int built = BuildTableSchema(c, *object, op);
  TableSchema columns = std::exchange(c.TableSchema, std::move(browsed));
  if (built != 0) {
    s.refused = "残存的目录行给对象" + std::to_string(*object) + "的列无法使用: " + op.told;
    return;
  }
  if (columns.empty()) return;
  // No leaf layout row survived (all places 0): the columns stand as in a fresh table.
  s.places_derived = std::all_of(columns.begin(), columns.end(),
                                 [](const ColumnRow& r) { return r.xoffset == 0 && r.colorder == 0; });
  if (s.places_derived) LayOutFreshTable(columns);
  if (const Status fit = ColumnsFitRecords(columns, records); !fit) {
    s.refused = "残存的目录行给对象" + std::to_string(*object) + "的列与记录不符: " + fit.error().message;
    return;
  }
  s.columns = std::move(columns);
  t.layout_known = true;
}

std::string SurvivingColumnsNote(const LostTable& t) {
  const std::string note =
      "表" + t.name + "的列取自残存的目录行(对象" + std::to_string(t.surviving.object) + "),不是读自完整的目录";
  return t.surviving.places_derived ? note + ",列在记录中的位置按新建表的排法推得" : note;
}

}  // namespace mdfs
