// Browsing the rows of the table chosen in the table tree, some 5000 at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "core/operator.h"
#include "core/shortfall.h"
#include "rows/browse_state.h"
#include "rows/row_sink.h"
#include "rows/table_readers.h"

namespace mdfs {

struct BrowseResult {
  bool ran = false;   // the selection was a user or system table (types "U", "S")
  int status = 0;     // 0 rows shown; 1 the schema or a page failed (the operator was told)
  std::optional<bool> more_pages;  // "next 5000 rows" state after the batch; nullopt: unchanged
  // SQL2005/2008: the partition selector ("normpartition:1", ...), its
  // selected index and whether it is enabled (more than one rowset).
  bool partitions_listed = false;
  std::vector<std::string> partition_items;
  int partition_selected = 0;
  bool partition_enabled = false;
};

// Clears the row grid and writes the column names of the current schema as headers.
void PrepareRowGrid(BrowseState& state, RowSink& sink);

// Browses the selected table (the first batch). partition is the index chosen in
// the partition selector (SQL2005/2008; the selector is rebuilt first, so 0 unless the caller
// chooses otherwise). A SelectedObjectId that is not a number raises ConvertError.
BrowseResult BrowseTable(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op,
                          int partition = 0);

// The next batch of the last browsed table, numbered from 1 again.
BatchResult NextRowBatch(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op);

// Clears what the rows read so far lacked (dropped records, damaged and failing
// pages, values not whole): call before reading a table whose account is wanted.
void ResetTableAccount(BrowseState& state);

// What the rows read since the caller last reset the counters lack: pages the
// table's pages link to that no record holds ("表roysched有N页无法读取"), pages
// with a damaged header or a failing checksum or torn bits, records that could not
// be decoded, values not whole. rows and export both end with this account.
void AddTableShortfall(const BrowseState& state, const std::string& table, Shortfall& shortfall);

}  // namespace mdfs
