// A table's column layout guessed from its records alone, for tables whose
// catalogue rows are lost (rows/lost_tables.h).
//
// Every record of a table has the same shape: a fixed part of the same width (the
// fixed-length columns one after another, bit columns sharing bytes), a column
// count, a null bitmap with one bit per column in column order, and the end offsets
// of the variable-length columns present. From many records of one table:
//   - the column count N is the largest count seen, the fixed width the one most
//     records with that count carry, the variable columns V the most offsets seen;
//     N - V columns then share the fixed part; a first variable value empty in
//     every record is a uniquifier, which some records leave out of N: then
//     N - V + 1 when N - V columns force some span to be read against its evidence;
//   - the fixed part is split into columns by a best-scoring cover of its bytes
//     with exactly N - V columns, each span scored by how plausible its value is in
//     every record: day and time counts in the ranges of datetime (dates alone or
//     times spread over the day), smalldatetime and date, the sign byte of decimal,
//     the exponent of real and float, the version bits of uniqueidentifier, text
//     bytes and space padding for char and nchar (a text span never starts or ends
//     inside a number or a word, nor after a separator), integers of widths 1/2/4/8
//     with small values (a zero or sign-filled top byte) over ones that would be
//     a neighbour's bytes or digit characters, money in whole cents; binary as the
//     last resort, which costs more than any reading gains;
//   - a variable column is nvarchar when its values have the UTF-16 shape (even
//     lengths, zero high bytes of Latin letters), varchar when they are text in a
//     single- or double-byte code page, varbinary otherwise; values kept off-row
//     count by their whole bytes when the caller can read them, and a column whose
//     off-row values all keep a 16-byte text pointer is ntext, text or image;
//   - a char or varchar column whose high bytes come in lead/trail pairs, mostly
//     both above 0x80, holds double-byte Chinese text: Big5 when many trail bytes
//     are ASCII letters and signs (0x40-0x7E), GBK otherwise; Latin text in a
//     single-byte code page has lone high bytes between ASCII letters; a table keeps
//     one code page, so beside such variable text a fixed span that reads as UTF-16
//     only through units of two high bytes is char of that code page;
//   - the null bitmap bits are matched to the columns in column order: a set bit
//     goes with a fixed column whose bytes are zero there (or, less likely, stale
//     from a value it held before) or a variable column left empty, which also
//     orders the fixed and variable columns as the table did. Without such evidence
//     the fixed columns come first, then the variable ones.
// A column whose bytes fit several types equally well gets the most plausible one
// and is marked ambiguous. Nothing here is the catalogue's word: a layout is a
// guess, and says how many records it rests on.
//
// Every read stays inside the record bytes given: a record cut short reads as far
// as its bytes go and its missing values take no part in the vote.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_tables.h"
#include "core/bytes.h"
#include "core/result.h"

namespace mdfs {

struct InferredColumn {
  std::int32_t type_code = 0;  // SqlType code
  std::int32_t length = 0;     // stored bytes of a fixed column; variable: the longest value seen, -1 for max
  std::int32_t precision = 0;
  std::int32_t scale = 0;
  bool variable = false;
  std::int32_t fixed_offset = 0;  // fixed columns: offset in the record (4 and up)
  std::int32_t bit_position = 0;  // bit columns: bit in the shared byte
  std::int32_t variable_index = 0;  // variable columns: 1-based among the variable ones
  std::int32_t null_bit = 0;        // 1-based position in the null bitmap
  bool ambiguous = false;           // the bytes fit other types as well
  // char/varchar whose bytes have the shape of double-byte Chinese text: "CP950"
  // (Big5) or "CP936" (GBK); empty for single-byte text.
  std::string code_page;
};

struct InferredLayout {
  std::int64_t records_seen = 0;  // records the layout was inferred from
  std::int32_t column_count = 0;
  std::int32_t fixed_end = 4;  // offset of the column count (end of the fixed part)
  std::int32_t variable_columns = 0;
  // In column order (null bitmap order).
  std::vector<InferredColumn> columns;
};

struct InferenceOptions {
  // Whether the date types of 2008 and later (date: 3 bytes) may occur.
  bool date_types = true;
  // The whole value an off-row column's pointer names (text_pointer: the 16-byte
  // pointer of text, ntext and image), or no bytes when it cannot be read. Unset:
  // off-row values take no part in typing their column.
  std::function<std::vector<std::uint8_t>(ByteSpan pointer, bool text_pointer)> whole_value;
};

// The layout the records (each the bytes of one primary record, from its status
// byte on) agree on. No records, or none with a readable header: an error.
Result<InferredLayout> InferLayout(std::span<const std::vector<std::uint8_t>> records, const InferenceOptions& options);

// The double-byte code page text bytes have the shape of ("CP950", "CP936"), or
// empty: single-byte text, or too few double-byte characters to tell.
std::string DoubleByteCodePageOf(std::span<const ByteSpan> values);

// The layout as the column list the row decoder takes: columns col1, col2, ... with
// the inferred types and places.
TableSchema SchemaOfLayout(const InferredLayout& layout);

// The type name of an inferred column as SQL Server writes it ("int", "char(10)",
// "decimal(19,2)", "nvarchar(max)").
std::string InferredTypeName(const InferredColumn& column);

// The operator's type for a column ("money", "char", "nvarchar(40)", "decimal(10,2)"):
// the same bytes read as that type. A fixed column takes a fixed type of its width
// (char/nchar/binary take the width, decimal the precision that fits); a variable
// column a variable type. The column is no longer ambiguous.
Status OverrideColumnType(InferredColumn& column, std::string_view type_text);

}  // namespace mdfs
