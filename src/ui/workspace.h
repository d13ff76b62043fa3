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
#include "rows/browse_state.h"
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

  // The table tree: root "sysobjects" and the user tables under it.
  TreeNode tree;
  std::uint64_t tree_revision = 0;
};

}  // namespace mdfs::ui
