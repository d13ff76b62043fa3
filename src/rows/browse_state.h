// Everything table browsing keeps between the operator's actions, as one plain
// struct owned by the caller (the window's form model or a command-line verb).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"
#include "catalog/page_summary.h"
#include "rows/code_page.h"
#include "rows/row_sink.h"

namespace mdfs {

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
  // Single-byte text of char/varchar/text columns.
  CodePageDecoder decoder;

  // Row records (primary or forwarded) too damaged to give a row, counted since the
  // caller last reset it; the rows are lost, so callers can say how many.
  std::int64_t dropped_records = 0;

  // Working areas reused from page to page and row to row.
  std::vector<std::uint8_t> page_buffer;
  std::vector<std::string> row_values;
  std::vector<StoredValue> row_stored;
};

}  // namespace mdfs
