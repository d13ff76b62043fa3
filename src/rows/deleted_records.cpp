#include "rows/deleted_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "catalog/sql_type.h"
#include "core/page.h"

namespace mdfs {

namespace {

constexpr std::size_t kVersionTag = 14;   // behind a record whose status byte A has 0x40
constexpr std::size_t kForwardingStub = 9;
constexpr std::size_t kSmallestRecord = 7;  // status bytes, fixed-part end, column count, one bitmap byte

// What the records the slot array points at say of the table's layout: a table whose
// columns changed keeps records of its old layout, and the live ones show it.
// At most kMostLayouts distinct layouts are kept: a page holds few, and a page whose
// records claim more is damaged.
constexpr std::size_t kMostLayouts = 16;
struct PageLayouts {
  std::array<std::pair<std::size_t, std::size_t>, kMostLayouts> fixed_end_and_columns{};
  std::size_t layouts = 0;
  std::size_t max_columns = 0;
  std::size_t max_variable = 0;
  bool Has(std::size_t f, std::size_t n) const {
    const auto end = fixed_end_and_columns.begin() + static_cast<std::ptrdiff_t>(layouts);
    return std::find(fixed_end_and_columns.begin(), end, std::make_pair(f, n)) != end;
  }
};

PageLayouts LayoutsOf(ByteSpan page, std::span<const RecordExtent> referenced) {
  PageLayouts layouts;
  const std::size_t size = page.size();
  for (const RecordExtent& r : referenced) {
    const std::size_t off = r.start;
    if (!InBounds(size, off, 4)) continue;
    const std::uint8_t a = page[off];
    const int type = (a >> 1) & 7;
    if (type != 0 && type != 6) continue;
    const std::size_t f = le16(page, off + 2);
    if (f < 4 || !InBounds(size, off + f, 2)) continue;
    const std::size_t n = le16(page, off + f);
    const auto pair = std::make_pair(f, n);
    if (!layouts.Has(f, n) && layouts.layouts < kMostLayouts) layouts.fixed_end_and_columns[layouts.layouts++] = pair;
    layouts.max_columns = std::max(layouts.max_columns, n);
    const std::size_t vars_at = off + f + 2 + (n + 7) / 8;
    if ((a & 0x20) && InBounds(size, vars_at, 2)) layouts.max_variable = std::max<std::size_t>(layouts.max_variable, le16(page, vars_at));
  }
  return layouts;
}

// Where the fixed part of a record of the table with n columns ends: behind the last
// fixed column among the first n.
std::size_t FixedEndFor(const RecordShape& shape, std::size_t n) {
  std::size_t end = 4;
  for (const RecordShape::Column& c : shape.columns)
    if (c.fixed && !c.sparse && static_cast<std::size_t>(c.order) <= n) end = std::max(end, c.offset + c.length);
  return end;
}

// How many variable columns a record of the table with n columns can hold: the
// highest variable place among its first n columns, and the sparse vector.
std::size_t VariableColumnsFor(const RecordShape& shape, std::size_t n) {
  std::size_t places = 0;
  bool sparse = false;
  for (const RecordShape::Column& c : shape.columns) {
    if (c.sparse) sparse = true;
    else if (!c.fixed && static_cast<std::size_t>(c.order) <= n) places = std::max(places, c.var_index);
  }
  return places + (sparse ? 1 : 0);
}

// The record header at off, parsed as the table's layout allows (see the header).
struct Parsed {
  RecordExtent extent;
  std::size_t header_end = 0;  // behind the offset array (or the null bitmap)
  std::size_t columns = 0;
  std::size_t variables = 0;
  std::size_t bitmap = 0;
  std::size_t offsets = 0;
};

bool IsNullAt(ByteSpan page, const Parsed& p, std::int32_t order) {
  const auto bit = static_cast<std::size_t>(order - 1);
  return ((page[p.bitmap + bit / 8] >> (bit % 8)) & 1) != 0;
}

bool ParseHeader(ByteSpan page, std::size_t off, const RecordShape& shape, const PageLayouts& layouts, Parsed& p) {
  const std::size_t size = page.size();
  if (!InBounds(size, off, 4)) return false;
  const std::uint8_t a = page[off];
  if (page[off + 1] != 0) return false;
  const std::size_t f = le16(page, off + 2);
  if (f < 4 || !InBounds(size, off + f, 2)) return false;
  const std::size_t n = le16(page, off + f);
  if (n == 0 || n > std::max(shape.record_columns, layouts.max_columns)) return false;
  const std::size_t known = std::min(n, shape.record_columns);
  const bool worked_out = known < shape.fixed_end_for.size() && known < shape.variable_columns_for.size();
  if (f != (worked_out ? shape.fixed_end_for[known] : FixedEndFor(shape, n)) && !layouts.Has(f, n)) return false;
  const std::size_t b = (n + 7) / 8;
  p.bitmap = off + f + 2;
  if (!InBounds(size, p.bitmap, b)) return false;
  std::size_t pos = p.bitmap + b;
  std::size_t v = 0;
  if (a & 0x20) {
    if (!InBounds(size, pos, 2)) return false;
    v = le16(page, pos);
    // No more variable columns than the table has among its first n columns (a record
    // of an older layout with the same counts would read its values into wrong columns),
    // unless a live record of the page has this layout.
    if (v == 0 || v > (layouts.Has(f, n) ? std::max(layouts.max_variable, shape.variable_columns)
                                         : worked_out ? shape.variable_columns_for[known]
                                                      : VariableColumnsFor(shape, n)))
      return false;
    p.offsets = pos + 2;
    if (!InBounds(size, p.offsets, 2 * v)) return false;
    pos = p.offsets + 2 * v;
  }
  p.header_end = pos;
  std::size_t previous = pos - off;
  for (std::size_t i = 0; i < v; ++i) {
    const std::size_t e = le16(page, p.offsets + 2 * i) & 0x7FFF;
    if (e < previous) return false;
    previous = e;
  }
  p.extent.start = off;
  p.extent.body_end = off + previous;
  p.extent.end = p.extent.body_end + ((a & 0x40) ? kVersionTag : 0);
  if (p.extent.end > size) return false;
  p.columns = n;
  p.variables = v;

  for (const RecordShape::Column& c : shape.columns) {
    if (c.sparse || c.order <= 0 || static_cast<std::size_t>(c.order) > n) continue;
    const bool null = IsNullAt(page, p, c.order);
    if (null && c.not_null) return false;
    if (c.fixed || c.var_index == 0) continue;
    if (c.var_index > v) {
      // Trailing NULL variable columns are not stored.
      if (!null) return false;
    } else if (null) {
      const std::size_t i = c.var_index;
      const std::size_t start = i == 1 ? p.header_end - off : le16(page, p.offsets + 2 * (i - 2)) & 0x7FFF;
      if ((le16(page, p.offsets + 2 * (i - 1)) & 0x7FFF) != start) return false;
    }
  }
  return true;
}

std::uint64_t LittleEndian(ByteSpan bytes, std::size_t from, std::size_t count) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < count && from + k < bytes.size(); ++k) v |= static_cast<std::uint64_t>(bytes[from + k]) << (8 * k);
  return v;
}

std::uint64_t TenTo(std::int32_t n) {
  std::uint64_t v = 1;
  for (std::int32_t k = 0; k < n && k < 19; ++k) v *= 10;
  return v;
}

constexpr std::uint64_t kLastDay = 3652058;  // 9999-12-31, in days since 0001-01-01

bool TimeFits(ByteSpan v, std::size_t width, std::int32_t scale) {
  return LittleEndian(v, 0, width) < 86400ULL * TenTo(std::clamp(scale, 0, 7));
}

// A fixed value SQL Server could have written for the column.
bool FixedValuePossible(const RecordShape::Column& c, ByteSpan v) {
  const SqlTypeInfo* type = c.type;
  if (!type) return true;
  switch (type->form) {
    case SqlForm::DateTime: {
      if (v.size() != 8) return true;
      const auto days = static_cast<std::int32_t>(LittleEndian(v, 4, 4));
      return LittleEndian(v, 0, 4) < 25920000 && days >= -53690 && days <= 2958463;
    }
    case SqlForm::SmallDateTime: return v.size() != 4 || LittleEndian(v, 0, 2) < 1440;
    case SqlForm::Date: return v.size() != 3 || LittleEndian(v, 0, 3) <= kLastDay;
    case SqlForm::Time: return v.size() > 5 || TimeFits(v, v.size(), c.scale);
    case SqlForm::DateTime2:
      return v.size() < 6 || v.size() > 8 ||
             (TimeFits(v, v.size() - 3, c.scale) && LittleEndian(v, v.size() - 3, 3) <= kLastDay);
    case SqlForm::DateTimeOffset: {
      if (v.size() < 8 || v.size() > 10) return true;
      const auto minutes = static_cast<std::int16_t>(LittleEndian(v, v.size() - 2, 2));
      return TimeFits(v, v.size() - 5, c.scale) && LittleEndian(v, v.size() - 5, 3) <= kLastDay && minutes >= -840 &&
             minutes <= 840;
    }
    case SqlForm::Decimal: {
      if (v.empty() || v[0] > 1) return false;
      if (v.size() > 17 || c.precision <= 0 || c.precision > 38) return true;
      unsigned __int128 magnitude = 0;
      for (std::size_t k = v.size(); k-- > 1;) magnitude = (magnitude << 8) | v[k];
      unsigned __int128 limit = 1;
      for (std::int32_t k = 0; k < c.precision; ++k) limit *= 10;
      return magnitude < limit;
    }
    case SqlForm::Real: {
      if (v.size() == 4) {
        float f;
        std::memcpy(&f, v.data(), 4);
        return std::isfinite(f);
      }
      if (v.size() == 8) {
        double d;
        std::memcpy(&d, v.data(), 8);
        return std::isfinite(d);
      }
      return true;
    }
    case SqlForm::UnicodeText: return v.size() % 2 == 0;
    default: return true;
  }
}

// Every whole value of the record (its bytes before cut) possible for its column.
bool ValuesPossible(ByteSpan page, const Parsed& p, const RecordShape& shape, std::size_t cut) {
  const std::size_t off = p.extent.start;
  for (const RecordShape::Column& c : shape.columns) {
    if (c.sparse || !c.checked || c.order <= 0 || static_cast<std::size_t>(c.order) > p.columns) continue;
    if (IsNullAt(page, p, c.order)) continue;
    if (c.fixed) {
      if (off + c.offset + c.length > cut) continue;
      if (!FixedValuePossible(c, page.subspan(off + c.offset, c.length))) return false;
      continue;
    }
    const std::size_t i = c.var_index;
    if (i == 0 || i > p.variables) continue;
    const std::size_t start = i == 1 ? p.header_end : off + (le16(page, p.offsets + 2 * (i - 2)) & 0x7FFF);
    const std::uint16_t entry = le16(page, p.offsets + 2 * (i - 1));
    const std::size_t end = off + (entry & 0x7FFF);
    if (end > cut) continue;
    const std::size_t length = end - start;
    if (entry & 0x8000) {
      // A pointer: a text pointer, or a row-overflow or (max) root of 24 bytes and 12 per further part.
      if (!MayLiveOffRow(c.xtype) || !(length == 16 || (length >= 24 && (length - 24) % 12 == 0))) return false;
    } else if (!FixedValuePossible(c, page.subspan(start, length))) {
      return false;
    }
  }
  return true;
}

}  // namespace

RecordExtent ExtentOfRecord(ByteSpan page, std::size_t off) {
  const std::size_t size = page.size();
  RecordExtent r{off, off + 1, off + 1};
  if (!InBounds(size, off, 4)) return r;
  const std::uint8_t a = page[off];
  if (((a >> 1) & 7) == 2) {
    r.body_end = r.end = std::min(size, off + kForwardingStub);
    return r;
  }
  const std::size_t f = le16(page, off + 2);
  if (f < 4 || !InBounds(size, off + f, 2)) return r;
  std::size_t body = off + f + 2 + (le16(page, off + f) + 7) / 8;
  if ((a & 0x20) && InBounds(size, body, 2)) {
    const std::size_t v = le16(page, body);
    body += 2 + 2 * v;
    if (v > 0 && body <= size) body = std::max(body, off + (le16(page, body - 2) & 0x7FFF));
  }
  r.body_end = std::min(body, size);
  r.end = std::min(r.body_end + ((a & 0x40) ? kVersionTag : 0), size);
  return r;
}

RecordShape RecordShapeOf(const TableSchema& schema) {
  RecordShape shape;
  for (const ColumnRow& c : schema) {
    RecordShape::Column col;
    col.order = c.colorder;
    col.sparse = IsSparseColumn(c);
    col.not_null = (c.typestat & 1) != 0;
    col.xtype = c.xtype;
    col.precision = c.xprec;
    col.scale = c.xscale;
    col.type = SqlTypeOf(c.xtype);
    col.checked = col.type != nullptr;
    if (IsFixedLengthType(c.xtype)) {
      col.fixed = true;
      if (c.xoffset < 4 || c.length <= 0) col.checked = false;
      col.offset = static_cast<std::size_t>(std::max(c.xoffset, 0));
      col.length = static_cast<std::size_t>(std::max(c.length, 0));
    } else if (IsVariableLengthType(c.xtype) && c.xoffset < 0) {
      col.var_index = static_cast<std::size_t>(-static_cast<std::int64_t>(c.xoffset));
    } else {
      col.checked = false;
    }
    if (col.sparse) {
      shape.variable_columns = std::max<std::size_t>(shape.variable_columns, 1);
    } else {
      shape.record_columns = std::max<std::size_t>(shape.record_columns, static_cast<std::size_t>(std::max(c.colorder, 0)));
      shape.variable_columns = std::max(shape.variable_columns, col.var_index);
    }
    shape.columns.push_back(col);
  }
  // A sparse vector is the variable column after the last ordinary one.
  for (const RecordShape::Column& c : shape.columns)
    if (c.sparse) {
      ++shape.variable_columns;
      break;
    }
  // No column has a null bitmap position beyond record_columns, so a record claiming
  // more columns lays out as one with record_columns.
  for (std::size_t n = 0; n <= shape.record_columns; ++n) {
    shape.fixed_end_for.push_back(FixedEndFor(shape, n));
    shape.variable_columns_for.push_back(VariableColumnsFor(shape, n));
  }
  return shape;
}

void FindUnreferencedRecords(ByteSpan page, const RecordShape& shape, std::vector<RecordExtent>& referenced,
                             std::size_t slot_array, std::vector<UnreferencedRecord>& found) {
  found.clear();
  if (page.size() < kPageSize || shape.record_columns == 0) return;
  const std::size_t limit = std::min(slot_array, kPageSize);
  const std::size_t free_data = std::clamp<std::size_t>(le16(page, header::kFreeData), kPageHeaderSize, limit);
  const PageLayouts layouts = LayoutsOf(page, referenced);
  std::vector<RecordExtent>& taken = referenced;
  // Slots of rows inserted in key order point at records in page order already.
  const auto by_start = [](const RecordExtent& x, const RecordExtent& y) { return x.start < y.start; };
  if (!std::is_sorted(taken.begin(), taken.end(), by_start)) std::sort(taken.begin(), taken.end(), by_start);

  std::size_t next_taken = 0;
  std::size_t pos = kPageHeaderSize;
  while (pos + kSmallestRecord <= limit) {
    while (next_taken < taken.size() && taken[next_taken].end <= pos) ++next_taken;
    if (next_taken < taken.size() && taken[next_taken].start <= pos) {
      pos = taken[next_taken].end;
      continue;
    }
    const std::uint8_t a = page[pos];
    const int type = (a >> 1) & 7;
    // Status byte A of a data record: null bitmap present, no unused bits, primary or ghost.
    if ((a & 0x91) != 0x10 || (type != 0 && type != 6)) {
      ++pos;
      continue;
    }
    const std::size_t next = next_taken < taken.size() ? std::min(taken[next_taken].start, limit) : limit;
    Parsed p;
    if (!ParseHeader(page, pos, shape, layouts, p)) {
      ++pos;
      continue;
    }
    const bool whole = p.extent.end <= next;
    const std::size_t cut = whole ? p.extent.end : next;
    if ((!whole && p.header_end > cut) || !ValuesPossible(page, p, shape, cut)) {
      ++pos;
      continue;
    }
    UnreferencedRecord r;
    r.extent = p.extent;
    r.cut = cut;
    r.state = !whole ? RowState::Partial
              : pos >= free_data ? RowState::FreeSpace
              : type == 6       ? RowState::Ghost
                                : RowState::OldImage;
    found.push_back(r);
    pos = cut;
  }
}

}  // namespace mdfs
