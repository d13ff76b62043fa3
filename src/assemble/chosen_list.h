// The chosen-fragment list, without a toolkit.
//
// One item for the head file's pages and one per fragment taken by the second
// search. Combining, the second search and the page check read it in its current
// order; only a sort by "起始页面号" puts it in page order, so only that sort
// enables those three tools.
//
//   column  caption        head item         fragment item
//   0       "序号"          "1"               position when added (1-based)
//   1       "开始扇区"      "0"               "0"
//   2       "结束扇区"      "0"               fragment row
//   3       "碎片大小(KB)"  head pages * 8    length * 8
//   4       "起始页面号"    "0"               first page
//   5       "结束页面号"    head pages        first page + length (exclusive)
//   6       "备注"          " "               " "
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs {

namespace list_col {
inline constexpr int kNumber = 0;
inline constexpr int kStartSector = 1;
inline constexpr int kFragment = 2;   // captioned "结束扇区": holds the fragment row
inline constexpr int kSizeKb = 3;
inline constexpr int kFirstPage = 4;
inline constexpr int kEndPage = 5;
inline constexpr int kNote = 6;
}  // namespace list_col

struct ChosenItem {
  std::int64_t number = 0;        // "序号"
  std::int64_t start_sector = 0;  // "开始扇区": always 0
  std::int64_t fragment_row = 0;  // "结束扇区": the fragment's row, 0 for the head item
  std::int64_t size_kb = 0;
  std::int64_t first_page = 0;
  std::int64_t end_page = 0;      // exclusive
  std::string note = " ";         // "备注"

  // The number of a numeric column (0 .. 5); 0 for any other.
  std::int64_t Number(int column) const;

  bool operator==(const ChosenItem&) const = default;
};

struct ChosenList {
  std::vector<ChosenItem> items;
  int sort_column = 0;
  bool tools_enabled = false;  // combining, second search, page check
  bool visible = true;
  int current = -1;
};

// Sort key of an item for a sort column: numeric columns zero-padded to twelve
// digits, "备注" (and any higher column) as its text.
std::string ChosenListSortKey(const ChosenItem& item, int sort_column);
// Case-insensitive comparison of the two items' keys: negative, zero or positive.
int CompareChosenItems(const ChosenItem& a, const ChosenItem& b, int sort_column);
// Records the sort column, enables the three buttons only for column 4, sorts.
void SortChosenList(ChosenList& list, int column);
inline void HideChosenList(ChosenList& list) { list.visible = false; }

}  // namespace mdfs
