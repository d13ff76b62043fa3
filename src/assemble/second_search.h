// The second search for missing fragments and the page completeness check.
//
// The chosen-fragment list holds the head item and the fragments taken so far,
// sorted by first page; between neighbours there can be gaps. The second search
// looks in each gap for a fragment of the sorted fragment table that fits inside
// it whole, judges it against the page ownership map (PFS allocation, IAM owners,
// page links) and takes at most one per gap. The page check names the PFS pages
// and allocated pages that the list would leave empty.
#pragma once

#include <cstdint>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "core/operator.h"

namespace mdfs {

// Sorted-fragment-table positions, ascending, of fragments holding pages whose
// first page >= a and end page <= b.
std::vector<std::size_t> ListFragmentsInGap(const FragmentSet& set, std::int64_t a, std::int64_t b);

struct PageCheckCounts {
  int confirmed = 0;
  int conflicts = 0;
};
// Page-by-page test of a fragment (row, length n, first page f) against the map.
PageCheckCounts CheckFragmentPages(const FragmentSet& set, int row, std::int32_t n, std::int32_t f, Operator& op);

enum : int { kCandidateConfirmed = 1, kCandidateRejected = 2, kCandidateUndetermined = 3 };
int EvaluateCandidate(const FragmentSet& set, std::size_t position, Operator& op);

// Feeds the pages of the fragment of a row, or of the head file when first is
// 0, into the ownership map; fails when a page cannot be read. op takes the memo
// lines of double claims.
Status RecordPageOwnership(FragmentSet& set, const PageSource& source, int row, std::int32_t first, Operator& op);

// Makes the map describe the chosen head file: every page below the recorded page
// count starts as "allocation unknown", then the head file's pages (its PFS pages
// first of all) and the fragments already in use are recorded. Runs once per
// chosen head file, before the first second search or page check.
Status PreparePageOwnershipMap(FragmentSet& set, const PageSource& source, Operator& op);

struct SecondSearchOutcome {
  bool ran = false;   // the list started at page 0
  int found = 0;
  bool refilled = false;
};
// Disables combining, the second search and the page check (a refilled list is no
// longer sorted).
SecondSearchOutcome SearchMissingFragments(FragmentSet& set, const PageSource& source, Operator& op);

// The page completeness check, lines in the fragment tools' memo.
void CheckChosenFragments(FragmentSet& set, const PageSource& source, Operator& op);

}  // namespace mdfs
