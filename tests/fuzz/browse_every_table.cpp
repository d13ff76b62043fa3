#include "browse_every_table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "rows/catalog_loader.h"
#include "rows/row_sink.h"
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
    (void)csv.Flush();
  }
  if (null_out) std::fclose(null_out);
}

}  // namespace mdfs::fuzz
