// The table page readers: a table's data pages picked out of the page summary, read
// in ascending page order in batches of just over 5000 rows.
//
// A batch ends after the first page at whose end the sink holds more than 5000 data
// rows; the page cursor then marks where the next batch starts. While the catalogue
// loads, the system base tables are read whole (no threshold: the loader needs every
// row), and for SQL2008 only pages whose type flag bits are 4 are taken, which keeps
// stale copies of system pages out. User tables are taken by object and index id
// (pages a table has not rewritten since an upgrade from 2000/2005 keep flag bits
// 0, and the data pages of a clustered table carry index id 0 where its allocation
// unit says 1; both are taken), less the pages its allocation maps have freed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "assemble/page_source.h"
#include "core/operator.h"
#include "rows/browse_state.h"
#include "rows/row_sink.h"

namespace mdfs {

inline constexpr std::int64_t kRowThreshold = 5000;

struct BatchResult {
  int status = 0;  // 0 success; 1 a page record could not be read in full
  // "next 5000 rows" enabled exactly when unread pages remain; nullopt
  // when a failure left it as it was.
  std::optional<bool> more_pages;
};

// One batch from the page cursor over the current table page list. Gauge and pump
// after every page that does not end the batch; the data-row count goes to the rows-shown field.
BatchResult FillGridFromCursor(BrowseState& state, const PageSource& source, RowSink& sink, Operator& op,
                               std::int32_t objectId);

// The data pages (global page numbers, ascending) carrying the object id (SQL2000),
// or the allocation unit's object and index part (SQL2005/2008; system_table: the
// flag test of system pages), before any allocation test.
std::vector<std::int32_t> DataPagesByObjectId(const BrowseState& state, std::int32_t objectId);
std::vector<std::int32_t> DataPagesByAllocationUnit(const BrowseState& state, std::int32_t objectPart,
                                                    std::int16_t indexPart, bool system_table);

// SQL2000: the data pages carrying the object id; for a user table only those its
// allocation maps still give it (table_allocation.h SplitPagesByAllocation), the
// others kept in state.deallocated_pages.
BatchResult LoadTableRowsByObjectId(BrowseState& state, const PageSource& source, RowSink& sink,
                                    Operator& op, std::int32_t objectId);

// SQL2005/2008: the data pages carrying the allocation unit's object and index part,
// for a user table as its allocation maps give them (as above).
BatchResult LoadTableRowsByAllocationUnit(BrowseState& state, const PageSource& source, RowSink& sink,
                                          Operator& op, std::int32_t objectPart, std::int16_t indexPart);

}  // namespace mdfs
