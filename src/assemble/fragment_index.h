// The fragment table's rows by first page, for the operations that look for the
// fragment starting at a given page again and again while they copy (assembly,
// data-file creation). The table does not change while they run.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "assemble/fragment_table.h"

namespace mdfs {

class FragmentIndex {
 public:
  // Every row that holds a fragment.
  explicit FragmentIndex(const FragmentTable& table);

  std::int32_t Length(int row) const;

  // Rows whose first page equals page, in row order.
  std::vector<int> RowsWithFirstPage(std::int64_t page) const;
  // The same rows, only those holding at least one page.
  std::vector<int> RowsStartingAt(std::int64_t page) const;
  // The smallest first page above page (and below limit) of a fragment holding pages.
  std::optional<std::int64_t> NextFirstPageAbove(std::int64_t page, std::int64_t limit) const;

 private:
  const FragmentTable& table_;
  std::vector<std::pair<std::int32_t, int>> by_first_;  // (first page, row), ascending
};

}  // namespace mdfs
