#include "assemble/follow_on_search.h"

#include <cstdlib>
#include <string>

#include "core/convert.h"

namespace mdfs {

FollowOnOutcome FindFollowOnFragment(const FragmentSet& set, std::string_view after_text, FollowOnSearch search,
                                     Operator& op) {
  FollowOnOutcome out;
  const TextGrid& grid = set.fragment_grid;
  const int last = grid.RowCount() - 1;
  const bool smallest = search == FollowOnSearch::SmallestFirstPage;
  auto consider = [&](int row, std::int64_t bound) {
    if (!RowHoldsFragment(grid, row)) return;
    const std::int32_t v = grid.CellInt(grid_col::kPageid, row);
    if (v > bound && v < out.best) out.best = v;
  };
  int r0 = 0;
  if (smallest) {
    const std::int64_t bound = StrToInt(after_text);
    out.show_grid = true;
    for (int r = 1; r <= last; ++r) consider(r, bound);
  } else {
    r0 = StrToInt(after_text);
    const std::int64_t bound =
        static_cast<std::int64_t>(grid.CellInt(grid_col::kPageid, r0)) + grid.CellInt(grid_col::kLength, r0);
    for (int d = 1; d <= kFollowOnWindow; ++d) {
      if (r0 - d >= 1) consider(r0 - d, bound);
    }
    for (int d = 1; d <= kFollowOnWindow; ++d) {
      if (r0 + d <= last) consider(r0 + d, bound);
    }
  }
  if (out.best == kNoFollowOn) return out;  // nothing above the bound
  for (int r = 1; r <= last; ++r) {
    if (!smallest && std::abs(r - r0) > kFollowOnWindow) continue;
    if (!RowHoldsFragment(grid, r) || grid.CellInt(grid_col::kPageid, r) != out.best) continue;
    out.rows.push_back(r);
    op.tell(std::to_string(out.best) + ",行" + std::to_string(r));
  }
  return out;
}

}  // namespace mdfs
