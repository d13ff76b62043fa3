// The chosen-fragment list for the command-line fragment tools: the head plus the
// given fragment rows, or, without rows, the head plus what second searches find.
// One search takes at most one fragment per gap, so searches are repeated (the
// list sorted again each time, as the operator would) until one finds nothing.
// Sorted by first page either way, as combining and the page check expect.
#pragma once

#include <string>
#include <vector>

#include "cli/localized.h"
#include "assemble/chosen_list.h"
#include "assemble/second_search.h"
#include "cli/set_loading.h"

namespace mdfs::cli {

// Adds --fragments N,N,... (grid rows; none: what the second search finds).
inline void AddFragmentsOption(CLI::App* sub, std::vector<int>& rows) {
  sub->add_option("--fragments", rows, mdfs::cli::Localized("要使用的碎片行(默认:二次查找找到的)"))->delimiter(',');
}

// False when a row is not a fragment of the grid (after telling so).
inline bool BuildChosenList(SetSession& s, const std::vector<int>& rows, ConsoleOperator& op) {
  if (rows.empty()) {
    for (int round = 0; round <= s.set.fragment_count; ++round) {
      SortChosenList(s.set.tools.list, list_col::kFirstPage);
      if (SearchMissingFragments(s.set, s.source, op).found == 0) break;
    }
  } else {
    for (int row : rows) {
      if (!s.set.fragments.Holds(row) || row > s.set.LastFragmentRow() || !s.set.tools.MarkInUse(row - 1)) {
        op.tell("no fragment in row " + std::to_string(row));
        return false;
      }
    }
    FillChosenList(s.set);
  }
  SortChosenList(s.set.tools.list, list_col::kFirstPage);
  return true;
}

}  // namespace mdfs::cli
