// Browsing: the tables of a fragment set or a data file, their rows, the code page
// they are decoded in and the values stored off-row.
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
#include "assemble/headless_head.h"
#include "assemble/page_output.h"
#include "assemble/second_search.h"
#include "core/convert.h"
#include "core/page.h"
#include "export/database_export.h"
#include "export/schema_ddl.h"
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
// The boot page's version number of SQL Server 2008 R2, the last release the
// version buttons name.
constexpr int kLastVersionWithButton = 661;
}  // namespace

void MainWindowModel::ForgetBrowsedTables() {
  ws_.rows.PrepareRowGrid(TableSchema{});
  ws_.browse.page_list = TablePageList{};
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  ws_.tree_groups.clear();
  ws_.deleted_tables.clear();
  ws_.lost_tables.clear();
  ws_.schema = SchemaObjects{};
  ++ws_.tree_revision;
  grid_has_origin_ = false;
  chosen_deleted_ = -1;
  chosen_lost_ = -1;
  ShowInferredNote("");
  ShowDefinitionInsteadOfGrid(false);
  SetCaption(Control::TableName, "");
  rows_before_batch_ = 0;
  SetCaption(Control::VersionFound, "");
  SetEnabled(Control::ShowRowsButton, false);
  SetEnabled(Control::NextRowsButton, false);
}


Shortfall MainWindowModel::RunLoadCatalog(bool report) {
  ActivityScope busy(*this, Activity::CatalogLoad);
  const LoadCatalogResult result = LoadCatalog(ws_.browse, ws_.page_source, op_);
  ApplyCatalog(result, report);
  return result.shortfall;
}

void MainWindowModel::ApplyCatalog(const LoadCatalogResult& result, bool report) {
  if (!result.ran) return;
  SetCaption(Control::VersionFound, result.version_text);
  if (report) ReportShortfall(result.shortfall, op_);
  SetChecked(result.version == VersionTag::SQL2008   ? Control::Version2008
             : result.version == VersionTag::SQL2005 ? Control::Version2005
                                                     : Control::Version2000,
             true);
  // A release after 2008 R2 has no button of its own: none is ticked, and the
  // label beside them names the real version.
  if (result.version_number > kLastVersionWithButton) {
    for (Control radio : {Control::Version2000, Control::Version2005, Control::Version2008}) c(radio).checked = false;
  }
  SetEnabled(Control::ExportButton, result.loaded);
  ws_.tree = TreeNode{kTreeRootCaption, {}};
  ws_.tree_groups.clear();
  for (const std::string& table : ws_.browse.tree) ws_.tree.children.push_back(TreeNode{table, {}});
  ++ws_.tree_revision;
  // The tables show at once, even when the operator stops the search for the groups.
  if (result.loaded) {
    AddDeletedAndSchemaGroups();
    ++ws_.tree_revision;
  }
}

void MainWindowModel::LoadTables() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::CatalogLoad);
    // The load disables the head file list while it reads the set; an error that ends it
    // early must not leave the box disabled.
    AtExit enable_combo2([this] { SetEnabled(Control::HeadFileList, SetIsOpen()); });
    LoadCatalogResult load;
    if (op_.ask("直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否", "数据文件类型选择")) {
      load = mdfs::BrowseFragmentSet(ws_.browse, ws_.page_source, op_, ws_.set,
                                     [this](bool enabled) { SetEnabled(Control::HeadFileList, enabled && SetIsOpen()); });
    } else if (const std::optional<std::string> path = AskOpenPath("请选择MDF文件", "", DialogFiles::DataFile)) {
      load = mdfs::BrowseDataFile(ws_.browse, ws_.page_source, op_, *path);
    }
    if (load.ran || !ws_.page_source.main_file.is_open()) ForgetBrowsedTables();
    // A set without its file header is read through the header page rebuilt from its
    // pages: the log says so on a line of its own, and the note over the grid stays.
    if (const std::string note = HeadlessBrowseNote(); load.ran && !note.empty()) op_.memo_line(MemoId::ScanLog, note);
    ApplyCatalog(load);
    if (load.ran) SetVisible(Control::FragmentGrid, false);
  });
}

int MainWindowModel::TreeItemId(int node, int child) const {
  if (node < 0 || child < 0) return node;
  const int nodes = static_cast<int>(ws_.tree.children.size()) + 1;
  return (child + 1) * nodes + node;
}

void MainWindowModel::ChooseTable(int item) {
  if (activity_ == Activity::CatalogLoad || activity_ == Activity::Export) {
    op_.tell(kBusyMessage);
    return;
  }
  const TreeNode& root = ws_.tree;
  const int nodes = static_cast<int>(root.children.size()) + 1;
  const int node = item < 0 ? item : item % nodes;
  const int child = item < 0 ? -1 : item / nodes - 1;
  const int tables = static_cast<int>(ws_.browse.tree.size());
  if (node >= tables && node < static_cast<int>(root.children.size())) {
    // A group or one of its children: a dropped or inferred table, or a schema object.
    const auto& group = ws_.tree_groups[static_cast<std::size_t>(node - tables)];
    if (child < 0 || child >= static_cast<int>(group.items.size())) return;
    const std::size_t index = group.items[static_cast<std::size_t>(child)];
    if (group.kind == Workspace::TreeGroup::Kind::SchemaObjects) {
      Handle(false, [&] {
        const SchemaObject& o = ws_.schema.objects[index];
        // The T-SQL as the schema verb prints it for this object.
        std::string text = ObjectDdl(o);
        if (text.empty() || text.back() != '\n') text += '\n';
        SetCaption(Control::DefinitionView, text + "GO\n");
        SetCaption(Control::TableName, o.name);
        chosen_deleted_ = -1;
        chosen_lost_ = -1;
        ShowInferredNote("");
        SetEnabled(Control::ShowRowsButton, false);
        SetEnabled(Control::NextRowsButton, false);
        ShowDefinitionInsteadOfGrid(true);
      });
      return;
    }
    Handle(true, [&] {
      const bool inferred = group.kind == Workspace::TreeGroup::Kind::InferredTables;
      chosen_deleted_ = inferred ? -1 : static_cast<int>(index);
      chosen_lost_ = inferred ? static_cast<int>(index) : -1;
      SetCaption(Control::TableName, inferred ? ws_.lost_tables[index].name : ws_.deleted_tables[index].name);
      SetEnabled(Control::ShowRowsButton, true);
      RunBrowseGroupTable();
    });
    return;
  }
  Handle(false, [&] {
    std::string caption;
    if (node < 0) {
      caption = root.caption;
    } else if (node < tables && child < 0) {
      caption = root.children[static_cast<std::size_t>(node)].caption;
    } else {
      return;
    }
    chosen_deleted_ = -1;
    chosen_lost_ = -1;
    ShowInferredNote("");
    ShowDefinitionInsteadOfGrid(false);
    mdfs::SelectTable(ws_.browse, caption);
    SetCaption(Control::TableName, ws_.browse.selection.SelectedTableName);
    SetEnabled(Control::ShowRowsButton, true);
  });
}

void MainWindowModel::ShowTableRows() {
  Handle(true, [&] {
    if (GroupTableChosen()) {
      RunBrowseGroupTable();
    } else {
      RunBrowseTable();
    }
  });
}

void MainWindowModel::RunBrowseTable() {
  ActivityScope busy(*this, Activity::Browse);
  // The partition box is refilled for the new table before a rowset is taken, so
  // its first entry is always the one read.
  ResetTableAccount(ws_.browse);
  rows_before_batch_ = 0;
  ShowDefinitionInsteadOfGrid(false);
  ShowInferredNote("");
  grid_has_origin_ = ws_.browse.read_mode != RowReadMode::Live;
  const BrowseResult result = mdfs::BrowseTable(ws_.browse, ws_.page_source, LiveRowSink(), op_);
  ReportTableShortfall();
  if (result.partitions_listed) {
    ControlState& box = c(Control::PartitionBox);
    box.items = result.partition_items;
    SelectItem(Control::PartitionBox, result.partition_selected);
    box.enabled = result.partition_enabled;
  }
  if (result.more_pages) SetEnabled(Control::NextRowsButton, *result.more_pages);
}

namespace {
// The code page box: caption and the code page it names (empty: by collation).
struct CodePageChoice {
  const char* caption;
  const char* code_page;
};
constexpr CodePageChoice kCodePageChoices[] = {
    {"按列排序规则(auto)", ""},   {"936 GBK", "CP936"},          {"950 Big5", "CP950"},
    {"932 Shift-JIS", "CP932"},   {"949 Korean", "CP949"},        {"1250 Central Europe", "CP1250"},
    {"1251 Cyrillic", "CP1251"},  {"1252 Western", "CP1252"},     {"1253 Greek", "CP1253"},
    {"1254 Turkish", "CP1254"},   {"1255 Hebrew", "CP1255"},      {"1256 Arabic", "CP1256"},
    {"1257 Baltic", "CP1257"},    {"1258 Vietnamese", "CP1258"},  {"874 Thai", "CP874"},
    {"850 DOS Latin 1", "CP850"}, {"437 DOS US", "CP437"},        {"UTF-8", "UTF-8"},
};
}  // namespace

const std::vector<std::string>& MainWindowModel::CodePageItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const CodePageChoice& c : kCodePageChoices) v.emplace_back(c.caption);
    return v;
  }();
  return items;
}

void MainWindowModel::ChooseCodePage() {
  // The box shows the code page in effect: a choice that is refused (busy, or a
  // code page the system lacks) puts the box back.
  const int index = c(Control::CodePageBox).item_index;
  SelectItem(Control::CodePageBox, code_page_item_);
  Handle(true, [&] {
    if (index < 0 || index >= static_cast<int>(std::size(kCodePageChoices))) return;
    const std::string code_page = kCodePageChoices[index].code_page;
    if (code_page.empty()) {
      ClearCodePageOverride(ws_.browse);
    } else if (!OverrideCodePage(ws_.browse, code_page)) {
      // The system's iconv lacks it: every column keeps the code page it had.
      op_.tell("系统不支持此代码页: " + code_page);
      return;
    }
    code_page_item_ = index;
    SelectItem(Control::CodePageBox, index);
    // The rows on screen were decoded in the old code page: the table is read again.
    if (c(Control::ShowRowsButton).enabled && ws_.rows.ColCount() > 1) {
      if (GroupTableChosen()) {
        RunBrowseGroupTable();
      } else if (!ws_.browse.selection.SelectedTableName.empty()) {
        RunBrowseTable();
      }
    }
  });
}

// The rows just shown lack something: the memo and a message say what.
void MainWindowModel::ReportTableShortfall() {
  Shortfall shortfall;
  AddTableShortfall(ws_.browse, ws_.browse.selection.SelectedTableName, shortfall);
  ReportShortfall(shortfall, op_);
}

void MainWindowModel::ShowNextRows() {
  Handle(true, [&] {
    ActivityScope busy(*this, Activity::Browse);
    ResetTableAccount(ws_.browse);
    rows_before_batch_ += ws_.rows.DataRows();
    const BatchResult result = mdfs::NextRowBatch(ws_.browse, ws_.page_source, LiveRowSink(), op_);
    ReportTableShortfall();
    if (result.more_pages) SetEnabled(Control::NextRowsButton, *result.more_pages);
  });
}

// Reads the fragment grid only, so it may run while another operation waits.

std::optional<OffRowView> MainWindowModel::ViewOffRowCell(int column, int row) {
  // Rows shown with their origin are texts only: no cell links to an off-row value.
  const LobRef* ref = grid_has_origin_ ? nullptr : ws_.rows.Lob(column, row);
  if (!ref) return std::nullopt;
  LobReader reader(ws_.page_source, ws_.browse.summary, ws_.browse.lob_index);
  // Grid column c shows schema column c - 1: its text in that column's code page.
  return BuildOffRowView(*ref, reader.ReadWholeValue(*ref), ColumnDecoder(ws_.browse, static_cast<std::size_t>(column - 1)));
}

}  // namespace mdfs::ui
