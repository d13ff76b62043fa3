// FindFollowOnFragment (" findrow"): which fragment continues another one. Names the
// fragment(s) with the smallest first page above a bound, either over the whole
// fragment table (Yes: after_text is a page number) or within 200 rows of a given row
// (No: after_text is a row, the bound the first page after that fragment).
// Reads no page, changes no data.
#pragma once

#include <string_view>

#include "assemble/fragment_set.h"
#include "core/operator.h"

namespace mdfs {

inline constexpr std::int32_t kNoFollowOn = 2000000000;
inline constexpr int kFollowOnWindow = 200;

struct FollowOnOutcome {
  bool show_grid = false;               // the Yes search shows the fragment grid
  std::int32_t best = kNoFollowOn;
  std::vector<int> rows;                // rows named, in row order
};

// A text in after_text or a cell that is not a number throws ConvertError.
FollowOnOutcome FindFollowOnFragment(const FragmentSet& set, std::string_view after_text, Operator& op);

}  // namespace mdfs
