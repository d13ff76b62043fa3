/*
 * Turns one column's stored bytes into a SqlValue. SqlColumnOf copies a catalogue column's type
 * fields into a SqlColumn, and DecodeSqlValue picks the decoding by the type's form: numbers and
 * dates into integer, real, magnitude or ticks, and texts and binaries as their raw bytes. A value
 * with no known type comes back Undecoded. An off-row value of a type that can lie off the row
 * comes back as its pointer bytes.
 */
#include "rows/sql_value.h"

#include <algorithm>
#include <cstring>

namespace mdfs {

namespace {

// Reads at most count bytes, the span's size or 8 bytes, whichever is least. For example, bytes 01
// 02 with count 3 give 0x0201.
std::uint64_t UnsignedLe(ByteSpan bytes, std::size_t count) {
  std::uint64_t v = 0;
  count = std::min({count, bytes.size(), std::size_t{8}});
  for (std::size_t i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

// Time types keep 0 to 7 decimals of the second.
std::int32_t TimeScale(std::int32_t scale) { return std::clamp(scale, 0, 7); }

// Decimal/numeric: sign byte (0 negative) then an unsigned little-endian magnitude
// of up to 16 bytes.
void ReadDecimal(ByteSpan bytes, SqlValue& v) {
  if (bytes.empty()) {
    v.whole = false;
    return;
  }
  // A sign byte of 0 means negative, and any other value means positive.
  v.negative = bytes[0] == 0;
  // Magnitude bytes past the 16th are never read.
  const std::size_t n = std::min<std::size_t>(bytes.size() - 1, 16);
  for (std::size_t i = 0; i < n; ++i) v.magnitude |= static_cast<unsigned __int128>(bytes[1 + i]) << (8 * i);
}

}  // namespace

SqlColumn SqlColumnOf(const ColumnRow& c) {
  return SqlColumn{SqlTypeOf(c.xtype), c.xtype, c.xusertype, c.length, c.xscale, c.bitpos};
}

SqlValue DecodeSqlValue(const SqlColumn& c, ByteSpan value, bool off_row, const CodePageDecoder& decoder) {
  SqlValue v;
  v.type_code = c.code;
  v.user_type = c.user_type;
  v.code_page = &decoder;
  const SqlTypeInfo* type = c.type;
  // The type code and user type are already set, so an undecoded value still says what it was.
  if (!type) {
    v.state = SqlValue::State::Undecoded;
    return v;
  }
  v.form = type->form;
  // For a type that cannot lie off the row, off_row is ignored and the bytes are decoded in place.
  if (off_row && type->off_row) {
    v.state = SqlValue::State::OffRow;
    v.bytes = value;
    return v;
  }
  // A fixed-length value is the column's `length` bytes; a variable one all it has.
  const std::size_t length = c.length > 0 ? static_cast<std::size_t>(c.length) : 0;
  // For a fixed column of length 9, a 12-byte value keeps 9 bytes and a 5-byte value keeps 5.
  const ByteSpan own = type->storage == SqlStorage::Fixed ? value.first(std::min(length, value.size())) : value;
  switch (type->form) {
    case SqlForm::Integer:
      switch (type->type) {
        case SqlType::TinyInt: v.integer = le8(value, 0); break;
        case SqlType::SmallInt: v.integer = les16(value, 0); break;
        case SqlType::Int: v.integer = les32(value, 0); break;
        default: v.integer = les64(value, 0); break;
      }
      break;
    case SqlForm::Bit:
      // A bit position outside 0 to 7 reads as 0.
      v.integer = c.bit_position >= 0 && c.bit_position < 8 && ((le8(value, 0) >> c.bit_position) & 1) ? 1 : 0;
      break;
    case SqlForm::Real:
      if (type->type == SqlType::Real) {
        float f;
        const std::uint32_t bits = le32(value, 0);
        std::memcpy(&f, &bits, 4);
        v.real = f;
      } else {
        const std::uint64_t bits = le64(value, 0);
        std::memcpy(&v.real, &bits, 8);
      }
      break;
    case SqlForm::Money:
      v.integer = type->type == SqlType::Money ? les64(value, 0) : les32(value, 0);
      break;
    case SqlForm::Decimal:
      v.scale = c.scale;
      ReadDecimal(own, v);
      break;
    case SqlForm::Date:
      v.integer = static_cast<std::int64_t>(UnsignedLe(value, 3));
      break;
    case SqlForm::Time:
      v.scale = TimeScale(c.scale);
      v.ticks = UnsignedLe(own, own.size());
      break;
    case SqlForm::DateTime2:
    case SqlForm::DateTimeOffset: {
      // The time of day, then 3 bytes of date, then (datetimeoffset) 2 bytes of offset.
      const std::size_t tail = type->form == SqlForm::DateTime2 ? 3 : 5;
      v.scale = TimeScale(c.scale);
      // At least one time byte must precede the tail. For datetime2 that means 4 bytes or more.
      if (own.size() < tail + 1) {
        v.whole = false;
        break;
      }
      // For example, an 8-byte datetime2 has 5 time bytes and 3 date bytes.
      const std::size_t time_bytes = own.size() - tail;
      v.ticks = UnsignedLe(own, time_bytes);
      v.integer = static_cast<std::int64_t>(UnsignedLe(own.subspan(time_bytes), 3));
      if (type->form == SqlForm::DateTimeOffset) v.offset_minutes = les16(own, time_bytes + 3);
      break;
    }
    case SqlForm::SmallDateTime:
      // Bytes 2 to 3 hold days since 1900, and bytes 0 to 1 hold minutes, which become seconds
      // here.
      v.integer = kDays0001To1900 + le16(value, 2);
      v.ticks = static_cast<std::uint64_t>(le16(value, 0)) * 60;
      break;
    case SqlForm::DateTime: {
      // Ticks of 1/300 s since midnight, as SQL Server shows them: milliseconds
      // rounded to .000, .003 or .007 (a tick count past midnight carries into the day).
      const std::uint64_t ms = (static_cast<std::uint64_t>(le32(value, 0)) * 10 + 1) / 3;
      // A time of 86400000 ms or more carries one day into the date.
      v.integer = kDays0001To1900 + les32(value, 4) + static_cast<std::int64_t>(ms / 86400000);
      v.ticks = ms % 86400000;
      v.scale = 3;
      break;
    }
    case SqlForm::CodePageText:
    case SqlForm::Guid:
    case SqlForm::Binary:
    case SqlForm::UnicodeText:
    case SqlForm::Xml:
    case SqlForm::Variant:
    case SqlForm::Clr:
      // These forms keep their bytes for later formatting, with code_page serving the 8-bit texts.
      v.bytes = own;
      break;
  }
  return v;
}

}  // namespace mdfs
