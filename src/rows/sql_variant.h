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

#include "catalog/catalog_tables.h"
#include "core/bytes.h"
#include "rows/code_page.h"

namespace mdfs {

// A sql_variant's base value: the column it reads as (type code, scale, and the
// length of the value bytes) and those bytes; false for a base type not decoded
// or bytes too few for its header.
struct VariantBase {
  ColumnRow column;
  ByteSpan bytes;
  std::uint32_t collation = 0;  // char and varchar: the value's own collation id
  std::uint8_t sort_id = 0;
  bool has_collation = false;
};
bool SplitSqlVariant(ByteSpan value, VariantBase& base);

// Appends the text of the value in its base type; false (out unchanged) for a base
// type this program does not decode or a value too short for its properties.
bool AppendSqlVariantText(std::string& out, ByteSpan value, const CodePageDecoder& decoder);

}  // namespace mdfs
