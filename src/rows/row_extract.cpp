#include "rows/row_extract.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <string>

#include "core/diagnostic_log.h"
#include "catalog/sql_type.h"
#include "core/page.h"
#include "core/text_codec.h"
#include "rows/column_code_pages.h"
#include "rows/deleted_records.h"
#include "rows/sql_value.h"
#include "rows/sparse_vector.h"
#include "rows/value_format.h"
#include "rows/xml_binary.h"

namespace mdfs {

namespace {

const std::string kNull = "<NULL>";
const std::string kSparseDamaged = "<稀疏列损坏>";

// A value the record cannot give whole (its bytes outside the record or page, a
// layout the catalogue does not give): shown as damaged, never as NULL, and
// counted among the values that are not whole.
void MarkDamaged(BrowseState& state, std::string& out, StoredValue& cell) {
  out = kDamagedValueText;
  cell.state = StoredValue::State::Damaged;
  ++state.damaged_values;
}

// A value of a partial deleted record that a later write took: not counted among the
// damaged values, the row's state already says it is partial.
void MarkOverwritten(std::string& out, StoredValue& cell) {
  out = kOverwrittenValueText;
  cell.state = StoredValue::State::Damaged;
}

// What the schema says about the records of a table, taken once per page: how each
// column's bytes read, and where a record keeps its sparse values (with sparse
// columns, the variable-length column after the last ordinary one is the sparse vector).
struct SparseLayout {
  bool any = false;
  std::size_t ordinary_variable_columns = 0;
  std::vector<SqlColumn> columns;  // by schema position
};

SparseLayout SparseLayoutOf(const TableSchema& schema) {
  SparseLayout layout;
  layout.columns.reserve(schema.size());
  for (const ColumnRow& c : schema) {
    layout.columns.push_back(SqlColumnOf(c));
    if (IsSparseColumn(c)) {
      layout.any = true;
    } else if (IsVariableLengthType(c.xtype)) {
      const auto i = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(c.xoffset)));
      layout.ordinary_variable_columns = std::max(layout.ordinary_variable_columns, i);
    }
  }
  return layout;
}

// The text of a variable-length value: in the row, or behind its pointer, where
// the whole value is read when wanted (source given) and "lobdata" shown otherwise.
void FormatVariableValue(BrowseState& state, const PageSource* source, std::size_t ci, ByteSpan bytes, bool off_row,
                         std::string& out) {
  const ColumnRow& c = state.catalog.TableSchema[ci];
  if (off_row && MayLiveOffRow(c.xtype)) {
    LobRef& ref = state.row_lobs[ci];
    ref.xtype = c.xtype;
    ref.xusertype = c.xusertype;
    ref.pointer.assign(bytes.begin(), bytes.end());
    ref.owners = state.lob_owners;
    if (!source || state.lob_display != LobDisplay::Whole || state.catalog.loading) {
      FormatColumnValue(c, true, bytes, ColumnDecoder(state, ci), out);
      return;
    }
    LobReader reader(*source, state.summary, state.lob_index);
    reader.NameFailingPagesIn(&state.failed_check_pages);
    const WholeValue whole = reader.ReadWholeValue(ref);
    FormatVariableValue(state, nullptr, ci, whole.bytes, false, out);
    if (whole.damaged) {
      ++state.damaged_values;
      out += DamageMarker(whole);
    }
    return;
  }
  if (IsSqlType(c.xtype, SqlType::Xml)) {
    if (!AppendBinaryXmlText(out, bytes)) {
      ++state.xml_values_as_hex;
      AppendHex(out, bytes);
    }
    return;
  }
  FormatColumnValue(c, false, bytes, ColumnDecoder(state, ci), out);
}

// Decodes the record at off into state.row_values (texts only where asked for, and
// for values stored off the row), state.row_stored and state.row_lobs; false when the
// record is too damaged to give a row.
// cut: where the record's own bytes end when a later write took its tail (a partial
// deleted record); values lying past it show kOverwrittenValueText.
bool DecodeRecord(BrowseState& state, const PageSource* source, ByteSpan page, std::size_t off, bool texts,
                  const SparseLayout& sparse_layout, std::size_t cut = kPageSize) {
  const TableSchema& schema = state.catalog.TableSchema;
  std::vector<std::string>& values = state.row_values;
  for (LobRef& ref : state.row_lobs) ref.pointer.clear();
  std::vector<StoredValue>& stored = state.row_stored;
  const std::size_t size = page.size();
  if (!InBounds(size, off, 4)) return false;
  const std::uint8_t a = page[off];
  const std::size_t f = le16(page, off + 2);
  if (f < 4 || !InBounds(size, off + f, 2)) return false;
  const std::size_t n = le16(page, off + f);
  const std::size_t b = (n + 7) / 8;
  const std::size_t bitmap = off + f + 2;
  if (!InBounds(size, bitmap, b)) return false;
  const bool has_var = (a & 0x20) != 0;
  std::size_t v = 0;
  if (InBounds(size, bitmap + b, 2)) {
    v = le16(page, bitmap + b);
  } else if (has_var) {
    return false;
  }
  const std::size_t offsets = bitmap + b + 2;
  const std::size_t data_start = offsets + 2 * v;
  if (has_var && v > 0 && !InBounds(size, offsets, 2 * v)) return false;

  // The sparse vector, when the record holds one: its last variable-length column,
  // stored in the row. A record without it has every sparse column NULL.
  ByteSpan sparse_vector;
  bool sparse_present = false;
  if (sparse_layout.any && has_var && v > sparse_layout.ordinary_variable_columns) {
    const std::uint16_t entry = le16(page, offsets + 2 * (v - 1));
    const std::size_t start = v == 1 ? data_start : off + (le16(page, offsets + 2 * (v - 2)) & 0x7FFF);
    const std::size_t end = off + (entry & 0x7FFF);
    sparse_present = true;
    // Stored off the row or cut by damage: an empty span, which FindSparseValue names damaged.
    if ((entry & 0x8000) == 0 && start <= end && end <= std::min(size, cut)) sparse_vector = page.subspan(start, end - start);
  }

  for (std::size_t ci = 0; ci < schema.size(); ++ci) {
    const ColumnRow& c = schema[ci];
    std::string& out = values[ci];
    StoredValue& cell = stored[ci];
    out.clear();
    cell = StoredValue{};
    if (IsSparseColumn(c)) {
      // Not in the null bitmap: listed in the sparse vector when not NULL.
      const SparseValue sv = sparse_present ? FindSparseValue(sparse_vector, c.colid) : SparseValue{};
      const bool fits = sv.state != SparseValue::State::Found || !IsFixedLengthType(c.xtype) ||
                        sv.bytes.size() == static_cast<std::size_t>(std::max(c.length, 0));
      if (sv.state == SparseValue::State::Absent) {
        out = kNull;
        cell.state = StoredValue::State::Null;
      } else if (sv.state == SparseValue::State::Damaged || !fits) {
        out = kSparseDamaged;
        cell.state = StoredValue::State::Damaged;
        ++state.damaged_sparse_values;
      } else {
        cell.state = StoredValue::State::Bytes;
        cell.bytes = sv.bytes;
        if (!texts || sv.bytes.empty()) continue;
        if (IsFixedLengthType(c.xtype)) {
          FormatColumnValue(c, false, cell.bytes, ColumnDecoder(state, ci), out);
        } else {
          FormatVariableValue(state, source, ci, cell.bytes, false, out);
        }
      }
      continue;
    }
    const std::int32_t j = c.colorder;
    if (j > static_cast<std::int32_t>(n)) {
      // A column added after the record was written: SQL Server reads it as NULL.
      out = kNull;
      cell.state = StoredValue::State::Null;
      continue;
    }
    if (j >= 1) {
      const auto bit = static_cast<std::size_t>(j - 1);
      if ((page[bitmap + bit / 8] >> (bit % 8)) & 1) {
        out = kNull;
        cell.state = StoredValue::State::Null;
        continue;
      }
    }
    if (IsFixedLengthType(c.xtype)) {
      // The fixed part starts behind the record's 4 status and length bytes.
      if (c.xoffset < 4 || c.length < 0 ||
          static_cast<std::int64_t>(c.xoffset) + c.length > static_cast<std::int64_t>(f) ||
          !InBounds(size, off + static_cast<std::size_t>(c.xoffset), static_cast<std::size_t>(c.length))) {
        MarkDamaged(state, out, cell);
        continue;
      }
      if (off + static_cast<std::size_t>(c.xoffset) + static_cast<std::size_t>(c.length) > cut) {
        MarkOverwritten(out, cell);
        continue;
      }
      cell.state = StoredValue::State::Bytes;
      cell.bytes = page.subspan(off + static_cast<std::size_t>(c.xoffset), static_cast<std::size_t>(c.length));
      if (texts)
        AppendValueText(out, DecodeSqlValue(sparse_layout.columns[ci], cell.bytes, false, ColumnDecoder(state, ci)));
    } else if (IsVariableLengthType(c.xtype)) {
      if (c.xoffset >= 0) {
        // The catalogue gives this variable-length column no place among the
        // variable ones: which bytes are its value is unknown.
        MarkDamaged(state, out, cell);
        continue;
      }
      const std::size_t i = static_cast<std::size_t>(-static_cast<std::int64_t>(c.xoffset));
      if (!has_var || i > v) {
        // A variable column added after the record was written: SQL Server reads it as NULL.
        out = kNull;
        cell.state = StoredValue::State::Null;
        continue;
      }
      const std::uint16_t entry = le16(page, offsets + 2 * (i - 1));
      const std::size_t start = i == 1 ? data_start : off + (le16(page, offsets + 2 * (i - 2)) & 0x7FFF);
      const std::size_t end = off + (entry & 0x7FFF);
      cell.state = StoredValue::State::Bytes;
      if (start >= end) continue;  // an empty value
      if (end > size) {
        MarkDamaged(state, out, cell);
        continue;
      }
      if (end > cut) {
        MarkOverwritten(out, cell);
        continue;
      }
      cell.off_row = (entry & 0x8000) != 0;
      cell.bytes = page.subspan(start, end - start);
      if (texts || cell.off_row) FormatVariableValue(state, source, ci, cell.bytes, cell.off_row, out);
    } else {
      // A type the decoder does not take apart: its place is unknown, the rest of the
      // row still decodes by its own offsets.
      cell.state = StoredValue::State::Absent;
      out = UndecodedTypePlaceholder(c);
      ++state.damaged_values;
    }
  }
  return true;
}

// The row just decoded as the typed values the catalogue keeps: integers and bits as
// numbers, binary values stored in the row as their bytes, any other value by the
// text the row shows for it.
void TypedSystemValues(BrowseState& state, const SparseLayout& layout) {
  std::vector<SystemValue>& values = state.row_system_values;
  values.resize(state.row_stored.size());
  for (std::size_t ci = 0; ci < values.size(); ++ci) {
    SystemValue& v = values[ci];
    const StoredValue& cell = state.row_stored[ci];
    v = SystemValue{};
    v.text = state.row_values[ci];
    switch (cell.state) {
      case StoredValue::State::Null: v.kind = SystemValue::Kind::Null; break;
      case StoredValue::State::Damaged:
      case StoredValue::State::Absent: v.kind = SystemValue::Kind::Damaged; break;
      case StoredValue::State::Bytes: {
        v.kind = SystemValue::Kind::Text;
        if (cell.off_row) break;
        const SqlValue value = DecodeSqlValue(layout.columns[ci], cell.bytes, false, ColumnDecoder(state, ci));
        if (value.state != SqlValue::State::Value) break;
        if (value.form == SqlForm::Integer || value.form == SqlForm::Bit) {
          v.kind = SystemValue::Kind::Integer;
          v.integer = value.integer;
        } else if (value.form == SqlForm::Binary) {
          v.kind = SystemValue::Kind::Bytes;
          v.bytes = value.bytes;
        }
        break;
      }
    }
  }
}

// The bytes of a deleted record that tell it apart (status byte A aside, up to where
// its own bytes end), empty when there are none.
std::string_view DeletedRecordBody(ByteSpan page, const RecordExtent& extent, std::size_t cut) {
  const std::size_t body_end = std::min(extent.body_end, cut);
  if (body_end <= extent.start + 1) return {};
  return {reinterpret_cast<const char*>(page.data()) + extent.start + 1, body_end - extent.start - 1};
}

// The key under which a table read remembers a deleted record it delivered: a hash of
// its bytes, a partial record apart from a whole one with the same leading bytes.
std::uint64_t DeletedRecordKey(ByteSpan page, const RecordExtent& extent, std::size_t cut, RowState state) {
  return std::hash<std::string_view>{}(DeletedRecordBody(page, extent, cut)) ^
         (state == RowState::Partial ? 0x9E3779B97F4A7C15ULL : 0);
}

// A live record of the page as a deleted one is compared with it: where its bytes
// (status byte A aside) start, how many there are, and their first eight (fewer for a
// shorter record, zeros after them), which tell nearly every pair of records apart
// before their bytes are compared whole.
struct LiveBody {
  std::size_t start = 0;
  std::size_t length = 0;
  std::uint64_t head = 0;
};

std::uint64_t BodyHead(const std::uint8_t* body, std::size_t length) {
  std::uint64_t head = 0;
  std::memcpy(&head, body, std::min<std::size_t>(length, sizeof head));
  return head;
}

LiveBody LiveBodyOf(ByteSpan page, const RecordExtent& extent) {
  LiveBody l;
  l.start = extent.start + 1;
  l.length = extent.body_end - l.start;
  l.head = BodyHead(page.data() + l.start, l.length);
  return l;
}

// A deleted record decoded and delivered with its origin, unless its bytes (status
// byte A aside) are those of a live record of the page or of a deleted row already
// delivered by this table read. cut: where its own bytes end (partial records); key:
// DeletedRecordKey of the record.
void DeliverDeletedRow(BrowseState& state, const PageSource* source, ByteSpan page, const RowOrigin& origin,
                       const RecordExtent& extent, std::size_t cut, std::uint64_t key, std::span<const LiveBody> live,
                       bool texts, const SparseLayout& sparse_layout, RowSink& sink) {
  const std::string_view body = DeletedRecordBody(page, extent, cut);
  if (body.empty()) return;
  if (origin.state != RowState::Partial) {
    const std::uint64_t head = BodyHead(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    for (const LiveBody& l : live) {
      if (l.length != body.size() || l.head != head) continue;
      if (std::memcmp(page.data() + l.start, body.data(), body.size()) == 0) return;
    }
  }
  if (state.deleted_rows_seen.Contains(key)) return;
  try {
    if (!DecodeRecord(state, source, page, extent.start, texts, sparse_layout, cut)) return;
    state.deleted_rows_seen.Insert(key);
    sink.AddDecodedRowAt(origin, state.row_values, state.row_stored, state.row_lobs);
  } catch (const std::exception&) {
    // A deleted record that cannot be decoded gives no row; live rows are not touched.
  }
}

// Whether two schemas lay out records alike (the column fields the page walk reads).
bool SameRecordLayout(const TableSchema& x, const TableSchema& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const ColumnRow& a = x[i];
    const ColumnRow& b = y[i];
    if (a.xtype != b.xtype || a.typestat != b.typestat || a.xusertype != b.xusertype || a.length != b.length ||
        a.xprec != b.xprec || a.xscale != b.xscale || a.colid != b.colid || a.xoffset != b.xoffset ||
        a.bitpos != b.bitpos || a.colstat != b.colstat || a.colorder != b.colorder)
      return false;
  }
  return true;
}

}  // namespace

// What the page walk takes from the table's schema, taken again only when the schema
// changes (a table read walks thousands of pages of one schema), and the lists it
// fills for each page, kept so that a page allocates nothing.
struct PageWalkCache {
  TableSchema schema;
  SparseLayout sparse_layout;
  RecordShape shape;
  std::vector<RecordExtent> referenced;
  std::vector<LiveBody> live;
  std::vector<std::uint64_t> ghost_keys;  // per ghost slot, in slot order
  std::vector<UnreferencedRecord> unreferenced;
  std::vector<std::uint64_t> unreferenced_keys;
};

namespace {

PageWalkCache& PageWalkCacheFor(BrowseState& state) {
  if (!state.page_walk) state.page_walk = std::make_shared<PageWalkCache>();
  PageWalkCache& cache = *state.page_walk;
  const TableSchema& schema = state.catalog.TableSchema;
  if (cache.schema.empty() || !SameRecordLayout(cache.schema, schema)) {
    cache.schema = schema;
    cache.sparse_layout = SparseLayoutOf(schema);
    cache.shape = RecordShapeOf(schema);
  }
  return cache;
}

}  // namespace

SlotWalk PlausibleSlots(ByteSpan page, std::uint16_t recorded_slots) {
  SlotWalk walk;
  const std::size_t limit = kPageSize / 2;
  walk.slots = std::min<std::size_t>(recorded_slots, limit);
  if (page.size() < kPageSize) return walk;
  const std::size_t free_data = le16(page, header::kFreeData);
  if (free_data < kPageHeaderSize || free_data > kPageSize) {
    walk.damaged = true;
    return walk;
  }
  // The slot array grows down from the page's end and never reaches the records.
  const std::size_t room = (kPageSize - free_data) / 2;
  if (recorded_slots > room) {
    walk.slots = room;
    walk.damaged = true;
    return walk;
  }
  if (recorded_slots == 0 && free_data > kPageHeaderSize) {
    // Records are stored but no slot is counted: follow the entries while they point
    // at a record below the free-space pointer.
    std::size_t k = 0;
    for (; k < room; ++k) {
      const std::size_t off = SlotOffset(page, k);
      if (off < kPageHeaderSize || off >= free_data) break;
    }
    if (k > 0) {
      walk.slots = k;
      walk.damaged = true;
    }
  }
  return walk;
}

void WalkPageRecords(BrowseState& state, ByteSpan page, std::uint16_t slot_count, RowSink& sink,
                     std::int32_t objectId, const PageSource* source, std::int32_t page_number) {
  Catalog& catalog = state.catalog;
  const bool to_catalog = catalog.loading && IsSystemBaseTable(catalog.version, objectId);
  const bool texts = to_catalog || sink.WantsTexts();
  state.row_values.resize(catalog.TableSchema.size());
  state.row_lobs.resize(catalog.TableSchema.size());
  state.row_stored.resize(catalog.TableSchema.size());
  if (page.size() < kPageSize) return;
  page = page.first(kPageSize);
  PageWalkCache& cache = PageWalkCacheFor(state);
  const SparseLayout& sparse_layout = cache.sparse_layout;
  const RowReadMode mode = catalog.loading ? RowReadMode::Live : state.read_mode;
  // A slot count beyond the slot array (damage) stops where the page starts.
  const std::size_t slots = std::min<std::size_t>(slot_count, kPageSize / 2);
  // With deleted rows asked for: where the records the slot array points at lie, and
  // the keys of its ghosts, whose places in the set of rows delivered start loading now.
  std::vector<RecordExtent>& referenced = cache.referenced;
  std::vector<LiveBody>& live = cache.live;
  std::vector<std::uint64_t>& ghost_keys = cache.ghost_keys;
  referenced.clear();
  live.clear();
  ghost_keys.clear();
  if (mode != RowReadMode::Live) {
    for (std::size_t k = 0; k < slots; ++k) {
      const std::size_t off = SlotOffset(page, k);
      if (off < kPageHeaderSize || off >= kPageSize) continue;
      referenced.push_back(ExtentOfRecord(page, off));
      const int type = (page[off] >> 1) & 7;
      if (type == 0 || type == 1) live.push_back(LiveBodyOf(page, referenced.back()));
      if (type == 6) {
        ghost_keys.push_back(DeletedRecordKey(page, referenced.back(), kPageSize, RowState::Ghost));
        state.deleted_rows_seen.Prefetch(ghost_keys.back());
      }
    }
  }
  std::size_t next_ghost = 0;
  for (std::size_t k = 0; k < slots; ++k) {
    const std::size_t off = SlotOffset(page, k);
    if ((off > 0 && off < kPageHeaderSize) || off >= kPageSize) {
      // A damaged slot entry loses its own record, counted; the slots after it are
      // still read.
      if (mode != RowReadMode::Deleted) ++state.dropped_records;
      continue;
    }
    if (off == 0) continue;
    const int type = (page[off] >> 1) & 7;
    if (type == 6 && mode != RowReadMode::Live) {
      DeliverDeletedRow(state, source, page, {RowState::Ghost, page_number, static_cast<int>(k), off},
                        ExtentOfRecord(page, off), kPageSize, ghost_keys[next_ghost++], live, texts, sparse_layout,
                        sink);
      continue;
    }
    if (type != 0 && type != 1) continue;
    if (mode == RowReadMode::Deleted) continue;
    try {
      if (!DecodeRecord(state, source, page, off, texts, sparse_layout)) {
        ++state.dropped_records;
        continue;
      }
      if (to_catalog) {
        TypedSystemValues(state, sparse_layout);
        StoreSystemRow(catalog, objectId, state.row_system_values);
      } else if (mode == RowReadMode::Live) {
        sink.AddDecodedRow(state.row_values, state.row_stored, state.row_lobs);
      } else {
        sink.AddDecodedRowAt({RowState::Live, page_number, static_cast<int>(k), off}, state.row_values,
                             state.row_stored, state.row_lobs);
      }
    } catch (const std::exception&) {
      // A record that cannot be decoded or delivered loses its row; the page goes on.
      ++state.dropped_records;
    }
  }
  if (mode == RowReadMode::Live) return;
  std::vector<UnreferencedRecord>& found = cache.unreferenced;
  FindUnreferencedRecords(page, cache.shape, referenced, kPageSize - 2 * slots, found);
  std::vector<std::uint64_t>& keys = cache.unreferenced_keys;
  keys.clear();
  for (const UnreferencedRecord& r : found) {
    keys.push_back(DeletedRecordKey(page, r.extent, r.cut, r.state));
    state.deleted_rows_seen.Prefetch(keys.back());
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const UnreferencedRecord& r = found[i];
    DeliverDeletedRow(state, source, page, {r.state, page_number, -1, r.extent.start}, r.extent, r.cut, keys[i], live,
                      texts, sparse_layout, sink);
  }
}

int ExtractPageRows(BrowseState& state, const PageSource& source, RowSink& sink, std::int32_t objectId,
                    std::int32_t pageNumber) {
  const std::size_t record = source.record_size > 0 ? static_cast<std::size_t>(source.record_size) : 0;
  if (state.page_buffer.size() < std::max(record, kPageSize)) state.page_buffer.assign(std::max(record, kPageSize), 0);
  MutableByteSpan buffer(state.page_buffer);
  if (record < kPageSize || !source.ReadGlobalPage(pageNumber, buffer)) return 1;
  // A page whose checksum or torn bits fail is still read (its records may be
  // whole), but its rows can hold wrong bytes: the page is named.
  if (source.PageInDoubt(pageNumber, ByteSpan(buffer).first(kPageSize))) {
    WriteLog("数据页" + std::to_string(pageNumber) + "校验失败,仍读出其中的行");
    state.failed_check_pages.push_back(pageNumber);
  }
  RestoreTornBits(buffer.first(kPageSize));
  const std::uint16_t slots = state.summary.at(pageNumber).slot_count;
  WriteLog(std::to_string(objectId) + "数据页" + std::to_string(pageNumber) + "slotcn" + std::to_string(slots));
  const SlotWalk walk = PlausibleSlots(ByteSpan(buffer).first(kPageSize), slots);
  if (walk.damaged) {
    WriteLog("数据页" + std::to_string(pageNumber) + "页头与槽数组不符,按槽数组读" + std::to_string(walk.slots) + "个槽");
    state.damaged_pages.push_back(pageNumber);
  }
  WalkPageRecords(state, ByteSpan(buffer).first(kPageSize), static_cast<std::uint16_t>(walk.slots), sink, objectId,
                  &source, pageNumber);
  return 0;
}

}  // namespace mdfs
