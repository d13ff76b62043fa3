/*
 * Names the fragment rows whose first page is the smallest one above a bound, after asking the
 * operator whether to search the whole table from a page number or 200 rows either side of a given
 * row. A first pass finds that page and a second names every row carrying it; if no page lies
 * above the bound, no row is named.
 */
#include "assemble/follow_on_search.h"

#include <cstdlib>
#include <string>

#include "core/convert.h"

namespace mdfs {

FollowOnOutcome FindFollowOnFragment(const FragmentSet& set, std::string_view after_text, Operator& op) {
  FollowOnOutcome out;
  const FragmentTable& table = set.fragments;
  const int last = table.LastRow();
  const bool smallest = op.ask("直接取最小请选是，从行范围看请选否", "数据文件类型选择");
  auto consider = [&](int row, std::int64_t bound) {
    if (!table.Holds(row)) return;
    const std::int32_t v = table.At(row).first_page;
    if (v > bound && v < out.best) out.best = v;
  };
  int r0 = 0;
  if (smallest) {
    const std::int64_t bound = StrToInt(after_text);
    out.show_grid = true;
    for (int r = 1; r <= last; ++r) consider(r, bound);
  } else {
    r0 = StrToInt(after_text);
    // The bound is the page after row r0's fragment, and r0 itself is never considered.
    const std::int64_t bound = table.At(r0).EndPage();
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
    if (!table.Holds(r) || table.At(r).first_page != out.best) continue;
    out.rows.push_back(r);
    op.tell(std::to_string(out.best) + ",行" + std::to_string(r));
  }
  return out;
}

}  // namespace mdfs
