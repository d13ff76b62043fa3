// Exporting the loaded database, and cancelling the export that runs.
#include "ui/main_window_model.h"

#include <algorithm>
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
}  // namespace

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
    op_.tell(ExportSummaryText(summary, request), "导出数据库(export)");
  });
}

}  // namespace mdfs::ui
