// Two more ways to write a data file from an open fragment set.
//
// Combine (Button8, "组合MDF") writes the chosen-fragment list in list order: the
// head pages, each listed fragment, zero pages for every gap and up to the
// recorded page count, with torn-tail repair where a fragment directly continues
// the one before it.
//
// Create data file (Button10, "createdatafile") writes the head pages and then the
// data and text pages of every fragment in grid order (fragments ending at page
// 557825 at most). The result is not in page order: the catalogue and the table
// readers pick pages by their headers.
#pragma once

#include <string_view>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "core/operator.h"

namespace mdfs {

enum class WriteStatus { Cancelled, Failed, Completed };

// Button8Click: log line in Memo3, progress on the gauge.
WriteStatus Button8Click(FragmentSet& set, const PageSource& source, std::string_view edtfilename, Operator& op);
// Button10Click: result by message box.
inline constexpr std::int64_t kCreateDataFileLastPage = 557825;
WriteStatus Button10Click(FragmentSet& set, const PageSource& source, std::string_view edtfilename, Operator& op);
// Button11Click ("分析该文件") has no action.
inline void Button11Click() {}

}  // namespace mdfs
