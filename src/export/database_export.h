// Exporting the loaded database whole: every user table (or the ones named) read
// page by page through the table readers and written by one of the format writers.
//
// Tables are read one after another in the table tree's order; a table that cannot
// be read (a refused schema, a page that cannot be read) is named in the summary
// with its reason, keeps the rows read before the failure, and the export goes on
// with the next table. Rows stream through: memory stays that of one page and one row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "core/operator.h"
#include "core/shortfall.h"
#include "rows/browse_state.h"

namespace mdfs {

enum class ExportFormat { Sqlite, Sql, Csv, Jsonl };

// "sqlite", "sql", "csv", "jsonl"; nullopt for any other word.
std::optional<ExportFormat> ExportFormatOfName(const std::string& name);
// The format a path asks for: .sqlite/.sqlite3/.db, .sql, .jsonl; anything else is a
// folder of CSV files.
ExportFormat ExportFormatOfPath(const std::string& path);
const char* ExportFormatName(ExportFormat format);

struct ExportProgress {
  std::size_t tables_done = 0;
  std::size_t tables_total = 0;
  std::string table;          // the table being read
  int table_percent = 0;      // of its data pages
  std::int64_t rows = 0;      // rows written in all
  double rows_per_second = 0;
  double seconds_left = -1;   // -1 while unknown
  int overall_percent = 0;
};

struct ExportRequest {
  std::string path;
  ExportFormat format = ExportFormat::Sqlite;
  // The tables to export by name; empty: every user table. A JSON Lines export
  // into a folder when folder_jsonl, else into the one file at path.
  std::vector<std::string> tables;
  bool folder_jsonl = false;
  bool force = false;
  // Also each table's deleted rows (rows/deleted_records.h), into a table of their own
  // named <table>__deleted whose first columns _state, _page, _slot and _offset say
  // where each lay; never mixed into the live rows. The rows a truncation left on the
  // pages it gave back join their table's <table>__deleted (state deallocated); each
  // dropped table whose columns the catalogue's deleted records give is written as
  // <name>__deleted (rows/dropped_tables.h), after the live tables.
  bool deleted = false;
  // Tables the catalogue does not name (rows/lost_tables.h) are exported too, as
  // tables of their own under their listed names, marked inferred in the summary;
  // column_types holds the operator's TABLE.COLUMN=TYPE for their columns.
  std::vector<std::string> column_types;
  // Asked at every unit of work; true stops the export after the current page.
  std::function<bool()> cancelled;
  // Told at every unit of work (the receiver decides how often to show it).
  std::function<void(const ExportProgress&)> progress;
};

struct TableExportSummary {
  std::string name;
  std::int64_t rows = 0;             // rows written
  std::int64_t dropped_records = 0;  // records too damaged to give a row
  std::int64_t partial_values = 0;   // values not whole, written with their marker
  bool written = false;              // read to its end and written
  std::string error;                 // why not, when not written
  // What the table's rows lack, as the rows verb says it (AddTableShortfall).
  Shortfall shortfall;
  // Read by a layout inferred from its records, not by the catalogue.
  bool inferred = false;
};

struct ExportSummary {
  std::string error;  // the export did not start (output refused, nothing loaded, ...)
  bool cancelled = false;
  std::vector<TableExportSummary> tables;
  // Schema objects written after the tables, and those not written whole (a
  // definition damaged in the data file, an index the output could not make).
  std::size_t schema_objects = 0;
  std::vector<std::string> schema_lacking;
  // Dropped tables (asked for with the deleted rows) whose columns are unknown: their
  // rows could not be read.
  std::vector<std::string> deleted_unreadable;
  // True when the export started and every table was written.
  bool AllWritten() const;
};

// Preconditions: the catalogue of the page source is loaded (LoadCatalog). The
// operator receives gauge (overall percent) and pump calls; messages of the table
// readers are kept in the summary instead of being shown one by one.
ExportSummary ExportDatabase(BrowseState& state, const PageSource& source, Operator& op, const ExportRequest& request);

// A per-table report for the operator: rows written, records dropped, values
// marked partial, failures with their reason, and a closing line.
std::string ExportSummaryText(const ExportSummary& summary, const ExportRequest& request);

}  // namespace mdfs
