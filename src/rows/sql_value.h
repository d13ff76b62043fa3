// One column's stored bytes read as a typed value.
//
// DecodeSqlValue is the one place where the bytes a record holds for a column are
// read by their SQL Server type (catalog/sql_type.h): integers, floating values,
// decimal and money digits, day counts and times of day, GUID and binary bytes,
// text with the code page it is in. The texts of the row grid and the rows verb
// (rows/value_format.h) and the values of every export format
// (export/export_table.h) are formatters over the SqlValue it gives, so each type
// is read one way only.
//
// Reads stay inside the bytes given: a value shorter than its type reads as far
// as its bytes go (missing high bytes read as zero).
#pragma once

#include <cstdint>

#include "catalog/catalog_tables.h"
#include "catalog/sql_type.h"
#include "core/bytes.h"
#include "rows/code_page.h"

namespace mdfs {

// 0001-01-01 .. 1900-01-01, in days: datetime and smalldatetime count from 1900.
inline constexpr std::int64_t kDays0001To1900 = 693595;

struct SqlValue {
  enum class State : std::uint8_t {
    Value,      // the payload below holds the value
    OffRow,     // bytes is a pointer to a value stored off the row
    Undecoded,  // a type the program does not decode (unknown code, a CLR type other than hierarchyid)
  };
  State state = State::Value;
  std::int32_t type_code = 0;  // the column's type code
  SqlForm form = SqlForm::Binary;
  std::int32_t user_type = 0;  // CLR columns: which CLR type
  // Integer, Bit: the value. Money: ten-thousandths. Date forms: days since 0001-01-01
  // (DateTimeOffset: of the UTC time).
  std::int64_t integer = 0;
  double real = 0;  // Real (a real widened)
  // Decimal: sign and magnitude; scale also counts the decimals of the time forms.
  bool negative = false;
  unsigned __int128 magnitude = 0;
  std::int32_t scale = 0;
  // Time forms: the time of day in units of 10^-scale s (DateTime: milliseconds,
  // rounded as SQL Server shows them; SmallDateTime: seconds). DateTimeOffset: UTC.
  std::uint64_t ticks = 0;
  std::int16_t offset_minutes = 0;  // DateTimeOffset
  // False when the bytes are too few to hold a date and time at all (a damaged
  // datetime2 or datetimeoffset): the value then has no text.
  bool whole = true;
  // Guid, Binary, texts, Xml, Variant, Clr and the pointer of OffRow: the stored bytes.
  ByteSpan bytes;
  const CodePageDecoder* code_page = nullptr;  // CodePageText, and char base values of Variant
};

// What the decoder reads a column by: its type and the parts of its definition
// that say how its bytes read. Taken once per column where many values are read.
struct SqlColumn {
  const SqlTypeInfo* type = nullptr;  // null: a type not decoded
  std::int32_t code = 0;
  std::int32_t user_type = 0;
  std::int32_t length = 0;  // stored bytes of a fixed-length type
  std::int32_t scale = 0;
  std::int32_t bit_position = 0;
};
SqlColumn SqlColumnOf(const ColumnRow& column);

// Reads a column's value from its stored bytes (`length` bytes for fixed-length
// types, the value's own bytes for variable ones). off_row: the record marks the
// bytes as a pointer to a value stored elsewhere. The value keeps `decoder` (by
// address) and the bytes (by span): both must outlive it.
SqlValue DecodeSqlValue(const SqlColumn& column, ByteSpan bytes, bool off_row, const CodePageDecoder& decoder);
inline SqlValue DecodeSqlValue(const ColumnRow& column, ByteSpan bytes, bool off_row, const CodePageDecoder& decoder) {
  return DecodeSqlValue(SqlColumnOf(column), bytes, off_row, decoder);
}

}  // namespace mdfs
