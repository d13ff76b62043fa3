// The next step of an automatic assembly: which fragment continues the pages
// written so far. Assembly (which writes the data file) and the set's page map
// (which browses the set as that file, set_page_map.h) take the same decision
// here, so that a set browses exactly as the file it makes.
//
// The fragments starting at the page sought are the candidates; one candidate is
// followed, and of several the only one holding more than one page. Otherwise the
// operator chooses (or, with nobody to ask, the run ends there). With gap filling,
// when no fragment starts at the page sought, the fragment with the smallest first
// page above it (below the planned size) is taken and the pages between are zero.
// A fragment whose pages belong to another data file (another file id in their
// header than the head file's) is never a candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "assemble/fragment_index.h"
#include "assemble/fragment_set.h"
#include "assemble/output_size.h"
#include "core/binary_file.h"

namespace mdfs {

struct FollowOnStep {
  enum class Action { End, Follow, Choose };
  Action action = Action::End;
  std::int64_t sought = 0;      // the first page of the candidates
  bool gap = false;             // pages written .. sought - 1 are zero pages
  std::vector<int> candidates;  // rows starting at sought, holding pages, of the head's file
  std::vector<int> multi;       // the candidates holding more than one page
  std::vector<int> foreign;     // rows starting at sought whose pages belong to another file
  int follow = 0;               // the row followed when action is Follow
};

// written: pages written so far. manual: the operator chooses whenever there is
// not exactly one candidate. belongs(row): the row's pages carry the head file's
// file id (empty: every row does).
FollowOnStep NextFollowOn(const FragmentIndex& index, std::int64_t written, bool manual, bool fill_gaps,
                          const OutputSizePlan& plan, const std::function<bool(int row)>& belongs);

// The file id in the header of page 0 of a head file (8196-byte records) or data
// file (8192-byte pages); 0 when page 0 cannot be read or names none.
std::uint16_t FileIdOfPageZero(const BinaryFile& file);

// belongs(row) for NextFollowOn: the first page of the row, in the set's page file,
// carries file_id. Empty (every row belongs) when file_id is 0.
std::function<bool(int row)> RowsOfFile(const FragmentSet& set, std::uint16_t file_id);

}  // namespace mdfs
