// The common model every export format writes from: a table's columns with their
// SQL Server definition, and one typed value per column of a row.
//
// DescribeTable turns the catalogue's column rows into ExportColumns in column-id
// order (the order the table was defined in, which need not be the record's order).
// ReadExportValue is the one place where a column's value is taken for export: from
// the stored bytes of the decoded record, exactly (no display rounding), or from the
// row decoder's text where the record holds no whole value (values stored off the
// row, damaged columns).
//
//   SQL Server type                        ValueKind   value
//   tinyint smallint int bigint bit        Integer     integer
//   real float                             Real        real (real: the float widened)
//   decimal numeric money smallmoney       Decimal     text: every digit, scale decimals
//   char varchar text nchar nvarchar ntext Text        UTF-8 text, zero characters kept
//   binary varbinary image timestamp       Binary      text holds the bytes
//   hierarchyid and other CLR types
//   uniqueidentifier                       Text        6F9619FF-8B86-D011-B42D-00C04FC964FF
//   date time datetime2 datetimeoffset     Text        ISO 8601: 2024-01-31, 13:45:00.1234567,
//   smalldatetime datetime                             2024-01-31T13:45:00.123, ...+05:30
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"
#include "catalog/sql_type.h"
#include "rows/code_page.h"
#include "rows/row_sink.h"

namespace mdfs {

struct ExportColumn {
  std::string name;
  std::int32_t xtype = 0;
  std::int32_t user_type = 0;
  std::int32_t length = 0;  // stored bytes; -1 for (max)
  std::int32_t precision = 0;
  std::int32_t scale = 0;
  bool nullable = true;
  bool identity = false;
  std::int64_t identity_seed = 1;
  std::int64_t identity_increment = 1;
  std::size_t schema_index = 0;  // position of the column in the decoded row
  std::int32_t bit_position = 0;  // bit columns: the bit of the shared byte
};

struct ExportTable {
  std::string name;
  std::int32_t object_id = 0;
  std::vector<ExportColumn> columns;  // column-id order
};

// The table's columns from the schema the row decoder uses, in column-id order.
ExportTable DescribeTable(VersionTag version, const std::string& name, std::int32_t object_id,
                          const TableSchema& schema);

// The column's type as SQL Server writes it: "nvarchar(50)", "decimal(38,10)", "varbinary(max)".
std::string SqlServerTypeName(const ExportColumn& column);

enum class ValueKind : std::uint8_t { Null, Integer, Real, Decimal, Text, Binary };

// A value that is not whole carries a marker, the text the rows verb shows for it:
// "…[缺少N字节]" behind the part of a value stored off the row that was found, the
// row decoder's "<列损坏>" for a column whose bytes the record cannot give (kind
// Null), the placeholder of a type not decoded. Every writer writes it (text and
// binary-as-hex values with the marker behind them; see each writer for the rest).
struct ExportValue {
  ValueKind kind = ValueKind::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;      // Decimal, Text; the bytes of Binary (never the marker)
  bool partial = false;  // not the whole value; marker then says so
  std::string marker;
};

// The kind every value of the column has (NULL aside).
ValueKind KindOfColumn(const ExportColumn& column);

// Fills out with the column's value. shown is the row decoder's text of it, stored
// where its bytes lay.
void ReadExportValue(const ExportColumn& column, const std::string& shown, const StoredValue& stored,
                     const CodePageDecoder& decoder, ExportValue& out);

// Shortest text that reads back as the same double (or, for real columns, the same float).
std::string RealText(double value, bool single_precision);

}  // namespace mdfs
