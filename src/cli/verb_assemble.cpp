// mdfsalvage assemble DIR --head HEAD --out FILE: writes the data file from a head
// file and the fragments of the set, following page numbers.
#include <unistd.h>

#include <deque>
#include <functional>
#include <iostream>
#include <memory>

#include "assemble/assembly.h"
#include "cli/deep_repair_step.h"
#include "cli/exit_status.h"
#include "cli/set_loading.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "rows/catalog_loader.h"

namespace mdfs::cli {
namespace {

struct AssembleArgs {
  SetLocation where;
  OutputTarget out;
  bool manual = false;
  bool no_fill_gaps = false;
  bool fill_gaps_ignored = false;
  bool tables = false;
  std::vector<std::string> answers;
  RepairSource source;  // deep repair from this source when given
};

// The operator's choice of the next fragment row: the rows given with --answer in
// turn, then the terminal when stdin is one; otherwise the file ends there.
std::function<std::string()> NextRowAnswers(const std::vector<std::string>& answers, ConsoleOperator& op) {
  auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
  return [queue, &op] {
    op.FinishProgress();
    const std::string caption = Localized("下一个行号");
    if (!queue->empty()) {
      std::string row = queue->front();
      queue->pop_front();
      std::cerr << caption << ": " << row << std::endl;
      return row;
    }
    if (::isatty(STDIN_FILENO) == 1) {
      std::cerr << caption << " [" << kEndOfChoice << "]: " << std::flush;
      std::string line;
      if (std::getline(std::cin, line) && !line.empty()) return line;
    }
    return std::string(kEndOfChoice);
  };
}

int RunAssemble(const AssembleArgs& a) {
  ConsoleOperator op;
  if (!OutputAllowed(a.out, a.where, {a.source.path})) return kExitError;
  SetSession s;
  if (!OpenSetWithHead(s, a.where, op)) return kExitError;
  AssemblyOptions options;
  options.manual = a.manual;
  options.fill_gaps = !a.no_fill_gaps;
  options.output_path = a.out.path;
  options.choose_next_row = NextRowAnswers(a.answers, op);
  const AssemblyOutcome outcome = AssembleDataFile(s.set, s.source, options, s.catalog_loading, op);
  op.FinishProgress();
  std::cerr << Localized("已写入页数: " + std::to_string(outcome.pages_written)) << "\n";
  if (outcome.status != AssemblyOutcome::Status::Completed) return kExitError;
  Shortfall shortfall = outcome.shortfall;
  if (outcome.report_written)
    std::cerr << Localized("页面证据: " + EvidenceReportPath(outcome.output_path) + ": " +
                           SummarizePageCounts(outcome.page_counts))
              << "\n";
  if (!a.source.path.empty() && outcome.report_written &&
      !RunDeepRepairStep(outcome.output_path, a.source, s.set, op, shortfall))
    return kExitError;
  if (a.tables && outcome.load_catalog) {
    // As the window does after an automatic assembly: the new file is the page
    // source; its catalogue is loaded and the user tables listed.
    auto state = std::make_unique<BrowseState>();
    state->catalog.loading = s.catalog_loading;
    const LoadCatalogResult loaded = LoadCatalog(*state, s.source, op);
    if (!loaded.loaded) return kExitError;
    for (const std::string& name : state->tree) std::cout << name << '\n';
    shortfall.Merge(loaded.shortfall);
  }
  return FinishedStatus(shortfall);
}

VerbRegistrar reg("assemble", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<AssembleArgs>();
  auto* sub = app.add_subcommand("assemble", mdfs::cli::Localized("按页号从碎片集写出数据文件"));
  AddSetOptions(sub, args->where, true);
  AddOutputOptions(sub, args->out);
  sub->add_flag("--manual", args->manual, mdfs::cli::Localized("自动加手工:候选不止一个或没有时询问"));
  sub->add_flag("--no-fill-gaps", args->no_fill_gaps,
                mdfs::cli::Localized("在第一个没有碎片的页面处停止,不写零页,也不补足到记录的大小"));
  // Gap filling is the default; the flag that once switched it on stays accepted so
  // that existing scripts keep running.
  sub->add_flag("--fill-gaps", args->fill_gaps_ignored, mdfs::cli::Localized("为旧脚本保留;缺页补零已是默认"))
      ->group("");
  sub->add_flag("--tables", args->tables, mdfs::cli::Localized("自动组合后载入目录并列出用户表"));
  AddRepairSourceOptions(sub, args->source, false);
  sub->add_option("--answer", args->answers, mdfs::cli::Localized("依次回答行号问题(00000结束)"));
  sub->callback([args, &exit_code] { exit_code = RunAssemble(*args); });
});

}  // namespace
}  // namespace mdfs::cli
