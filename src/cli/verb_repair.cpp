// mdfsalvage repair FILE --set DIR --source IMG: deep repair of a data file written
// before, from the disk or image its fragment set was scanned from. FILE's
// evidence report (FILE.pages.tsv) says which pages need it and which sectors the
// file already owns; both are rewritten in place.
#include <filesystem>
#include <memory>

#include "cli/deep_repair_step.h"
#include "cli/exit_status.h"
#include "cli/set_loading.h"
#include "cli/localized.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct RepairArgs {
  std::string file;
  SetLocation where;
  std::string source;
};

int RunRepair(const RepairArgs& a) {
  ConsoleOperator op;
  if (!std::filesystem::is_regular_file(a.file)) {
    std::cerr << mdfs::cli::Localized("error,无法打开文件" + a.file) << '\n';
    return kExitError;
  }
  SetSession s;
  if (!OpenSetDirectory(s, a.where, op)) return kExitError;
  Shortfall shortfall;
  if (!RunDeepRepairStep(a.file, a.source, s.set, op, shortfall)) return kExitError;
  return FinishedStatus(shortfall);
}

VerbRegistrar reg("repair", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<RepairArgs>();
  auto* sub = app.add_subcommand("repair", mdfs::cli::Localized("从碎片集扫描时的源对已写出的数据文件做深度修复"));
  sub->add_option("FILE", args->file, "Data file written by assemble or combine (its .pages.tsv beside it)")->required();
  sub->add_option("--set", args->where.dir, "Folder of the fragment set")->required();
  sub->add_option("--page-file", args->where.page_file, "Name of the page file (default allmdf)");
  sub->add_option("--file-id", args->where.file_id, "File id of the wanted data file, 1 to 32767 (default 1)")
      ->check(CLI::Range(1, 32767));
  sub->add_option("--source", args->source, "The disk or image the set was scanned from")->required();
  sub->callback([args, &exit_code] { exit_code = RunRepair(*args); });
});

}  // namespace
}  // namespace mdfs::cli
