// Everything the window's operations share for one run of the program: the open
// source, the open fragment set, the page source, the catalogue and the browsing
// state. The form model owns one Workspace and passes its parts to the operations.
#pragma once

#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "ui/form_control.h"

namespace mdfs::ui {

struct Workspace {
  // 1 when the chosen image file holds a whole disk, 0 for the image of one partition.
  bool WholeDiskImage = false;
  // Set by a scan that wrote a fragment set: the open action that follows skips its
  // dialog and opens the page file named in edtspfile.
  bool AutoOpenAfterScan = false;

  PageSource page_source;

  // The table tree: root "sysobjects" and the user tables under it.
  TreeNode tree;
  std::uint64_t tree_revision = 0;
};

}  // namespace mdfs::ui
