// Export as JSON Lines: one object per row, column names as keys in column-id order.
//
// Into a folder, one .jsonl file per table (named as in output_paths.h), each line
// the row itself: {"id":1,"name":"Ann"}. Into one .jsonl file, every table's rows in
// turn, each line naming its table: {"table":"Artist","row":{"id":1,"name":"Ann"}}.
//
// Numbers JSON readers hold exactly stay numbers: integers within +-2^53, float and
// real values (shortest text that reads back the same). Larger integers, decimal,
// numeric and money values are strings with every digit; binary is a string of
// 0x + hex; dates ISO 8601 strings; NULL is null. A value not whole is written as
// the rows verb shows it: text and hex strings with its marker behind
// ("0xFFD8…[缺少5277字节]"), a damaged column as the string of its marker ("<列损坏>").
#pragma once

#include <memory>
#include <string>

#include "export/table_writer.h"

namespace mdfs {

Result<std::unique_ptr<TableWriter>> OpenJsonlFolderWriter(const std::string& folder, bool force);
Result<std::unique_ptr<TableWriter>> OpenJsonlFileWriter(const std::string& path);

// The JSON text of a value.
void AppendJsonValue(std::string& out, const ExportColumn& column, const ExportValue& value);
// A JSON string of UTF-8 text.
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace mdfs
