// Tables whose rows outlived them: dropped tables and the pages a truncation took.
//
// Dropping or truncating a table deallocates its pages (IAM, GAM and PFS bits
// cleared) without clearing them: each data page keeps its header, which names the
// object (2000) or allocation unit (2005 and later), and its records in their slots.
// Such pages are deleted data, found two ways:
//   - its object or allocation unit is no longer in the live catalogue and the PFS
//     proves the page free: a dropped table, or (2005 and later) the old allocation
//     unit a truncation replaced (a page the PFS keeps allocated may be a live
//     table's whose catalogue rows were lost: not called dropped);
//   - it carries a live table's object or allocation unit, but the table's
//     allocation maps no longer give it (rows/table_allocation.h): truncated away.
// The pages are grouped by the table they belonged to. A dropped table's name and
// columns come from the catalogue's deleted records (rows/dropped_objects.h); where
// none describes it, it is listed by object id and page count, layout unknown.
//
// Its pages are walked like a live table's with deleted rows asked for: what a slot
// still points at comes back as "deallocated", ghosts and records in free space with
// their own state (rows/deleted_records.h), each with its page and slot or offset
// (RowSink::AddDecodedRowAt; OriginColumnsRowSink prints them as _state, _page,
// _slot and _offset before the columns).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assemble/page_source.h"
#include "catalog/catalog_tables.h"
#include "core/operator.h"
#include "rows/browse_state.h"
#include "rows/row_sink.h"

namespace mdfs {

struct DeletedTable {
  enum class Kind { Dropped, Truncated };
  Kind kind = Kind::Dropped;
  // The name `tables` lists and `rows` takes: the table's name when a catalogue
  // record (live for a truncated table, deleted for a dropped one) gives it, else
  // "dropped_table_<object id>".
  std::string name;
  bool name_known = false;
  std::int32_t object_id = 0;  // the table's, or without a record the pages' object part
  std::vector<std::int32_t> pages;  // global page numbers, ascending
  bool layout_known = false;
  TableSchema columns;  // when layout_known
};

// The name of a dropped table no catalogue record names.
std::string DroppedTableName(std::int32_t object_id);

// Every dropped table and every live table's truncated-away pages, in the order of
// their first page (state: a loaded catalogue).
std::vector<DeletedTable> FindDeletedTables(BrowseState& state, const PageSource& source, Operator& op);

// The deleted table of that name (its listed name or "dropped_table_<id>") and
// kind; null if none.
const DeletedTable* FindDeletedTable(const std::vector<DeletedTable>& tables, std::string_view name,
                                     DeletedTable::Kind kind);

// Reads the table's rows to the sink, each with its origin (above); the page list
// of the state becomes the table's pages. The sink's grid is left as it is: a
// dropped table's read prepares it with the table's columns first, while the rows a
// truncation left follow the table's live rows. Rows the records
// cannot give are counted in state as for a live table. Returns the rows delivered.
// Needs layout_known.
std::int64_t ReadDeletedTableRows(BrowseState& state, const PageSource& source, const DeletedTable& table,
                                  RowSink& sink);

}  // namespace mdfs
