// Step 4: the assembly of a data file from the open set, and the deep repair that
// may follow it.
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
#include "assemble/page_evidence.h"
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

// The pages of a written data file by what proves them, one memo line per status
// present, in the order of the statuses (PageStatus).
std::vector<std::string> PageEvidenceLines(const PageCounts& counts) {
  static constexpr const char* kStatusLines[kPageStatusCount] = {
    "页面证据 校验和正确",
    "页面证据 撕裂位正确",
    "页面证据 未证实(拼接)",
    "页面证据 未验证",
    "页面证据 有歧义",
    "页面证据 结构不符",
    "页面证据 已损坏",
    "页面证据 全零页",
    "页面证据 补零页",
    "页面证据 缺失"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kPageStatusCount; ++i) {
    if (counts.n[i] != 0) lines.push_back(kStatusLines[i] + std::string(": ") + std::to_string(counts.n[i]));
  }
  if (lines.empty()) lines.emplace_back("页面证据: 无页面");
  return lines;
}

}  // namespace

void MainWindowModel::AssembleDataFile() {
  Handle(true, [&] {
    // Without an open set and a head file of it there is nothing to assemble, and
    // nothing may be written.
    if (!SetIsOpen()) {
      SetEnabled(Control::AssembleButton, false);
      op_.tell("请先打开碎片集(第二步)并选择头文件(第三步)");
      return;
    }
    ActivityScope busy(*this, Activity::Assembly);
    AssemblyOptions options;
    options.manual = c(Control::ManualChoice).checked;
    options.fill_gaps = c(Control::FillGaps).checked;
    // A head file that cannot be used is refused before the operator is asked where to write.
    if (const Result<BinaryFile> head = OpenAssemblyHead(ws_.set, ws_.page_source, options); !head) {
      op_.tell(ErrorText(head.error()));
      return;
    }
    const std::optional<std::string> path = AskSavePath("保存MDF文件", ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    options.output_path = *path;
    options.choose_next_row = [this] { return op_.input_text("下一个行号", "Prompt", kEndOfChoice); };
    AssemblyOutcome outcome;
    try {
      outcome = mdfs::AssembleDataFile(ws_.set, ws_.page_source, options, ws_.browse.catalog.loading, op_);
    } catch (const OperationStopped&) {
      // What a stopped assembly leaves: the pages written so far, under the
      // partial name, never under the data file's own.
      std::error_code ec;
      const std::string partial = options.output_path + ".incomplete";
      if (std::filesystem::exists(partial, ec))
        op_.memo_line(MemoId::ScanLog, "组合已停止, 已写入的页保存在: " + partial);
      throw;
    }
    Shortfall shortfall = outcome.shortfall;
    bool repaired = false;
    if (outcome.report_written) {
      for (const std::string& line : PageEvidenceLines(outcome.page_counts)) op_.memo_line(MemoId::ScanLog, line);
      if (c(Control::DeepRepair).checked) repaired = RunDeepRepair(outcome.output_path, shortfall, MemoId::ScanLog);
    }
    if (outcome.load_catalog) {
      ForgetBrowsedTables();
      shortfall.Merge(RunLoadCatalog(false));
      SetVisible(Control::FragmentGrid, false);
    }
    // One account of the whole step, at its end: what the file lacks, from the
    // pages to the catalogue, in one box; the memo keeps the detail.
    if (shortfall.empty()) return;
    op_.memo_line(MemoId::ScanLog, shortfall.Summary());
    const bool pages_wrong = std::any_of(shortfall.items.begin(), shortfall.items.end(), IsPageShortfall);
    if (pages_wrong && !repaired && ws_.scanner.SourceHandle->is_open())
      op_.tell(shortfall.Summary() + "\n" + "可勾选\"深度修复\"后重新组合,从扫描过的磁盘补全这些页。");
    else
      op_.tell(shortfall.Summary());
  });
}


bool MainWindowModel::RunDeepRepair(const std::string& data_path, Shortfall& shortfall, MemoId memo) {
  DeepRepairInput in;
  in.data_path = data_path;
  in.source_path = ws_.scanner.SourceHandle->is_open() ? ws_.scanner.SourceHandle->path() : std::string();
  if (in.source_path.empty()) {
    auto picked = AskOpenPath("请选择扫描过的磁盘镜像", "", DialogFiles::Any);
    if (!picked) return false;
    in.source_path = *picked;
  }
  in.set_directory = ws_.set.set_directory;
  in.cluster_sectors = ws_.set.cluster_sectors;
  in.file_id = ws_.set.wanted_file_id;
  const DeepRepairResult r = DeepRepairDataFile(in, memo, op_);
  if (!r.ran) {
    op_.tell("深度修复失败: " + r.error);
    return false;
  }
  r.UpdateShortfall(shortfall);
  // Pages written but the report not rewritten (or a page not written): said at once.
  if (!r.error.empty()) op_.tell("深度修复失败: " + r.error);
  return true;
}

}  // namespace mdfs::ui
