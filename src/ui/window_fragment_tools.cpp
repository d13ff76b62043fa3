// The expert fragment tools: the follow-on search, combining the chosen fragments,
// a data file from all pages, the second search, the page check and the chosen list.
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

void MainWindowModel::FindFollowOn() {
  Handle(false, [&] {
    const FollowOnSearch search = op_.ask("直接取最小请选是，从行范围看请选否", "数据文件类型选择")
                                      ? FollowOnSearch::SmallestFirstPage
                                      : FollowOnSearch::NearRow;
    const FollowOnOutcome outcome = mdfs::FindFollowOnFragment(ws_.set, c(Control::FollowOnFrom).text, search, op_);
    if (outcome.show_grid) SetVisible(Control::FragmentGrid, true);
  });
}

void MainWindowModel::CombineChosenFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    op_.memo_clear(MemoId::ToolsLog);
    if (!ChosenListStartsAtHead(ws_.set.tools.list)) return;
    const std::optional<std::string> path = AskSavePath("保存MDF文件,请注意别保存到原数据所在盘，防止覆盖",
                                                             ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    Shortfall shortfall;
    if (mdfs::CombineChosenFragments(ws_.set, ws_.page_source, *path, op_, &shortfall) != WriteStatus::Completed) return;
    // "深度修复" holds for the combined file as for the assembled one.
    if (c(Control::DeepRepair).checked) RunDeepRepair(*path, shortfall, MemoId::ToolsLog);
    ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

void MainWindowModel::WriteDataFileFromAllPages() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    const std::optional<std::string> path = AskSavePath("保存MDF文件", ProposedFileName(c(Control::DataFileName).text), DialogFiles::DataFile);
    if (!path) return;
    Shortfall shortfall;
    if (mdfs::WriteDataFileFromAllPages(ws_.set, ws_.page_source, *path, op_, &shortfall) == WriteStatus::Completed)
      ReportShortfall(shortfall, op_, MemoId::ToolsLog);
  });
}

void MainWindowModel::SearchMissingFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::SecondSearch);
    // The search disables the three list tools before its first pump and leaves
    // them so until the refilled list is sorted again.
    ws_.set.tools.list.tools_enabled = false;
    ApplyListButtons();
    mdfs::SearchMissingFragments(ws_.set, ws_.page_source, op_);
    ApplyListButtons();
  });
}

void MainWindowModel::CheckChosenFragments() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::FragmentTool);
    mdfs::CheckChosenFragments(ws_.set, ws_.page_source, op_);
  });
}


void MainWindowModel::ApplyListButtons() {
  const bool on = ws_.set.tools.list.tools_enabled;
  SetEnabled(Control::CombineButton, on);
  SetEnabled(Control::SecondSearchButton, on);
  SetEnabled(Control::CheckPagesButton, on);
}

void MainWindowModel::PickChosenFragment(int item) {
  ChosenList& list = ws_.set.tools.list;
  if (item >= 0 && item < static_cast<int>(list.items.size())) list.current = item;
}

void MainWindowModel::SortChosenFragments(int column) {
  Handle(true, [&] {
    // The buttons follow the clicked column even when a text stops the sort.
    AtExit apply([this] { ApplyListButtons(); });
    mdfs::SortChosenList(ws_.set.tools.list, column);
  });
}

void MainWindowModel::HideChosenFragments() {
  mdfs::HideChosenList(ws_.set.tools.list);
  SetVisible(Control::ChosenFragmentList, false);
}

}  // namespace mdfs::ui
