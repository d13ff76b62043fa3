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
#include "core/result.h"

namespace mdfs::cli {
namespace {

struct RepairArgs {
  std::string file;
  SetLocation where;
  RepairSource source;  // deep repair from this source when given
};

int RunRepair(const RepairArgs& a) {
  ConsoleOperator op;
  if (!std::filesystem::is_regular_file(a.file)) {
    std::cerr << mdfs::cli::Localized(ErrorText({"无法打开文件" + a.file})) << '\n';
    return kExitError;
  }
  SetSession s;
  if (!OpenSetDirectory(s, a.where, op)) return kExitError;
  // The file repaired is rewritten in place: never the source, never a file of the set.
  RunInputs inputs = InputsOfSet(s.set, s.source);
  inputs.files.push_back(a.source.path);
  inputs.folders.clear();  // a data file may lie beside the set's files
  for (const std::string& head : s.set.head_file_names) inputs.files.push_back(head);
  inputs.files.push_back(s.set.set_directory + "sysinfo");
  if (const std::string why = CheckOutputTarget(a.file, inputs, true); !why.empty()) {
    std::cerr << Localized(ErrorText({"无法创建文件: " + why})) << '\n';
    return kExitError;
  }
  Shortfall shortfall;
  if (!RunDeepRepairStep(a.file, a.source, s.set, op, shortfall)) return kExitError;
  return FinishedStatus(shortfall);
}

VerbRegistrar reg("repair", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<RepairArgs>();
  auto* sub = app.add_subcommand("repair", mdfs::cli::Localized("从碎片集扫描时的源对已写出的数据文件做深度修复"));
  sub->add_option("FILE", args->file, mdfs::cli::Localized("由assemble或combine写出的数据文件(旁边有其.pages.tsv)"))->required();
  sub->add_option("--set", args->where.dir, mdfs::cli::Localized("碎片集所在的文件夹"))->required();
  sub->add_option("--page-file", args->where.page_file, mdfs::cli::Localized("碎片文件名(默认allmdf)"));
  sub->add_option("--file-id", args->where.file_id, mdfs::cli::Localized("所要数据文件的文件ID,1至32767(默认1)"))
      ->check(CLI::Range(1, 32767));
  AddRepairSourceOptions(sub, args->source, true);
  sub->callback([args, &exit_code] { exit_code = RunRepair(*args); });
});

}  // namespace
}  // namespace mdfs::cli
