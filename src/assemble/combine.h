// Two more ways to write a data file from an open fragment set.
//
// Combining ("组合MDF") writes the chosen-fragment list in list order: the
// head pages, each listed fragment, zero pages for every gap and up to the
// recorded page count, with torn-tail repair where a fragment directly continues
// the one before it.
//
// Creating a data file from all pages ("createdatafile") writes the head pages and then the
// data and text pages of every fragment in row order (fragments ending at page
// 557825 at most). The result is not in page order: the catalogue and the table
// readers pick pages by their headers.
#pragma once

#include <string_view>

#include "assemble/fragment_set.h"
#include "assemble/page_evidence.h"
#include "assemble/page_source.h"
#include "core/operator.h"
#include "core/shortfall.h"

namespace mdfs {

enum class WriteStatus { Cancelled, Failed, Completed };

// Both write the evidence report FILE.pages.tsv beside the file (page_evidence.h)
// and give its counts in counts when one is given.
//
// Logs a line in the fragment tools' memo and shows progress on the gauge. The tail
// is padded as far as the set corroborates the recorded size (output_size.h); what
// a Completed file lacks goes to shortfall when one is given.
WriteStatus CombineChosenFragments(FragmentSet& set, const PageSource& source, std::string_view proposed_name, Operator& op,
                                   Shortfall* shortfall = nullptr, PageCounts* counts = nullptr);
// Tells the result in a message box.
inline constexpr std::int64_t kCreateDataFileLastPage = 557825;
WriteStatus WriteDataFileFromAllPages(FragmentSet& set, const PageSource& source, std::string_view proposed_name, Operator& op,
                                      Shortfall* shortfall = nullptr, PageCounts* counts = nullptr);
}  // namespace mdfs
