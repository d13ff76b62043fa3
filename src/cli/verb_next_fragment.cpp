// mdfsalvage next-fragment DIR --after-page P | --after-row R: the fragment(s) with
// the smallest first page above page P, or continuing the fragment of row R within
// 200 rows of it.
#include <iostream>
#include <memory>

#include "assemble/follow_on_search.h"
#include "cli/exit_status.h"
#include "cli/set_loading.h"
#include "core/convert.h"
#include "cli/localized.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct NextArgs {
  SetLocation where;
  std::string after_page, after_row;
};

int RunNext(const NextArgs& a) {
  if (a.after_page.empty() == a.after_row.empty()) return RejectArgument("next-fragment: give --after-page or --after-row");
  const bool by_page = !a.after_page.empty();
  std::int64_t value = 0;
  try {
    value = StrToInt64(by_page ? a.after_page : a.after_row);
  } catch (const ConvertError&) {
    return RejectArgument("next-fragment: " + std::string(by_page ? a.after_page : a.after_row) + " is not a number");
  }
  if (by_page && (value < 0 || value > 0x7FFFFFFF))
    return RejectArgument("next-fragment: --after-page must be a page number from 0 to 2147483647");
  ConsoleOperator op;
  SetSession s;
  if (!OpenSetDirectory(s, a.where, op)) return kExitError;
  // Row 0 is the grid's header row, not a fragment.
  if (!by_page && (value < 1 || value > s.set.LastFragmentRow()))
    return RejectArgument("next-fragment: --after-row must be a fragment row from 1 to " +
                          std::to_string(s.set.LastFragmentRow()));
  // The search the window's question offers, answered by the flag given.
  op.FinishProgress();
  std::cerr << Localized("直接取最小请选是，从行范围看请选否") << (by_page ? " -> Yes" : " -> No") << std::endl;
  // No candidate prints nothing, as the window shows no message; that is no error.
  FindFollowOnFragment(s.set, by_page ? a.after_page : a.after_row,
                       by_page ? FollowOnSearch::SmallestFirstPage : FollowOnSearch::NearRow, op);
  return kExitComplete;
}

VerbRegistrar reg("next-fragment", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<NextArgs>();
  auto* sub = app.add_subcommand("next-fragment", mdfs::cli::Localized("查找接续某页或某碎片行的碎片"));
  AddSetOptions(sub, args->where, false);
  auto* page = sub->add_option("--after-page", args->after_page, mdfs::cli::Localized("首页大于此页的碎片中首页最小者"));
  auto* row = sub->add_option("--after-row", args->after_row, mdfs::cli::Localized("接续此表格行的碎片(200行以内)"));
  page->excludes(row);
  sub->callback([args, &exit_code] { exit_code = RunNext(*args); });
});

}  // namespace
}  // namespace mdfs::cli
