// mdfsalvage export FILE|DIR --to PATH [--head HEAD] [--format sqlite|sql|csv|jsonl]
//                   [--table NAME ...] [--force] [--codepage CP]:
// every user table of a data file or fragment set into a SQLite database, a T-SQL
// script, a folder of CSV files or JSON Lines. A progress line on stderr when it is a
// terminal; the per-table summary on stdout; exit status 0 only when every table was
// written whole.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/verb_browse_common.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "export/database_export.h"

namespace {

struct ExportOptions {
  std::string target;
  std::string head;
  std::string to;
  std::string format;
  std::vector<std::string> tables;
  std::string code_page;  // empty: by each column's collation, as rows and tables read them
  bool force = false;
  bool deleted = false;
  std::vector<std::string> column_types;  // TABLE.COLUMN=TYPE for inferred tables
};

// The export draws its own progress line; the readers' percentages stay quiet.
class ExportConsoleOperator : public mdfs::cli::BrowseOperator {
 public:
  void gauge(int) override {}
};

// tables 2/9  Track  rows 120000  [#########           ] 45%  80000 rows/s  3 s left
class ProgressLine {
 public:
  ProgressLine() : tty_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const mdfs::ExportProgress& p) {
    if (!tty_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const int width = 20;
    const int filled = p.table_percent * width / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    std::string name = p.table.size() > 24 ? p.table.substr(0, 24) : p.table;
    char left[32] = "";
    if (p.seconds_left >= 0) std::snprintf(left, sizeof left, "  %.0f s left", p.seconds_left);
    std::fprintf(stderr, "\rtables %zu/%zu  %-24s rows %lld  [%s] %3d%%  %.0f rows/s%s   ", p.tables_done,
                 p.tables_total, name.c_str(), static_cast<long long>(p.rows), bar.c_str(), p.table_percent,
                 p.rows_per_second, left);
    shown_ = true;
  }
  void Finish() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
  }

 private:
  bool tty_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

mdfs::cli::VerbRegistrar reg("export", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<ExportOptions>();
  auto* sub = app.add_subcommand("export", mdfs::cli::Localized("导出每个用户表:SQLite、T-SQL脚本、CSV或JSON Lines"));
  sub->add_option("SOURCE", opt->target, mdfs::cli::Localized("数据文件,或碎片集目录加--head"))->required();
  sub->add_option("--to", opt->to, mdfs::cli::Localized("输出:.sqlite/.db文件、.sql文件、.jsonl文件或文件夹"))->required();
  sub->add_option("--head", opt->head, mdfs::cli::Localized("碎片集的头文件(路径或目录中的文件名)"));
  sub->add_option("--format", opt->format,
                  mdfs::cli::Localized("sqlite、sql、csv(文件夹)或jsonl(.jsonl文件或其文件夹);默认按--to的扩展名,否则为CSV文件的文件夹"))
      ->check(CLI::IsMember({"sqlite", "sql", "csv", "jsonl"}));
  sub->add_option("--table", opt->tables, mdfs::cli::Localized("只导出此表(可重复)"));
  sub->add_flag("--force", opt->force, mdfs::cli::Localized("替换已有的输出文件,或写入已有的文件夹"));
  sub->add_flag("--deleted", opt->deleted,
                mdfs::cli::Localized("另把每个表的已删除行(数据页中仍留有的,以及截断后释放的页上留下的)写入自己的表<表名>__deleted,已删除且结构已知的表写入<表名>__deleted(都带_state、_page、_slot、_offset列),不与现存的行混在一起"));
  mdfs::cli::AddCodePageOption(sub, opt->code_page);
  mdfs::cli::AddColumnTypeOption(sub, opt->column_types);
  sub->callback([opt, &exit_code] {
    exit_code = 1;
    mdfs::ExportRequest request;
    request.path = opt->to;
    request.tables = opt->tables;
    request.force = opt->force;
    request.deleted = opt->deleted;
    request.column_types = opt->column_types;
    const mdfs::ExportFormat by_path = mdfs::ExportFormatOfPath(opt->to);
    request.format = opt->format.empty() ? by_path : *mdfs::ExportFormatOfName(opt->format);
    request.folder_jsonl = request.format == mdfs::ExportFormat::Jsonl && by_path != mdfs::ExportFormat::Jsonl;

    auto state = std::make_unique<mdfs::BrowseState>();
    mdfs::PageSource source;
    ExportConsoleOperator op;
    mdfs::Shortfall shortfall;
    if (mdfs::cli::LoadForBrowsing(*state, source, op, opt->target, opt->head, opt->code_page, shortfall) != 0) return;
    ProgressLine line;
    request.progress = [&line](const mdfs::ExportProgress& p) { line.Show(p); };
    const mdfs::ExportSummary summary = mdfs::ExportDatabase(*state, source, op, request);
    line.Finish();
    if (!summary.tables.empty()) std::cout << mdfs::ExportSummaryText(summary, request) << std::flush;
    if (!summary.error.empty()) std::cerr << mdfs::cli::Localized("导出失败: " + summary.error) << std::endl;
    // Nothing written is an error; a table that failed or lost rows or values leaves
    // the export incomplete, and the last line says which.
    bool any_written = false;
    for (const mdfs::TableExportSummary& t : summary.tables) {
      any_written |= t.written;
      if (!t.written) shortfall.Add("表" + t.name + "未导出(" + t.error + ")");
      shortfall.Merge(t.shortfall);
    }
    if (!any_written) {
      if (summary.tables.empty() && summary.error.empty())
        std::cerr << mdfs::cli::Localized("导出失败: 数据库中没有用户表") << std::endl;
      else if (!summary.tables.empty())
        std::cerr << mdfs::cli::Localized("导出失败: 没有一个表写出(" + summary.tables.front().error + ")") << std::endl;
      return;
    }
    // A dropped table whose rows were asked for but whose columns nothing describes
    // was found and not exported: the export is not whole.
    for (const std::string& name : summary.deleted_unreadable)
      shortfall.Add("表" + name + "已删除,没有目录记录描述它的列,无法读出它的行");
    for (const std::string& s : summary.schema_lacking) shortfall.Add("对象定义不完整: " + s);
    if (!summary.error.empty()) shortfall.Add(summary.error);
    exit_code = mdfs::cli::FinishedStatus(shortfall);
  });
});

}  // namespace
