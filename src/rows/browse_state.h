// Everything table browsing keeps between the operator's actions, as one plain
// struct owned by the caller (the window's form model or a command-line verb).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"
#include "rows/record_hash_set.h"
#include "catalog/page_summary.h"
#include "rows/code_page.h"
#include "rows/lob_reader.h"
#include "rows/row_sink.h"

namespace mdfs {

struct PageWalkCache;

// The data pages of the table being read (ascending global page numbers) and the
// position where the next batch starts.
struct TablePageList {
  std::vector<std::int32_t> pages;
  std::int32_t cursor = 0;
};

// The table chosen in the table tree.
struct TableSelection {
  std::string SelectedTableName;
  std::string SelectedObjectType;  // as stored, e.g. "U "
  std::string SelectedObjectId;    // decimal
};

// How values stored off-row appear in the row texts: "lobdata" (the window's grid,
// which reads them only when the operator opens one) or the whole value (the
// command line and exports).
enum class LobDisplay { Placeholder, Whole };

// Which rows a table read delivers: the live ones (every read but the ones below), the
// deleted ones a page still holds (rows/deleted_records.h), or both. Reads other than
// Live deliver each row with its origin (RowSink::AddDecodedRowAt).
enum class RowReadMode { Live, Deleted, All };

struct BrowseState {
  Catalog catalog;
  PageSummaryTable summary;
  TablePageList page_list;
  TableSelection selection;
  // Object and index part of the browsed partition's allocation unit (2005/2008), decimal.
  std::string alloc_object_part;
  std::string alloc_index_part;
  // The user tables under the tree's root node "sysobjects", sorted as the tree sorts.
  std::vector<std::string> tree;
  // Single-byte text of char/varchar/text columns: the decoder of the code page the
  // operator chose (--codepage, a window setting), which then decodes every column,
  // and the fallback when no collation names one.
  CodePageDecoder decoder;
  bool code_page_overridden = false;
  // The database's default collation from the boot page (0: none read).
  std::uint32_t default_collation = 0;
  // The decoder of each column of the catalogue's TableSchema, chosen once per
  // schema (ChooseColumnDecoders), and the decoders by code page they point to.
  std::vector<const CodePageDecoder*> column_decoders;
  std::map<std::string, std::unique_ptr<CodePageDecoder>> decoders_by_code_page;

  // Row records (primary or forwarded) too damaged to give a row, counted since the
  // caller last reset it; the rows are lost, so callers can say how many.
  std::int64_t dropped_records = 0;
  // Pages whose header does not fit their contents (slot count 0 with records
  // stored, a slot array running into the records); their rows are read as far as
  // the slot array allows. Global page numbers, since the caller last reset it.
  std::vector<std::int32_t> damaged_pages;
  // Pages whose checksum or torn bits fail: data pages whose rows and text pages
  // whose parts of values are read all the same, but may hold wrong bytes. Global
  // page numbers, since the caller last reset it.
  std::vector<std::int32_t> failed_check_pages;
  // Pages of the browsed table that its own pages point to (next-page links) but
  // that no record of the page source holds; set when a table's page list is built.
  std::int64_t missing_pages = 0;
  // Pages of the browsed table that its allocation maps no longer give it
  // (truncated or freed): deleted rows, not read as live ones. Global page numbers;
  // set when a user table's page list is built.
  std::vector<std::int32_t> deallocated_pages;
  // Pages the browsed table's allocation (IAM) pages name that the data file lacks
  // although they held data; set by each browse of a table.
  std::int64_t missing_allocated_pages = 0;
  // The catalogue names no rowset or no in-row allocation unit for the browsed
  // table (its system rows lie in a lost part of the file): which pages hold its
  // rows is unknown, so an empty grid proves nothing.
  bool allocation_unknown = false;
  // The catalogue holds no column of the browsed table (the rows describing them lie
  // in a lost part of the file): its records are found but hold no value to show.
  bool columns_unknown = false;

  LobDisplay lob_display = LobDisplay::Placeholder;
  RowReadMode read_mode = RowReadMode::Live;
  // Deleted rows delivered by the table read under way (hashes of their record bytes):
  // a record found twice gives one row. Emptied when a table's page list is built.
  RecordHashSet deleted_rows_seen;
  // The owners the browsed table's text pages carry; set by each browse.
  std::shared_ptr<const LobOwners> lob_owners;
  LobPageIndex lob_index;
  // Values not given whole, counted since the caller last reset them: values
  // stored off the row shown with a marker because part of them could not be read,
  // columns whose bytes the record cannot give ("<列损坏>") and values of a type not
  // decoded. rows, tables and export all take their "incomplete values" from here.
  // And xml values shown as hex because their binary form held a token not
  // understood (all of their bytes are there).
  std::int64_t damaged_values = 0;
  std::int64_t xml_values_as_hex = 0;
  // Sparse column values a damaged sparse vector could not give (shown as
  // "<稀疏列损坏>"), counted since the caller last reset it.
  std::int64_t damaged_sparse_values = 0;

  // Working areas reused from page to page and row to row.
  std::vector<std::uint8_t> page_buffer;
  std::vector<std::string> row_values;
  // Per column of the row just decoded: its off-row pointer, or an empty one.
  std::vector<LobRef> row_lobs;
  // Per column of the row just decoded: where its bytes lay (export).
  std::vector<StoredValue> row_stored;
  // Per column of a system-table row just decoded: its typed value for the catalogue.
  std::vector<SystemValue> row_system_values;
  // What the page walk takes from the table's schema (kept while the schema stays the
  // same) and its working lists; rows/row_extract.cpp.
  std::shared_ptr<PageWalkCache> page_walk;
};

}  // namespace mdfs
