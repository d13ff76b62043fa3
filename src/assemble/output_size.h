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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_output.h"
#include "core/operator.h"

namespace mdfs {

inline constexpr std::int64_t kPfsInterval = 8088;

struct OutputSizePlan {
  std::int64_t recorded = 0;  // the recorded page count of the chosen head file
  std::int64_t supplied = 0;  // one past the highest page the set can supply
  std::int64_t pages = 0;     // the size padding and gap filling may reach
  bool recorded_trusted = true;
};

// One past the highest page number the head pages and the fragment grid supply.
std::int64_t SuppliedPageEnd(const FragmentSet& set);

OutputSizePlan PlanOutputSize(const FragmentSet& set);

// The memo line that says a recorded size was not believed; empty when it was.
std::string UntrustedSizeLine(const OutputSizePlan& plan);

// Compares pages (8192 bytes each) with the room on the output's file system.
// False after telling the operator both figures when it does not fit; true when
// it fits or the file system cannot be asked.
bool EnsureRoomForOutput(const std::string& path, std::int64_t pages, Operator& op);

// Of the page ranges [first, end) written as zero pages, how many the output's own
// PFS pages mark allocated: pages that held data and are lost. PFS pages that are
// missing or zero themselves say nothing and count nothing.
std::int64_t ZeroPagesMarkedInUse(PageOutput& out, const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs);

}  // namespace mdfs
