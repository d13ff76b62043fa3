// mdfsalvage combine DIR --head HEAD --out FILE [--fragments N,N,...]: writes the
// head and the chosen fragments in page order, zero pages for the gaps.
#include <iostream>
#include <memory>

#include "assemble/combine.h"
#include "cli/chosen_fragments.h"
#include "cli/deep_repair_step.h"
#include "cli/exit_status.h"
#include "cli/localized.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct CombineArgs {
  SetLocation where;
  OutputTarget out;
  std::vector<int> fragments;
  RepairSource source;  // deep repair from this source when given
};

int RunCombine(const CombineArgs& a) {
  ConsoleOperator op;
  if (!OutputAllowed(a.out, a.where, {a.source.path})) return kExitError;
  SetSession s;
  if (!OpenSetWithHead(s, a.where, op)) return kExitError;
  if (!BuildChosenList(s, a.fragments, op)) return kExitError;
  Shortfall shortfall;
  PageCounts counts;
  if (CombineChosenFragments(s.set, s.source, a.out.path, op, &shortfall, &counts) != WriteStatus::Completed)
    return kExitError;
  std::cerr << Localized("页面证据: " + EvidenceReportPath(a.out.path) + ": " + SummarizePageCounts(counts)) << "\n";
  if (!a.source.path.empty() && !RunDeepRepairStep(a.out.path, a.source, s.set, op, shortfall)) return kExitError;
  return FinishedStatus(shortfall);
}

VerbRegistrar reg("combine", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<CombineArgs>();
  auto* sub = app.add_subcommand("combine", mdfs::cli::Localized("按页序写出头文件和所选碎片,缺口写零页"));
  AddSetOptions(sub, args->where, true);
  AddOutputOptions(sub, args->out);
  AddFragmentsOption(sub, args->fragments);
  AddRepairSourceOptions(sub, args->source, false);
  sub->callback([args, &exit_code] { exit_code = RunCombine(*args); });
});

}  // namespace
}  // namespace mdfs::cli
