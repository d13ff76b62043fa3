// Step 4 of the workflow: writing a data file from the chosen head file and the
// fragments of the open set, page by page in page order.
//
// First every page of the head file, then again and again the fragment whose first
// page equals the number of pages written (the follow-on fragment), the page in
// front of it completed from the fragment's lead-in block when its tail was torn
// across clusters. The operator is asked when the candidates leave the choice open
// (and, with "自动加手工" ticked, whenever there is not exactly one). At the end
// the size recorded on the new page 0 is checked against the pages written.
//
// With fill_gaps ("缺页补零"), the automatic search does not stop where no fragment
// starts at the page sought: runs of all-zero pages (never-used extents, the file's
// tail) leave no page on the disk to find. It jumps to the fragment with the
// smallest first page above, writes zero pages for the gap and at the end pads with
// zero pages up to the recorded page count, as far as the set corroborates it
// (see output_size.h). What the new file lacks at the end is in the outcome's
// shortfall: pages short of the recorded size, zero pages the file's own PFS pages
// mark in use, pages whose torn tail no attempt could complete.
#pragma once

#include <string>
#include <string_view>

#include "assemble/fragment_set.h"
#include "assemble/page_evidence.h"
#include "assemble/page_source.h"
#include "core/operator.h"
#include "core/shortfall.h"

namespace mdfs {

struct AssemblyOptions {
  bool manual = false;     // "自动加手工": the operator chooses too
  bool fill_gaps = false;  // "缺页补零"
};

struct AssemblyOutcome {
  enum class Status { Cancelled, Failed, Completed };
  Status status = Status::Cancelled;
  std::string output_path;
  std::int64_t pages_written = 0;
  // Automatic mode after a complete run: the new file is the page source now
  // (record size 8192, no extra files) and the catalogue loading flag is set. The
  // caller loads the catalogue, hides the fragment grid and empties the row grid.
  bool load_catalog = false;
  Shortfall shortfall;  // what a Completed run could not give back
  // What each page's bytes prove, as written to FILE.pages.tsv (page_evidence.h).
  PageCounts page_counts;
  bool report_written = false;
};

// AssembleDataFile. proposed_name gives the proposed output name. A row answer that is
// not a number, or names no fragment, throws ConvertError (the run ends there; pages
// written so far stay in the output).
AssemblyOutcome AssembleDataFile(FragmentSet& set, PageSource& source, std::string_view proposed_name,
                             const AssemblyOptions& options, bool& catalog_loading, Operator& op);

}  // namespace mdfs
