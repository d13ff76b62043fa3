// Column values to text, by SQL Server type code.
//
// The row extractor cuts a column's bytes out of a record; FormatColumnValue turns
// them into the text shown in the row grid, written to exported files, or handed to
// the catalogue while it loads. NULL values never reach it ("<NULL>" is written by
// the extractor). Every type code gives a text; a type the program does not decode
// gives a placeholder naming it ("<geography>", "<type 244>"), so the operator sees
// that a value is there and what it is.
//
//   34 image, 165 varbinary, 173 binary, 189 timestamp, 36 uniqueidentifier:
//        "0x" + upper-case hex of the bytes in stored order
//   35 text, 167 varchar, 175 char: code-page text up to the first zero byte
//   99 ntext, 231 nvarchar, 239 nchar: UTF-16LE text up to the first zero unit
//   48/52/56/127 integers; 104 bit; 59 real, 62 float, 122 smallmoney, 106/108
//        decimal: number text (15 significant digits); 60 money: currency text
//   40 date, 41 time, 42 datetime2, 43 datetimeoffset, 58 smalldatetime, 61 datetime
//   240 CLR: hierarchyid (user type 128) as hex; geometry (129), geography (130)
//        and user-defined CLR types show a placeholder naming the type
//   241 xml: the XML text of its binary form (hex when a token is not understood)
//   98 sql_variant: the text of its base type (hex for a base type not decoded)
// Values stored off-row (text/image pointers, row overflow) show "lobdata"; the row
// decoder reads the whole value (LobReader) and formats its bytes here instead when
// whole values are wanted.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_tables.h"
#include "core/bytes.h"
#include "rows/code_page.h"

namespace mdfs {

// Eight characters "0"/"1", bit 0 first.
std::string ByteToBitText(std::uint8_t byte);

// General number text: at most 15 significant digits, no trailing zeros, fixed
// notation for magnitudes from 0.0001 below 1E15, otherwise d.dddE[-]x.
void AppendNumberText(std::string& out, long double value);
// A count of ten-thousandths with only the decimals needed (123.4500 -> 123.45).
void AppendCurrencyText(std::string& out, std::int64_t ten_thousandths);
// yyyy-mm-dd of a day count since 0001-01-01 (proleptic Gregorian).
void AppendDateText(std::string& out, std::int64_t days_since_0001);

// Appends the value's text to out (out is not cleared). value holds the bytes the
// type reads: `length` bytes for fixed-length types, value_length for variable ones.
// Always returns 0.
int FormatColumnValue(const ColumnRow& column, std::uint32_t value_length, bool off_row, ByteSpan value,
                      const CodePageDecoder& decoder, std::string& out);

// The placeholder shown for a value of a type not decoded ("<geometry>",
// "<geography>", "<CLR type 257>", "<type 244>"); empty for every decoded type.
std::string UndecodedTypePlaceholder(const ColumnRow& column);

// True for the type codes whose values live in the variable-length part of a record.
bool IsVariableLengthType(std::int32_t xtype);
// True for the type codes whose values live in the fixed part of a record.
bool IsFixedLengthType(std::int32_t xtype);

}  // namespace mdfs
