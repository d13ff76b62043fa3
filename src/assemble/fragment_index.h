// The fragment grid's rows by first page, for the operations that look for the
// fragment starting at a given page again and again while they copy (assembly,
// data-file creation). The grid does not change while they run, so its first
// pages are parsed once; lengths are read from the grid when asked.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/text_grid.h"

namespace mdfs {

class FragmentIndex {
 public:
  // Every grid row that holds a fragment. A first-page text that is not a number
  // throws ConvertError.
  explicit FragmentIndex(const TextGrid& grid);

  std::int32_t Length(int row) const;

  // Rows whose first page equals page, in grid order.
  std::vector<int> RowsWithFirstPage(std::int64_t page) const;
  // The same rows, only those holding at least one page.
  std::vector<int> RowsStartingAt(std::int64_t page) const;
  // The smallest first page above page (and below limit) of a fragment holding pages.
  std::optional<std::int64_t> NextFirstPageAbove(std::int64_t page, std::int64_t limit) const;

 private:
  const TextGrid& grid_;
  std::vector<std::pair<std::int32_t, int>> by_first_;  // (first page, row), ascending
};

}  // namespace mdfs
