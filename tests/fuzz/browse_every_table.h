// Browses every user table of a loaded catalogue as the operator would: chosen in the
// tree, read batch by batch into the grid, then written out as CSV.
#pragma once

#include "assemble/page_source.h"
#include "core/operator.h"
#include "rows/browse_state.h"

namespace mdfs::fuzz {

void BrowseEveryTable(BrowseState& state, const PageSource& source, Operator& op);

}  // namespace mdfs::fuzz
