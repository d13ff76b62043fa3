// sql_variant values as the text of their base type.
//
// A sql_variant value is stored in the row (at most 8016 bytes):
//
//   0  1  base type code (56 int, 231 nvarchar, 106 decimal, ...)
//   1  1  version (1)
//   2     properties of the base type:
//           decimal, numeric             precision (1), scale (1)
//           time, datetime2, datetimeoffset  scale (1)
//           binary, varbinary            maximum length (2)
//           char, varchar, nchar, nvarchar   maximum length (2), collation (5)
//           other types                  none
//   ...   the value's bytes, as the base type stores them in a record
#pragma once

#include <string>

#include "core/bytes.h"
#include "rows/code_page.h"

namespace mdfs {

// Appends the text of the value in its base type; false (out unchanged) for a base
// type this program does not decode or a value too short for its properties.
bool AppendSqlVariantText(std::string& out, ByteSpan value, const CodePageDecoder& decoder);

}  // namespace mdfs
