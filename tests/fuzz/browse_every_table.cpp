#include "browse_every_table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "export/schema_ddl.h"
#include "rows/catalog_loader.h"
#include "rows/dropped_tables.h"
#include "rows/lost_tables.h"
#include "rows/row_sink.h"
#include "rows/schema_loader.h"
#include "rows/table_browse.h"

namespace mdfs::fuzz {

namespace {
// Batches read per table; a batch ends after some 5000 rows, so a few cover any input.
constexpr int kBatchesPerTable = 4;
}  // namespace

void BrowseEveryTable(BrowseState& state, const PageSource& source, Operator& op) {
  std::FILE* null_out = std::fopen("/dev/null", "wb");
  const std::vector<std::string> tables = state.tree;
  for (const std::string& name : tables) {
    SelectTable(state, name);
    GridRowSink grid;
    BrowseResult r = BrowseTable(state, source, grid, op);
    for (int b = 0; b < kBatchesPerTable && r.more_pages.value_or(false); ++b)
      r.more_pages = NextRowBatch(state, source, grid, op).more_pages;
    if (!null_out) continue;
    DelimitedRowSink csv(null_out, DelimitedRowSink::Format::Csv, 20000);
    (void)BrowseTable(state, source, csv, op);
    // The same table with its deleted records: every gap and the free area of each
    // page walked for what a record left there.
    OriginColumnsRowSink with_origin(csv);
    state.read_mode = RowReadMode::All;
    (void)BrowseTable(state, source, with_origin, op);
    state.read_mode = RowReadMode::Live;
    (void)csv.Flush();
  }
  if (!null_out) return;
  DelimitedRowSink csv(null_out, DelimitedRowSink::Format::Csv, 20000);
  // Pages the allocation maps gave back, tables the catalogue does not name, and the
  // schema objects: each read from the same damaged bytes.
  for (const DeletedTable& t : FindDeletedTables(state, source, op)) {
    if (!t.layout_known) continue;
    OriginColumnsRowSink with_origin(csv);
    with_origin.PrepareRowGrid(t.columns);
    (void)ReadDeletedTableRows(state, source, t, with_origin);
  }
  for (const LostTable& t : FindLostTables(state, source)) {
    if (!t.layout_known) continue;
    csv.PrepareRowGrid(LostTableSchema(t));
    (void)ReadLostTableRows(state, source, t, csv);
  }
  (void)SchemaScript(LoadSchemaObjects(state, source, op));
  (void)csv.Flush();
  std::fclose(null_out);
}

}  // namespace mdfs::fuzz
