// mdfsalvage check-set DIR --head HEAD [--fragments N,N,...]: names the PFS pages
// and allocated pages that the head and the chosen fragments leave empty.
#include <memory>

#include "cli/chosen_fragments.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct CheckArgs {
  std::string dir, head;
  std::string page_file = "allmdf";
  int file_id = 1;
  std::vector<int> fragments;
};

int RunCheck(const CheckArgs& a) {
  ConsoleOperator op;
  SetSession s;
  if (!OpenSetDirectory(s, a.dir, a.page_file, a.file_id, op)) return 1;
  if (!SelectHeadFile(s, a.dir, a.head, op)) return 1;
  if (!BuildChosenList(s, a.fragments, op)) return 1;
  Button13Click(s.set, s.source, op);
  return 0;
}

VerbRegistrar reg("check-set", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<CheckArgs>();
  auto* sub = app.add_subcommand("check-set", "Name the important pages the chosen fragments leave missing");
  sub->add_option("DIR", args->dir, "Folder of the fragment set")->required();
  sub->add_option("--head", args->head, "Head file (hmdf<sector>), a path or a name in DIR")->required();
  sub->add_option("--fragments", args->fragments, "Fragment rows to take (default: what the second search finds)")
      ->delimiter(',');
  sub->add_option("--page-file", args->page_file, "Name of the page file (default allmdf)");
  sub->add_option("--file-id", args->file_id, "File id of the wanted data file (default 1)");
  sub->callback([args, &exit_code] { exit_code = RunCheck(*args); });
});

}  // namespace
}  // namespace mdfs::cli
