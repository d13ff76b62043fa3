// Export into a SQLite database through the SQLite C library: one table per table,
// columns in column-id order, one transaction per table, prepared INSERTs (whole rows
// sixteen at a time, a row with a value not whole alone), pages of 64 KiB.
//
// Declared types keep the SQL Server type's name wherever SQLite's type affinity
// cannot change a value, and end in _TEXT where it could:
//
//   tinyint smallint int bigint     TINYINT SMALLINT INT BIGINT    (INTEGER affinity)
//   bit                             BIT            0 or 1, stored as integers
//   real float                      REAL FLOAT     (REAL affinity; values bound as doubles)
//   decimal(p,s) numeric(p,s)       DECIMAL_TEXT(p,s) NUMERIC_TEXT(p,s)
//   money smallmoney                MONEY_TEXT SMALLMONEY_TEXT
//                                   (TEXT affinity: "12345678901234567890.1234500000"
//                                   keeps every digit; DECIMAL(p,s) would round it to a double)
//   char(n) varchar(n) text ...     CHAR(n) VARCHAR(n) TEXT NCHAR(n) NVARCHAR(n) NTEXT,
//                                   (max) written without a length; XML_TEXT
//   binary varbinary image          BINARY(n) VARBINARY(n) IMAGE ROWVERSION HIERARCHYID:
//   timestamp hierarchyid           BLOB values are stored as they are under any affinity
//   date time datetime2 ...         DATE TIME DATETIME2 DATETIMEOFFSET SMALLDATETIME
//   uniqueidentifier                DATETIME UNIQUEIDENTIFIER: ISO 8601 and GUID texts
//                                   never read as numbers, so they stay texts
//
// No column is declared NOT NULL: a recovered row whose value was damaged is kept
// with a NULL rather than refused.
// A value not whole: a text keeps the rows verb's marker behind the part found
// ("…[缺少5277字节]"); a BLOB keeps the bytes found and a damaged column is NULL. Every
// one of them is also a row of the table "mdfsalvage_partial_values" (table_name,
// row_id: the rowid of its row, column_name, marker), made only when there is one.
// Rows that are whole never appear there.
// SQLite compares names without regard to ASCII case and reserves "sqlite_": a name
// that would clash or is reserved gets a suffix ("_2", ...) or a leading "_".
#pragma once

#include <memory>
#include <string>

#include "export/table_writer.h"

namespace mdfs {

// The table listing every value not whole.
inline constexpr const char* kPartialValuesTable = "mdfsalvage_partial_values";

// The declared SQLite type of a column (see the table above).
std::string SqliteDeclaredType(const ExportColumn& column);

// Creates the database at path (which must not exist); fails when it cannot.
Result<std::unique_ptr<TableWriter>> OpenSqliteWriter(const std::string& path);

}  // namespace mdfs
