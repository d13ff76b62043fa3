// Everything the window's operations share for one run of the program: the open
// source and the scanner's state, the open fragment set, the page source, the
// catalogue and the browsing state, the row grid. The form model owns one
// Workspace and passes its parts to the operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "catalog/schema_objects.h"
#include "rows/browse_state.h"
#include "rows/dropped_tables.h"
#include "rows/lost_tables.h"
#include "rows/row_sink.h"
#include "scan/page_scanner.h"
#include "ui/form_control.h"

namespace mdfs::ui {

struct Workspace {
  // 1 when the chosen image file holds a whole disk, 0 for the image of one partition.
  bool WholeDiskImage = false;

  ScannerState scanner;     // the sector source and what the last scan left
  FragmentSet set;          // steps 2 and 3; set.auto_open_after_scan is AutoOpenAfterScan
  PageSource page_source;   // what browsing and assembly read
  BrowseState browse;       // catalogue, page summary, selection, table page list
  GridRowSink rows;         // StringGrid1
  // The row grid with _state, _page, _slot and _offset in front: deleted rows and
  // dropped tables' rows.
  OriginColumnsRowSink rows_with_origin{rows};

  // Found once when a catalogue loads: dropped tables and truncated-away pages, and
  // the views, procedures, functions and triggers.
  std::vector<DeletedTable> deleted_tables;
  SchemaObjects schema;
  // Found once when a catalogue loads: tables the catalogue does not name, each
  // with the layout inferred from its records.
  std::vector<LostTable> lost_tables;

  // The table tree: root "sysobjects", the user tables under it, then the groups.
  TreeNode tree;
  // Per group node after the tables (in tree order): what its children are, each
  // child's index into deleted_tables, lost_tables or schema.objects.
  struct TreeGroup {
    enum class Kind { DeletedTables, InferredTables, SchemaObjects };
    Kind kind = Kind::DeletedTables;
    std::vector<std::size_t> items;
  };
  std::vector<TreeGroup> tree_groups;
  std::uint64_t tree_revision = 0;
};

}  // namespace mdfs::ui
