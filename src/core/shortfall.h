// What a finished operation could not give back.
//
// Recovery works on damaged input, so "it ran to the end" and "the result is whole"
// are different things. Every writer and reader collects here what is missing from
// its result (pages not written, records dropped, tables unreadable, ...); the
// command line turns a non-empty shortfall into its "incomplete" exit status and
// the window into a memo line and a message, both with the same summary text.
#pragma once

#include <string>
#include <vector>

#include "core/operator.h"

namespace mdfs {

struct Shortfall {
  std::vector<std::string> items;  // one short text per thing missing, e.g. "写入65/248页"

  bool empty() const { return items.empty(); }
  void Add(std::string item) { items.push_back(std::move(item)); }
  void Merge(const Shortfall& other) { items.insert(items.end(), other.items.begin(), other.items.end()); }
  // "不完整:" and every item, separated by "; "; empty when nothing is missing.
  std::string Summary() const {
    if (items.empty()) return {};
    std::string s = "不完整:";
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? "; " : "") + items[i];
    return s;
  }
};

// The window's way of showing a shortfall: a memo line and a message with the summary.
inline void ReportShortfall(const Shortfall& shortfall, Operator& op, MemoId memo = MemoId::ScanLog) {
  if (shortfall.empty()) return;
  op.memo_line(memo, shortfall.Summary());
  op.tell(shortfall.Summary());
}

}  // namespace mdfs
