// The table page readers: a table's data pages picked out of the page summary, read
// in ascending page order in batches of just over 5000 rows.
//
// A batch ends after the first page at whose end the sink holds more than 5000 data
// rows; the page cursor then marks where the next batch starts. While the catalogue
// loads, the system base tables are read whole (no threshold: the loader needs every
// row), and for SQL2008 only pages whose type flag bits are 4 are taken, which keeps
// stale copies of system pages out. User tables are taken by object and index id
// alone: pages a table has not rewritten since an upgrade from 2000/2005 keep flag
// bits 0, and the data pages of a clustered table carry index id 0 where its
// allocation unit says 1; both are taken.
#pragma once

#include <cstdint>
#include <optional>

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

// SQL2000: every data page carrying the object id.
BatchResult LoadTableRowsByObjectId(BrowseState& state, const PageSource& source, RowSink& sink,
                                    Operator& op, std::int32_t objectId);

// SQL2005/2008: every data page carrying the allocation unit's object and index part.
BatchResult LoadTableRowsByAllocationUnit(BrowseState& state, const PageSource& source, RowSink& sink,
                                          Operator& op, std::int32_t objectPart, std::int16_t indexPart);

}  // namespace mdfs
