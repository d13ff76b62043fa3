#include "rows/row_extract.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/diagnostic_log.h"
#include "core/page.h"
#include "rows/value_format.h"

namespace mdfs {

namespace {

const std::string kNull = "<NULL>";

// Decodes the record at off into state.row_values (texts only where asked for, and
// for values stored off the row) and state.row_stored; false when the record is too
// damaged to give a row.
bool DecodeRecord(BrowseState& state, ByteSpan page, std::size_t off, bool texts) {
  const TableSchema& schema = state.catalog.TableSchema;
  std::vector<std::string>& values = state.row_values;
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

  for (std::size_t ci = 0; ci < schema.size(); ++ci) {
    const ColumnRow& c = schema[ci];
    std::string& out = values[ci];
    StoredValue& cell = stored[ci];
    out.clear();
    cell = StoredValue{};
    const std::int32_t j = c.colorder;
    if (j > static_cast<std::int32_t>(8 * b)) {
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
      if (c.xoffset < 0 || c.length < 0 ||
          static_cast<std::int64_t>(c.xoffset) + c.length > static_cast<std::int64_t>(f) ||
          !InBounds(size, off + static_cast<std::size_t>(c.xoffset), static_cast<std::size_t>(c.length))) {
        out = kNull;
        cell.state = StoredValue::State::Damaged;
        continue;
      }
      cell.state = StoredValue::State::Bytes;
      cell.bytes = page.subspan(off + static_cast<std::size_t>(c.xoffset), static_cast<std::size_t>(c.length));
      if (texts) FormatColumnValue(c, 0, false, cell.bytes, state.decoder, out);
    } else if (IsVariableLengthType(c.xtype)) {
      const std::size_t i = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(c.xoffset)));
      if (!has_var || i == 0 || i > v) {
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
        out = kNull;
        cell.state = StoredValue::State::Damaged;
        continue;
      }
      cell.off_row = (entry & 0x8000) != 0;
      cell.bytes = page.subspan(start, end - start);
      if (texts || cell.off_row)
        FormatColumnValue(c, static_cast<std::uint32_t>(end - start), cell.off_row, cell.bytes, state.decoder, out);
    }
    // Any other type code: no value is decoded, the text stays empty.
  }
  return true;
}

}  // namespace

void WalkPageRecords(BrowseState& state, ByteSpan page, std::uint16_t slot_count, RowSink& sink,
                     std::int32_t objectId) {
  Catalog& catalog = state.catalog;
  const bool to_catalog = catalog.loading && IsSystemBaseTable(catalog.version, objectId);
  const bool texts = to_catalog || sink.WantsTexts();
  state.row_values.resize(catalog.TableSchema.size());
  state.row_stored.resize(catalog.TableSchema.size());
  if (page.size() < kPageSize) return;
  // A slot count beyond the slot array (damage) stops where the page starts.
  const std::size_t slots = std::min<std::size_t>(slot_count, kPageSize / 2);
  for (std::size_t k = 0; k < slots; ++k) {
    const std::size_t off = SlotOffset(page, k);
    if ((off > 0 && off < kPageHeaderSize) || off >= kPageSize) return;
    if (off == 0) continue;
    const int type = (page[off] >> 1) & 7;
    if (type != 0 && type != 1) continue;
    try {
      if (!DecodeRecord(state, page.first(kPageSize), off, texts)) {
        ++state.dropped_records;
        continue;
      }
      if (to_catalog) {
        StoreSystemRow(catalog, objectId, state.row_values);
      } else {
        sink.AddDecodedRow(state.row_values, state.row_stored);
      }
    } catch (const std::exception&) {
      // A record that cannot be decoded or delivered loses its row; the page goes on.
      ++state.dropped_records;
    }
  }
}

int ExtractPageRows(BrowseState& state, const PageSource& source, RowSink& sink, std::int32_t objectId,
                    std::int32_t pageNumber) {
  const std::size_t record = source.record_size > 0 ? static_cast<std::size_t>(source.record_size) : 0;
  if (state.page_buffer.size() < std::max(record, kPageSize)) state.page_buffer.assign(std::max(record, kPageSize), 0);
  MutableByteSpan buffer(state.page_buffer);
  if (record < kPageSize || !source.ReadGlobalPage(pageNumber, buffer)) return 1;
  RestoreTornBits(buffer.first(kPageSize));
  const std::uint16_t slots = state.summary.at(pageNumber).slot_count;
  WriteLog(std::to_string(objectId) + "数据页" + std::to_string(pageNumber) + "slotcn" + std::to_string(slots));
  WalkPageRecords(state, ByteSpan(buffer).first(kPageSize), slots, sink, objectId);
  return 0;
}

}  // namespace mdfs
