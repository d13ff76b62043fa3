// How far a writer may pad or fill a data file it writes from a fragment set, and
// whether the output fits where it goes.
//
// The recorded page count on page 0 of the head file is one field of a possibly
// damaged page: one flipped bit there must not make a writer fill a disk with zero
// pages. Padding and gap filling therefore stop at the highest page the set can
// supply (the head pages and the end page of every fragment), unless the recorded
// size ends inside the PFS interval (8088 pages) of that page: the file's own
// allocation page for that interval then describes the never-written tail, which
// no scan can find because it holds no page header. A larger recorded size is
// reported and not written.
//
// The same holds for a fragment that names a page far past every other: a data
// file has a PFS page every 8088 pages, written when the file was made, so the
// pages of a real file never lie more than one PFS interval past the pages below
// them unless the set also holds the PFS page of their own interval. A fragment
// beyond such a gap (one damaged page-number field) is reported and not followed,
// and no zero run may reach it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_output.h"
#include "assemble/pfs_allocation.h"
#include "core/operator.h"
#include "core/result.h"
#include "core/shortfall.h"

namespace mdfs {

struct OutputSizePlan {
  std::int64_t recorded = 0;  // the recorded page count of the chosen head file
  std::int64_t supplied = 0;  // one past the highest page the set can supply
  std::int64_t pages = 0;     // the size padding and gap filling may reach
  bool recorded_trusted = true;
  std::vector<int> unreached_rows;  // fragments past a gap no page of the set bridges
};

// One past the highest page number the head pages and the fragment table supply,
// counting only fragments that the pages below them reach (see above); the rows
// left out are added to unreached when given.
std::int64_t SuppliedPageEnd(const FragmentSet& set, std::vector<int>* unreached = nullptr);

OutputSizePlan PlanOutputSize(const FragmentSet& set);

// The memo line that says a recorded size was not believed; empty when it was.
std::string UntrustedSizeLine(const OutputSizePlan& plan);
// The memo line that names the fragments left out as unreached; empty when none.
std::string UnreachedRowsLine(const OutputSizePlan& plan);

// The furthest page a zero run may end at (exclusive): what padding may reach,
// or what the set supplies when that is further.
inline std::int64_t ZeroRunLimit(const OutputSizePlan& plan) { return std::max(plan.pages, plan.supplied); }
// The refusal of a zero run up to page `end`, with both figures.
Error ZeroRunRefused(std::int64_t end, const OutputSizePlan& plan);

// Compares pages (8192 bytes each) with the room on the output's file system.
// Fails, naming both figures, when it does not fit; ok when it fits or the file
// system cannot be asked.
Status EnsureRoomForOutput(const std::string& path, std::int64_t pages);

// Of the page ranges [first, end) written as zero pages, how many the output's own
// PFS pages mark allocated: pages that held data and are lost. PFS pages that are
// missing or zero themselves say nothing and count nothing.
std::int64_t ZeroPagesMarkedInUse(PageOutput& out, const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs);
// The same over any file of `pages` pages read by read_page (8192 bytes, false when
// the page cannot be read).
std::int64_t ZeroPagesMarkedInUse(std::int64_t pages, const std::function<bool(std::int64_t, MutableByteSpan)>& read_page,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs);
// What the file lacks for those pages (nothing when in_use is 0).
void AddZeroPagesInUseShortfall(Shortfall& shortfall, std::int64_t in_use);

}  // namespace mdfs
