// User tables whose catalogue rows are lost: their rows read by a layout inferred
// from their records (catalog/layout_inference.h).
//
// When the system pages of a data file are damaged or zeroed, each user table's data
// pages still carry its object id (2000, and tables a 2005 or later file kept from
// before its upgrade from 2000) or allocation unit (2005 and later) in their headers. The data pages whose object or allocation unit the catalogue does not
// name (all user data pages when the catalogue is unreadable) are grouped by that id.
// A page the PFS proves free belongs to a dropped table (rows/dropped_tables.h), not
// a lost one: a lost table's pages are the ones the PFS keeps allocated or for which
// no PFS is readable. Each group's layout is inferred from the primary records of a
// spread of its pages; its rows are then read by that layout like any table's, as
// columns col1, col2, ... The layout is a guess, never the catalogue's word: every
// read of a lost table is incomplete by nature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assemble/page_source.h"
#include "catalog/layout_inference.h"
#include "core/result.h"
#include "rows/browse_state.h"
#include "rows/row_sink.h"
#include "rows/surviving_catalog.h"

namespace mdfs {

struct LostTable {
  std::string name;  // "lost_table_<object id>" (object ids of 2000) or "lost_table_<allocation unit id>"
  std::int32_t object_id = 0;  // the pages' object id or allocation unit object part
  std::uint16_t index_id = 0;  // 0 for pages grouped by object id
  std::vector<std::int32_t> pages;  // global page numbers, ascending
  bool layout_known = false;
  InferredLayout layout;  // when layout_known
  // The columns surviving catalogue rows give, read in place of the inferred layout
  // when they fit the records (rows/surviving_catalog.h).
  SurvivingColumns surviving;
};

// The table name of a lost table: by its object id (index id 0: 2000 pages and pages
// kept from before an upgrade) or its allocation unit id.
std::string LostTableName(std::int32_t object_id, std::uint16_t index_id);

// Every lost table, in the order of its first page, each with its inferred layout
// (state: a loaded catalogue, possibly empty).
std::vector<LostTable> FindLostTables(BrowseState& state, const PageSource& source);

// The lost table of that name; null if none.
LostTable* FindLostTable(std::vector<LostTable>& tables, std::string_view name);

// "TABLE.COLUMN=TYPE": the operator's type for a column of a lost table (col<k>).
// A name of no lost table or column, or a type the column's bytes cannot take, is an
// error. Specs for other tables are left alone (ok).
Status ApplyColumnTypeOverride(std::vector<LostTable>& tables, std::string_view spec);

// The columns of the table as the row decoder takes them: the surviving catalogue's
// when taken, else the inferred layout's.
TableSchema LostTableSchema(const LostTable& table);

// Reads the table's live rows to the sink (the caller prepares the sink's grid with
// LostTableSchema); the page list of the state becomes the table's pages. Returns
// the rows delivered. Needs layout_known.
std::int64_t ReadLostTableRows(BrowseState& state, const PageSource& source, const LostTable& table, RowSink& sink);

// What the layout rests on, for the operator: the records seen and the columns
// whose type stayed a guess among several ("col3 money?").
std::string LostTableNote(const LostTable& table);

}  // namespace mdfs
