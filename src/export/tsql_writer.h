// Export as a T-SQL script that SQL Server runs to recreate the tables and rows.
//
//   (UTF-8 byte-order mark)
//   SET NOCOUNT ON;
//   GO
//   CREATE TABLE [Order]]s] (
//     [id] int IDENTITY(1,1) NOT NULL,
//     [note] nvarchar(200) NULL
//   );
//   GO
//   SET IDENTITY_INSERT [Order]]s] ON;          (tables with an identity column)
//   GO
//   INSERT INTO [Order]]s] ([id], [note]) VALUES
//   (1, N'it''s'),
//   (2, N'line one' + NCHAR(10) + N'line two');  (at most 1000 rows per INSERT)
//   GO
//   SET IDENTITY_INSERT [Order]]s] OFF;
//   GO
//
// Names are bracketed with "]" doubled. Text is N'...' unless it is plain ASCII,
// quotes doubled; control characters other than tab are written as NCHAR(n) joined
// with "+", so no line of the script holds a zero byte and no line of a value can be
// read as a batch separator. Binary is 0x + hex; decimal, numeric and money values
// keep every digit; float and real the shortest text that reads back the same;
// date and time values ISO 8601 ('2024-01-31T13:45:00.123'), which SQL Server reads
// the same under every language and date format. A timestamp (rowversion) column
// cannot take inserted values, so it is created as binary(8), keeping them.
// A value not whole keeps the rows verb's marker: text with the marker behind it
// in the literal, binary and a damaged column (NULL) with it in a comment beside:
// 0xFFD8 /* …[缺少5277字节] */, NULL /* <列损坏> */.
//
// After the last table, under the line "-- Schema objects, created after the rows:",
// the keys, indexes, constraints, views, functions, procedures and triggers
// (schema_ddl.h), each a batch of its own.
#pragma once

#include <memory>
#include <string>

#include "export/table_writer.h"

namespace mdfs {

// [name] with "]" doubled.
std::string BracketedName(const std::string& name);
// The literal SQL Server reads back as the value, for a column of the given type.
void AppendTsqlLiteral(std::string& out, const ExportColumn& column, const ExportValue& value);

Result<std::unique_ptr<TableWriter>> OpenTsqlWriter(const std::string& path);

}  // namespace mdfs
