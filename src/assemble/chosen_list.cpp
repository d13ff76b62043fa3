/*
 * Sorts the chosen-fragment list by one column. Each item gets a text key: numbers are zero-padded
 * so that text order follows numeric order, and the note is used as it stands. Keys compare byte
 * by byte, ignoring only ASCII case, and a stable sort moves the items into the new order. Sorting
 * also records the column, and only the first-page column enables the page-order tools.
 */
#include "assemble/chosen_list.h"

#include <algorithm>
#include <cstdio>


namespace mdfs {

// Any column outside the six numeric ones, the note included, yields 0.
std::int64_t ChosenItem::Number(int column) const {
  switch (column) {
    case list_col::kNumber: return number;
    case list_col::kStartSector: return start_sector;
    case list_col::kFragment: return fragment_row;
    case list_col::kSizeKb: return size_kb;
    case list_col::kFirstPage: return first_page;
    case list_col::kEndPage: return end_page;
    default: return 0;
  }
}

std::string ChosenListSortKey(const ChosenItem& item, int sort_column) {
  if (sort_column < 0 || sort_column > list_col::kNote) return {};
  if (sort_column == list_col::kNote) return item.note;
  const std::int64_t v = item.Number(sort_column);
  char buf[32];
  // Twelve-digit padding lets plain text comparison order non-negative numbers. For example, 5
  // becomes "000000000005", which sorts before 42 as "000000000042".
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(v));
  return buf;
}

namespace {
// Only A to Z are folded, so non-ASCII note text compares by raw bytes. On a common prefix, the
// shorter key sorts first.
int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

int CompareChosenItems(const ChosenItem& a, const ChosenItem& b, int sort_column) {
  return CompareNoCase(ChosenListSortKey(a, sort_column), ChosenListSortKey(b, sort_column));
}

void SortChosenList(ChosenList& list, int column) {
  list.sort_column = column;
  list.tools_enabled = column == list_col::kFirstPage;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) keys.emplace_back(ChosenListSortKey(list.items[i], column), i);
  // Because the sort is stable, items with equal keys keep the order they had before this sort.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& x, const auto& y) { return CompareNoCase(x.first, y.first) < 0; });
  std::vector<ChosenItem> sorted;
  sorted.reserve(keys.size());
  // Items are moved out by their old index, and the vector is replaced whole, so the moved-from
  // originals are never read again.
  for (auto& k : keys) sorted.push_back(std::move(list.items[k.second]));
  list.items = std::move(sorted);
}

}  // namespace mdfs
