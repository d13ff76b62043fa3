// Exporting the loaded database, and cancelling the export that runs.
#include "ui/main_window_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "assemble/assembly.h"
#include "assemble/combine.h"
#include "assemble/deep_repair.h"
#include "assemble/follow_on_search.h"
#include "assemble/page_output.h"
#include "assemble/second_search.h"
#include "core/convert.h"
#include "core/page.h"
#include "export/database_export.h"
#include "rows/column_code_pages.h"
#include "rows/catalog_loader.h"
#include "rows/table_browse.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/scan_windows.h"
#include "scan/volume_info.h"

#include "ui/window_handling.h"

namespace mdfs::ui {

namespace {
struct ExportChoice {
  ExportFormat format;
  const char* extension;  // given to a chosen name that has none
};
constexpr ExportChoice kExportChoices[] = {
    {ExportFormat::Sqlite, ".sqlite"}, {ExportFormat::Sql, ".sql"}, {ExportFormat::Csv, ""}, {ExportFormat::Jsonl, ".jsonl"}};

// Why the folder of path cannot take the export (empty when it can): it is
// missing, or the system refuses to write there (read-only, no permission).
std::string UnwritableFolder(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "文件夹不存在: " + folder.string();
  if (access(folder.c_str(), W_OK) != 0) return "无法写入文件夹: " + folder.string() + ": " + std::strerror(errno);
  return {};
}
}  // namespace

// One box at the end of the export: where it went and how much of it is whole;
// the memo keeps each table's account.
void MainWindowModel::ReportExport(const ExportSummary& summary, const ExportRequest& request) {
  if (!summary.error.empty() && summary.tables.empty()) {
    op_.tell("导出失败: " + summary.error, "导出数据库(export)");
    return;
  }
  std::int64_t rows = 0;
  std::size_t whole = 0;
  for (const TableExportSummary& t : summary.tables) {
    op_.memo_line(MemoId::ScanLog, "表" + t.name + ": 写入" + std::to_string(t.rows) + "行");
    if (t.dropped_records) op_.memo_line(MemoId::ScanLog, "表" + t.name + ": " + std::to_string(t.dropped_records) + "条损坏记录未导出");
    if (t.partial_values) op_.memo_line(MemoId::ScanLog, "表" + t.name + ": " + std::to_string(t.partial_values) + "个值不完整");
    if (!t.written) op_.memo_line(MemoId::ScanLog, "表" + t.name + "未完整写入: " + t.error);
    rows += t.rows;
    whole += t.written ? 1 : 0;
  }
  std::string text = std::to_string(whole) + "/" + std::to_string(summary.tables.size()) + "个表完整写入,共" +
                     std::to_string(rows) + "行";
  if (summary.cancelled) text += "\n导出已取消";
  if (whole < summary.tables.size()) text += "\n各表的详情见日志框";
  if (!summary.error.empty()) op_.memo_line(MemoId::ScanLog, "导出失败: " + summary.error);
  // The path last: the line that names it is taken as it stands.
  text += "\n已导出到: " + request.path + " (" + ExportFormatName(request.format) + ")";
  op_.tell(text, "导出数据库(export)");
}

void MainWindowModel::ExportOrCancelExport() {
  if (activity_ == Activity::Export) {
    export_cancel_ = true;
    return;
  }
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Export);
    static const std::vector<FileType> types = {{"SQLite (*.sqlite *.db)", "*.sqlite *.db"},
                                                {"T-SQL script (*.sql)", "*.sql"},
                                                {"CSV folder", "*"},
                                                {"JSON Lines (*.jsonl)", "*.jsonl"}};
    const std::optional<SavePathChoice> choice =
        op_.choose_save_path_typed("导出数据库(export),请保存到其他磁盘", "export.sqlite", types);
    if (!choice || Trim(choice->path).empty()) return;
    // A folder the export cannot write to is named with the system's reason
    // before anything is read.
    if (const std::string refusal = UnwritableFolder(choice->path); !refusal.empty()) {
      op_.tell("导出失败: " + refusal, "导出数据库(export)");
      return;
    }
    ExportRequest request;
    request.path = choice->path;
    if (choice->type >= 0 && choice->type < static_cast<int>(std::size(kExportChoices))) {
      const ExportChoice& c = kExportChoices[choice->type];
      request.format = c.format;
      if (*c.extension && std::filesystem::path(request.path).extension().empty()) request.path += c.extension;
    } else {
      request.format = ExportFormatOfPath(request.path);
    }
    request.force = true;  // the save dialog already asked before replacing a file
    export_cancel_ = false;
    request.cancelled = [this] { return export_cancel_; };
    // The export reads tables through the browsing state: the grid's table, its page
    // cursor and schema come back afterwards, so "next 5000 rows" goes on where it was.
    BrowseState& b = ws_.browse;
    const TableSelection selection = b.selection;
    const TablePageList page_list = b.page_list;
    const std::string object_part = b.alloc_object_part, index_part = b.alloc_index_part;
    const TableSchema schema = b.catalog.TableSchema;
    const std::vector<std::int64_t> partitions = b.catalog.PartitionList;
    const std::string caption = c(Control::ExportButton).text;
    AtExit restore([&] {
      b.selection = selection;
      b.page_list = page_list;
      b.alloc_object_part = object_part;
      b.alloc_index_part = index_part;
      b.catalog.TableSchema = schema;
      b.catalog.PartitionList = partitions;
      SetCaption(Control::ExportButton, caption);
    });
    SetCaption(Control::ExportButton, "取消导出(cancel)");
    const ExportSummary summary = ExportDatabase(b, ws_.page_source, op_, request);
    op_.gauge(100);
    ReportExport(summary, request);
  });
}

}  // namespace mdfs::ui
