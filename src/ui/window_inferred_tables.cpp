// Tables the catalogue does not name, in the window: a group of the table tree
// after the dropped tables, each table marked inferred; choosing one shows its rows
// by the layout inferred from its records, the columns captioned col1, col2, ...
// with their inferred types, and a note over the grid of what the layout rests on.
// The layout is a guess: the operator sees that before reading a single value.
#include <string>
#include <utility>

#include "assemble/headless_head.h"
#include "assemble/page_source.h"
#include "rows/lost_tables.h"
#include "rows/table_browse.h"
#include "ui/main_window_model.h"
#include "ui/window_handling.h"

namespace mdfs::ui {

namespace {

// The columns as the grid captions them: "col1 int", and "col3 money?" for a type
// that stayed a guess among several.
TableSchema CaptionedSchema(const LostTable& table) {
  TableSchema schema = LostTableSchema(table);
  if (!table.surviving.columns.empty()) return schema;  // the catalogue's own names
  for (std::size_t i = 0; i < schema.size() && i < table.layout.columns.size(); ++i) {
    const InferredColumn& column = table.layout.columns[i];
    schema[i].name += " " + InferredTypeName(column) + (column.ambiguous ? "?" : "");
  }
  return schema;
}

}  // namespace

void MainWindowModel::AddInferredTablesGroup() {
  ws_.lost_tables = FindLostTables(ws_.browse, ws_.page_source);
  Workspace::TreeGroup group{Workspace::TreeGroup::Kind::InferredTables, {}};
  TreeNode node{"推断的表", {}, true};
  for (std::size_t i = 0; i < ws_.lost_tables.size(); ++i) {
    const LostTable& t = ws_.lost_tables[i];
    // The name is data, the mark the window's own: the caption is translated by its
    // catalogue pattern, which keeps the name as it is.
    node.children.push_back(TreeNode{t.name + (t.layout_known ? " (推断)" : " (推断, 列未知)"), {}, true});
    group.items.push_back(i);
  }
  if (group.items.empty()) return;
  ws_.tree.children.push_back(std::move(node));
  ws_.tree_groups.push_back(std::move(group));
}

void MainWindowModel::RunBrowseLostTable() {
  if (chosen_lost_ < 0 || chosen_lost_ >= static_cast<int>(ws_.lost_tables.size())) return;
  ActivityScope busy(*this, Activity::Browse);
  const LostTable& t = ws_.lost_tables[static_cast<std::size_t>(chosen_lost_)];
  ResetTableAccount(ws_.browse);
  rows_before_batch_ = 0;
  ShowDefinitionInsteadOfGrid(false);
  SetEnabled(Control::NextRowsButton, false);
  if (!t.layout_known) {
    ws_.rows.PrepareRowGrid(TableSchema{});
    grid_has_origin_ = false;
    ShowInferredNote("");
    op_.tell("表" + t.name + "的记录不足以推断列布局,无法读出它的行");
    return;
  }
  ShowInferredNote("列布局是推测的: " + LostTableNote(t));
  // Like a live table's: with the deleted rows and where each lay when they are asked
  // for. All pages at once, up to what the grid holds.
  RowSink& sink = LiveRowSink();
  grid_has_origin_ = ws_.browse.read_mode != RowReadMode::Live;
  sink.PrepareRowGrid(CaptionedSchema(t));
  const std::int64_t rows = ReadLostTableRows(ws_.browse, ws_.page_source, t, sink);
  op_.show_number(FieldId::RowsShown, rows);
}

void MainWindowModel::ShowInferredNote(std::string note) {
  // One line each: the window translates the note line by line.
  if (const std::string headless = HeadlessBrowseNote(); !headless.empty())
    note = note.empty() ? headless : headless + "\n" + note;
  SetVisible(Control::InferredNote, !note.empty());
  SetCaption(Control::InferredNote, std::move(note));
}

std::string MainWindowModel::HeadlessBrowseNote() const {
  const HeadlessHead* head = ChosenHeadless(ws_.set);
  if (head == nullptr || !ws_.page_source.set_pages) return {};
  return "没有文件头:第0页(文件头)由找到的" + std::to_string(head->pages_found) + "页重建,读出的结果不完整";
}

void MainWindowModel::RunBrowseGroupTable() {
  if (chosen_lost_ >= 0) {
    RunBrowseLostTable();
  } else {
    RunBrowseDeletedTable();
  }
}

}  // namespace mdfs::ui
