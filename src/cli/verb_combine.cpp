// mdfsalvage combine DIR --head HEAD --out FILE [--fragments N,N,...]: writes the
// head and the chosen fragments in page order, zero pages for the gaps.
#include <memory>

#include "assemble/combine.h"
#include "cli/chosen_fragments.h"
#include "cli/verbs.h"

namespace mdfs::cli {
namespace {

struct CombineArgs {
  std::string dir, head, out;
  std::string page_file = "allmdf";
  int file_id = 1;
  std::vector<int> fragments;
};

int RunCombine(const CombineArgs& a) {
  ConsoleOperator op;
  SetSession s;
  if (!OpenSetDirectory(s, a.dir, a.page_file, a.file_id, op)) return 1;
  if (!SelectHeadFile(s, a.dir, a.head, op)) return 1;
  if (!BuildChosenList(s, a.fragments, op)) return 1;
  op.save_paths.push_back(a.out);
  return Button8Click(s.set, s.source, s.edtfilename, op) == WriteStatus::Completed ? 0 : 1;
}

VerbRegistrar reg("combine", [](CLI::App& app, int& exit_code) {
  auto args = std::make_shared<CombineArgs>();
  auto* sub = app.add_subcommand("combine", "Write the head and chosen fragments in page order, zero pages for gaps");
  sub->add_option("DIR", args->dir, "Folder of the fragment set")->required();
  sub->add_option("--head", args->head, "Head file (hmdf<sector>), a path or a name in DIR")->required();
  sub->add_option("--out", args->out, "Data file to write")->required();
  sub->add_option("--fragments", args->fragments, "Fragment rows to take (default: what the second search finds)")
      ->delimiter(',');
  sub->add_option("--page-file", args->page_file, "Name of the page file (default allmdf)");
  sub->add_option("--file-id", args->file_id, "File id of the wanted data file (default 1)");
  sub->callback([args, &exit_code] { exit_code = RunCombine(*args); });
});

}  // namespace
}  // namespace mdfs::cli
