/*
 * Sorts the table's (first page, row) pairs once at construction, so each lookup by first page is
 * a binary search rather than a scan; lengths are still read from the table on each call.
 */
#include "assemble/fragment_index.h"

#include <algorithm>

namespace mdfs {

FragmentIndex::FragmentIndex(const FragmentTable& table) : table_(table) {
  for (int r = 1; r <= table.LastRow(); ++r) {
    if (table.Holds(r)) by_first_.emplace_back(table.At(r).first_page, r);
  }
  // Pairs with the same first page sort by row, so rows sharing a first page come out in row
  // order.
  std::sort(by_first_.begin(), by_first_.end());
}

std::int32_t FragmentIndex::Length(int row) const { return table_.At(row).length; }

std::vector<int> FragmentIndex::RowsWithFirstPage(std::int64_t page) const {
  std::vector<int> rows;
  auto it = std::lower_bound(by_first_.begin(), by_first_.end(), page,
                             [](const auto& e, std::int64_t p) { return static_cast<std::int64_t>(e.first) < p; });
  for (; it != by_first_.end() && it->first == page; ++it) rows.push_back(it->second);
  return rows;
}

std::vector<int> FragmentIndex::RowsStartingAt(std::int64_t page) const {
  std::vector<int> rows = RowsWithFirstPage(page);
  std::erase_if(rows, [&](int row) { return Length(row) <= 0; });
  return rows;
}

std::optional<std::int64_t> FragmentIndex::NextFirstPageAbove(std::int64_t page, std::int64_t limit) const {
  auto it = std::upper_bound(by_first_.begin(), by_first_.end(), page,
                             [](std::int64_t p, const auto& e) { return p < static_cast<std::int64_t>(e.first); });
  // Fragments without pages are skipped: with first pages 5, 7 (length 0) and 8, page 5 and limit
  // 9 give 8.
  for (; it != by_first_.end() && it->first < limit; ++it) {
    if (Length(it->second) > 0) return it->first;
  }
  return std::nullopt;
}

}  // namespace mdfs
