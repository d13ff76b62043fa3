// Column values to the text shown in the row grid and written by the rows verb.
//
// A formatter over the typed value of rows/sql_value.h. NULL values never reach it
// ("<NULL>" is written by the extractor). Every type code gives a text; a type the
// program does not decode gives a placeholder naming it ("<geography>",
// "<type 244>"), so the operator sees that a value is there and what it is.
//
//   binary, varbinary, image, timestamp, uniqueidentifier, hierarchyid:
//        "0x" + upper-case hex of the bytes in stored order
//   char, varchar, text: code-page text up to the first zero byte
//   nchar, nvarchar, ntext: UTF-16LE text up to the first zero unit
//   integers and bit; real, float, smallmoney, decimal, numeric: number text
//        (15 significant digits); money: currency text
//   date, time, datetime2, datetimeoffset, smalldatetime, datetime:
//        2024-01-31 13:45:00.1234567 +05:30 (the local time of the offset)
//   geometry, geography and user-defined CLR types: a placeholder naming the type
//   xml: the XML text of its binary form (hex when a token is not understood)
//   sql_variant: the text of its base type (hex for a base type not decoded)
// Values stored off-row (text/image pointers, row overflow) show "lobdata"; the row
// decoder reads the whole value (LobReader) and formats its bytes here instead when
// whole values are wanted.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_tables.h"
#include "core/bytes.h"
#include "rows/code_page.h"
#include "rows/sql_value.h"

namespace mdfs {

// Eight characters "0"/"1", bit 0 first.
std::string ByteToBitText(std::uint8_t byte);

// Decimal text of an integer ("-" before a negative one).
void AppendIntegerText(std::string& out, std::int64_t value);

// General number text: at most 15 significant digits, no trailing zeros, fixed
// notation for magnitudes from 0.0001 below 1E15, otherwise d.dddE[-]x.
void AppendNumberText(std::string& out, long double value);
// A count of ten-thousandths with only the decimals needed (123.4500 -> 123.45).
void AppendCurrencyText(std::string& out, std::int64_t ten_thousandths);
// yyyy-mm-dd of a day count since 0001-01-01 (proleptic Gregorian).
void AppendDateText(std::string& out, std::int64_t days_since_0001);

// Appends the value's text to out (out is not cleared).
void AppendValueText(std::string& out, const SqlValue& value);

// Appends the text of a column's value read from its stored bytes (see
// DecodeSqlValue) to out.
void FormatColumnValue(const ColumnRow& column, bool off_row, ByteSpan value, const CodePageDecoder& decoder,
                       std::string& out);

// The placeholder shown for a value of a type not decoded ("<geometry>",
// "<geography>", "<CLR type 257>", "<type 244>"); empty for every decoded type.
std::string UndecodedTypePlaceholder(const ColumnRow& column);

}  // namespace mdfs
