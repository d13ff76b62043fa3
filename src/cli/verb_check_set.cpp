// mdfsalvage check-set DIR --head HEAD [--fragments N,N,...]: names the PFS pages
// and allocated pages that the head and the chosen fragments leave empty.
#include <memory>

#include "cli/chosen_fragments.h"
#include "cli/localized.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct CheckArgs {
  SetLocation where;
  std::vector<int> fragments;
};

int RunCheck(const CheckArgs& a) {
  ConsoleOperator op;
  SetSession s;
  if (!OpenSetWithHead(s, a.where, op)) return 1;
  if (!BuildChosenList(s, a.fragments, op)) return 1;
  CheckChosenFragments(s.set, s.source, op);
  return 0;
}

VerbRegistrar reg("check-set", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<CheckArgs>();
  auto* sub = app.add_subcommand("check-set", mdfs::cli::Localized("列出所选碎片缺少的重要页面"));
  AddSetOptions(sub, args->where, true);
  AddFragmentsOption(sub, args->fragments);
  sub->callback([args, &exit_code] { exit_code = RunCheck(*args); });
});

}  // namespace
}  // namespace mdfs::cli
