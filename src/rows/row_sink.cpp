/*
 * Receives decoded rows and either keeps them in memory as a grid for display or writes them as
 * CSV or tab-separated text. GridRowSink stores every cell row-major in one flat vector, with NULL
 * flags at the same indices and off-row value references in a map keyed by that index, and bumps a
 * revision counter on each change. DelimitedRowSink gathers its output in a buffer, writes it out
 * past 64 KiB and on Flush, and writes the header only on its first PrepareRowGrid.
 * OriginColumnsRowSink puts each row's state, page, slot and offset before its values.
 * PrepareRowGrid must precede a sink's rows: it sets the column count and which columns skip
 * escaping.
 */
#include "rows/row_sink.h"

#include <algorithm>
#include <cstring>

#include "catalog/sql_type.h"
#include "rows/value_format.h"

namespace mdfs {

namespace {
// A table of the bytes that make a field need quoting or escaping.
template <char A, char B, char C, char D>
struct SpecialBytes {
  bool is[256] = {};
  constexpr SpecialBytes() {
    // Built at compile time, so a lookup in the byte loop of FindSpecial costs one index.
    for (char c : {A, B, C, D}) is[static_cast<unsigned char>(c)] = true;
  }
};

// Nonzero when one of the eight bytes of x is b.
constexpr std::uint64_t HasByte(std::uint64_t x, char b) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // The XOR turns each byte equal to b into zero, so the test becomes whether x holds a zero byte.
  const std::uint64_t v = x ^ (kOnes * static_cast<unsigned char>(b));
  // A zero byte borrows in the subtraction and sets its top bit, which ~v keeps. For example, a
  // byte 0x00 gives 0xFF & 0xFF & 0x80 = 0x80, while a byte 0x01 gives 0x00 and 0x80 gives 0x7F &
  // 0x7F & 0x80 = 0.
  return (v - kOnes) & ~v & 0x8080808080808080ull;
}

// Index of the first byte of text that is one of the special bytes, or npos. Eight
// bytes are tested at a time while none of them is special (most fields hold none).
template <char A, char B, char C, char D>
std::size_t FindSpecial(const std::string& text) {
  static constexpr SpecialBytes<A, B, C, D> kSpecial;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Stops at the first block holding a special byte. The byte loop below then starts at that
  // block's first byte, so the index it returns is exact. A tail shorter than eight bytes is
  // scanned only by the byte loop.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (HasByte(x, A) | HasByte(x, B) | HasByte(x, C) | HasByte(x, D)) break;
  }
  for (; i < n; ++i)
    if (kSpecial.is[p[i]]) return i;
  return std::string::npos;
}
}  // namespace

void GridRowSink::PrepareRowGrid(const TableSchema& schema) {
  columns_ = static_cast<int>(schema.size());
  headers_.clear();
  for (const ColumnRow& c : schema) headers_.push_back(c.name);
  cells_.clear();
  nulls_.clear();
  lobs_.clear();
  rows_ = 0;
  ++revision_;
}

void GridRowSink::ClearRows() {
  cells_.clear();
  nulls_.clear();
  lobs_.clear();
  rows_ = 0;
  ++revision_;
}

void GridRowSink::AddGridRow(std::span<const std::string> values) {
  // A short value list is padded with empty texts and extra values are dropped, so every row takes
  // exactly columns_ cells.
  for (int i = 0; i < columns_; ++i)
    cells_.push_back(static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : std::string());
  // New cells start as not NULL; AddDecodedRow sets its flags only after this.
  nulls_.resize(cells_.size(), false);
  ++rows_;
  ++revision_;
}

void GridRowSink::AddDecodedRow(std::span<const std::string> values, std::span<const StoredValue> stored,
                                std::span<const LobRef> lobs) {
  // The new row's first cell index, taken before AddGridRow grows cells_, so lobs_ and nulls_
  // address the same cells.
  const std::size_t first = cells_.size();
  for (std::size_t i = 0; i < lobs.size() && i < static_cast<std::size_t>(columns_); ++i)
    if (!lobs[i].pointer.empty()) lobs_[first + i] = lobs[i];
  AddGridRow(values);
  // Damaged values are flagged like NULLs, so IsNull is true for both.
  for (std::size_t i = 0; i < stored.size() && i < static_cast<std::size_t>(columns_); ++i) {
    const StoredValue::State state = stored[i].state;
    if (state == StoredValue::State::Null || state == StoredValue::State::Damaged) nulls_[first + i] = true;
  }
}

bool GridRowSink::IsNull(int column, int row) const {
  // Rows and columns are 1-based here; anything outside the grid reads as not NULL rather than
  // failing.
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return false;
  return nulls_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column - 1)];
}

const LobRef* GridRowSink::Lob(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return nullptr;
  const auto it = lobs_.find(static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                             static_cast<std::size_t>(column - 1));
  return it == lobs_.end() ? nullptr : &it->second;
}

std::string GridRowSink::Cell(int column, int row) const {
  if (column < 0 || column > columns_ || row < 0) return {};
  // Row 0 is the header row and column 0 the row-number column. For example, with columns_ = 3,
  // Cell(1, 2) reads index (2 - 1) * 3 + (1 - 1) = 3.
  if (row == 0) return column == 0 ? std::string() : headers_[static_cast<std::size_t>(column - 1)];
  if (row > rows_) return {};
  if (column == 0) return std::to_string(row);
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column - 1)];
}

DelimitedRowSink::DelimitedRowSink(std::FILE* out, Format format, std::int64_t limit)
    : out_(out), format_(format), limit_(limit) {
  // Room for two 64 KiB write-outs, so EndLine's batches rarely reallocate.
  buffer_.reserve(1 << 17);
}

DelimitedRowSink::~DelimitedRowSink() { Flush(); }

bool DelimitedRowSink::Flush() {
  if (!buffer_.empty()) {
    // failed_ is never cleared: one short write makes every later Flush return false.
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  if (std::fflush(out_) != 0) failed_ = true;
  return !failed_;
}

void DelimitedRowSink::Field(const std::string& text) {
  if (format_ == Format::Csv) {
    if (FindSpecial<',', '"', '\r', '\n'>(text) == std::string::npos) {
      buffer_ += text;
      return;
    }
    // Quoted, each quote doubled: the runs between quotes are copied whole.
    buffer_.push_back('"');
    std::size_t from = 0;
    // Each quote is copied with the run before it and then written once more. For a"b: a" is
    // appended, then ", then b, giving "a""b" once the surrounding quotes are added.
    for (std::size_t q; (q = text.find('"', from)) != std::string::npos; from = q + 1) {
      buffer_.append(text, from, q + 1 - from);
      buffer_.push_back('"');
    }
    buffer_.append(text, from, std::string::npos);
    buffer_.push_back('"');
    return;
  }
  // The tab format escapes rather than quotes: tab, CR, LF and backslash become two-character
  // backslash sequences, so each field stays on one line.
  if (FindSpecial<'\t', '\r', '\n', '\\'>(text) == std::string::npos) {
    buffer_ += text;
    return;
  }
  for (char ch : text) {
    switch (ch) {
      case '\t': buffer_ += "\\t"; break;
      case '\r': buffer_ += "\\r"; break;
      case '\n': buffer_ += "\\n"; break;
      case '\\': buffer_ += "\\\\"; break;
      default: buffer_.push_back(ch);
    }
  }
}

void DelimitedRowSink::EndLine() {
  buffer_ += format_ == Format::Csv ? "\r\n" : "\n";
  // Lines are written out in batches of at least 64 KiB. A write failure is only recorded in
  // failed_.
  if (buffer_.size() >= (1 << 16)) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
}

namespace {

// A column whose texts hold no separator, quote, line break or backslash: numbers,
// bits, dates and times, GUIDs (and the NULL and damage markers any column shows).
bool ShowsOnlyPlainText(const ColumnRow& column) {
  const SqlTypeInfo* type = SqlTypeOf(column.xtype);
  if (!type) return false;
  switch (type->form) {
    case SqlForm::Integer:
    case SqlForm::Bit:
    case SqlForm::Real:
    case SqlForm::Money:
    case SqlForm::Decimal:
    case SqlForm::Date:
    case SqlForm::Time:
    case SqlForm::DateTime2:
    case SqlForm::DateTimeOffset:
    case SqlForm::SmallDateTime:
    case SqlForm::DateTime:
    case SqlForm::Guid: return true;
    default: return false;
  }
}

}  // namespace

void DelimitedRowSink::PrepareRowGrid(const TableSchema& schema) {
  // Column flags are reset for each schema, but the header is written only once per sink, from the
  // first schema.
  batch_rows_ = 0;
  plain_columns_.assign(schema.size(), false);
  for (std::size_t i = 0; i < schema.size(); ++i) plain_columns_[i] = ShowsOnlyPlainText(schema[i]);
  if (header_written_) return;
  header_written_ = true;
  const char sep = format_ == Format::Csv ? ',' : '\t';
  for (std::size_t i = 0; i < schema.size(); ++i) {
    if (i) buffer_.push_back(sep);
    Field(schema[i].name);
  }
  EndLine();
}

// first is the column index of values[0]. It places the separators (none before column 0) and
// indexes plain_columns_, which must then cover any leading columns written by the caller.
void DelimitedRowSink::Fields(std::span<const std::string> values, std::size_t first) {
  const char sep = format_ == Format::Csv ? ',' : '\t';
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::size_t i = first + k;
    if (i) buffer_.push_back(sep);
    // The texts of plain columns need no scan for characters to quote or escape.
    if (i < plain_columns_.size() && plain_columns_[i]) buffer_ += values[k];
    else Field(values[k]);
  }
}

void DelimitedRowSink::AddGridRow(std::span<const std::string> values) {
  // A row that Full() turns away still counts in batch_rows_ but not in total_rows_.
  ++batch_rows_;
  if (Full()) return;
  ++total_rows_;
  Fields(values, 0);
  EndLine();
}

bool DelimitedRowSink::AddGridRowAt(const RowOrigin& origin, std::span<const std::string> values) {
  ++batch_rows_;
  // Returns true even when the row is turned away, so OriginColumnsRowSink never joins a row for
  // this sink.
  if (Full()) return true;
  ++total_rows_;
  // The origin texts hold no separator, quote, line break or backslash.
  const char sep = format_ == Format::Csv ? ',' : '\t';
  buffer_ += RowStateName(origin.state);
  buffer_.push_back(sep);
  AppendIntegerText(buffer_, origin.page);
  buffer_.push_back(sep);
  // A row no slot points at has a negative slot and gets an empty field.
  if (origin.slot >= 0) AppendIntegerText(buffer_, origin.slot);
  buffer_.push_back(sep);
  AppendIntegerText(buffer_, static_cast<std::int64_t>(origin.offset));
  Fields(values, std::size(kOriginColumns));
  EndLine();
  return true;
}

const char* RowStateName(RowState state) {
  switch (state) {
    case RowState::Live: return "live";
    case RowState::Ghost: return "ghost";
    case RowState::FreeSpace: return "free space";
    case RowState::Partial: return "partial";
    case RowState::OldImage: return "old image";
    case RowState::Deallocated: return "deallocated";
  }
  // Reached only for a value outside the enumerators.
  return "live";
}

void OriginColumnsRowSink::PrepareRowGrid(const TableSchema& schema) {
  TableSchema with_origin;
  with_origin.reserve(schema.size() + std::size(kOriginColumns));
  for (const char* name : kOriginColumns) {
    ColumnRow c;
    c.name = name;
    // The state column is VarChar, so DelimitedRowSink scans its texts. The other origin columns
    // are Int and count as plain text. Their places in plain_columns_ line up with the origin
    // fields AddGridRowAt writes.
    c.xtype = c.xusertype = name == kOriginColumns[0] ? SqlTypeCode(SqlType::VarChar) : SqlTypeCode(SqlType::Int);
    c.length = name == kOriginColumns[0] ? 10 : 4;
    with_origin.push_back(std::move(c));
  }
  with_origin.insert(with_origin.end(), schema.begin(), schema.end());
  inner_.PrepareRowGrid(with_origin);
}

void OriginColumnsRowSink::AddGridRow(std::span<const std::string> values) {
  AddDecodedRowAt(RowOrigin{}, values, {}, {});
}

void OriginColumnsRowSink::AddDecodedRowAt(const RowOrigin& origin, std::span<const std::string> values,
                                           std::span<const StoredValue>, std::span<const LobRef>) {
  // An inner sink that writes the origin itself is done here.
  if (inner_.AddGridRowAt(origin, values)) return;
  // A sink that takes rows only whole: the origin texts and the row joined, written
  // into the strings of the previous row (a row allocates nothing here).
  joined_.resize(std::size(kOriginColumns) + values.size());
  joined_[0] = RowStateName(origin.state);
  const auto set_number = [](std::string& out, std::int64_t n) {
    out.clear();
    AppendIntegerText(out, n);
  };
  set_number(joined_[1], origin.page);
  if (origin.slot < 0) {
    joined_[2].clear();
  } else {
    set_number(joined_[2], origin.slot);
  }
  set_number(joined_[3], static_cast<std::int64_t>(origin.offset));
  // Copy-assignment into the existing strings reuses their capacity from the previous row.
  std::copy(values.begin(), values.end(), joined_.begin() + static_cast<std::ptrdiff_t>(std::size(kOriginColumns)));
  inner_.AddGridRow(joined_);
}

}  // namespace mdfs
