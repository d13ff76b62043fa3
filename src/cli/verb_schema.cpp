// mdfsalvage schema FILE|DIR [--head HEAD] [--object NAME]: the T-SQL that creates
// the database's keys, indexes, constraints, views, functions, procedures and
// triggers again, in an order a server accepts, batches separated by GO.
#include <iostream>
#include <memory>
#include <string>

#include "cli/localized.h"
#include "cli/verb_browse_common.h"
#include "cli/verbs.h"
#include "export/schema_ddl.h"
#include "rows/schema_loader.h"

namespace {

// Parsed options; an empty object means the whole script is printed.
struct SchemaOptions {
  std::string target;
  std::string head;
  std::string code_page;
  std::string object;
};

// The options live in a shared_ptr captured by the callback, so they outlive this registration
// lambda and still hold the parsed values when the callback runs.
mdfs::cli::VerbRegistrar reg("schema", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<SchemaOptions>();
  auto* sub = app.add_subcommand("schema", mdfs::cli::Localized("重建键、索引、约束、视图、函数、存储过程和触发器的T-SQL"));
  sub->add_option("FILE", opt->target, mdfs::cli::Localized("数据文件,或碎片集目录加--head"))->required();
  sub->add_option("--head", opt->head, mdfs::cli::Localized("碎片集的头文件(路径或目录中的文件名)"));
  mdfs::cli::AddCodePageOption(sub, opt->code_page);
  sub->add_option("--object", opt->object, mdfs::cli::Localized("只输出此名称的对象(或此表的对象)"));
  sub->callback([opt, &exit_code] {
    auto state = std::make_unique<mdfs::BrowseState>();
    mdfs::PageSource source;
    mdfs::cli::BrowseOperator op;
    mdfs::Shortfall shortfall;
    // Preset to failure so every early return reports 1; only the last line replaces it.
    exit_code = 1;
    if (mdfs::cli::LoadForBrowsing(*state, source, op, opt->target, opt->head, opt->code_page, shortfall) != 0) return;
    const mdfs::SchemaObjects objects = mdfs::LoadSchemaObjects(*state, source, op);
    op.FinishProgress();
    const std::string script = mdfs::SchemaScript(objects, opt->object);
    // An empty script with --object given means nothing matched that name; without --object an
    // empty script is printed as it is, with no error.
    if (!opt->object.empty() && script.empty()) {
      std::cerr << mdfs::cli::Localized("没有名为" + opt->object + "的对象") << std::endl;
      return;
    }
    std::cout << script;
    std::cout.flush();
    // Damaged definitions are still printed; each one goes into the shortfall that FinishedStatus
    // turns into the exit code.
    for (const std::string& d : objects.damaged) shortfall.Add("对象定义不完整: " + d);
    // Checked after the flush, so a failed write to stdout gives 1 whatever the shortfall.
    exit_code = std::cout ? mdfs::cli::FinishedStatus(shortfall) : 1;
  });
});

}  // namespace
