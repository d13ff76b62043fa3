// Export as CSV (RFC 4180): one file per table in a folder, named after the table
// (see output_paths.h), UTF-8, a header row of column names, CRLF line ends.
// A field is quoted when it holds a comma, quote, CR or LF, quotes doubled. NULL is
// an empty field and an empty text a quoted empty field (""), so the two stay apart.
// Binary values are 0x + hex, decimals keep every digit, dates ISO 8601. A value not
// whole is written as the rows verb shows it: text and hex with its marker behind
// ("0xFFD8…[缺少5277字节]"), a damaged column as its marker ("<列损坏>").
#pragma once

#include <memory>
#include <string>

#include "export/table_writer.h"

namespace mdfs {

// Writes into folder (created when missing). A file that exists is replaced only with force.
Result<std::unique_ptr<TableWriter>> OpenCsvWriter(const std::string& folder, bool force);

// The CSV field of a value (without the separator).
void AppendCsvField(std::string& out, const ExportColumn& column, const ExportValue& value);

}  // namespace mdfs
