// What a data file still holds beyond its live rows, in the window: deleted rows
// beside a table's live ones (the deleted-rows check box), dropped tables and the
// pages a truncation gave back (a group of the table tree), and the views,
// procedures, functions and triggers with their T-SQL (groups of their own).
#include <algorithm>
#include <string>
#include <vector>

#include "export/schema_ddl.h"
#include "rows/schema_loader.h"
#include "rows/table_browse.h"
#include "ui/main_window_model.h"
#include "ui/window_handling.h"

namespace mdfs::ui {

namespace {

// The tree's groups of schema objects: caption and the kinds listed under it.
struct SchemaGroup {
  const char* caption;
  std::vector<SchemaKind> kinds;
};

const std::vector<SchemaGroup>& SchemaGroups() {
  static const std::vector<SchemaGroup> groups = {
      {"视图", {SchemaKind::View}},
      {"存储过程", {SchemaKind::Procedure}},
      {"函数", {SchemaKind::ScalarFunction, SchemaKind::InlineFunction, SchemaKind::TableFunction}},
      {"触发器", {SchemaKind::Trigger}},
  };
  return groups;
}

}  // namespace

void MainWindowModel::AddDeletedAndSchemaGroups() {
  // Both are read once per catalogue load, here, so choosing a node later costs
  // nothing more than showing it. The system tables read on the way are no rows the
  // operator asked for: the rows box keeps what it showed.
  const std::string rows_shown = Text(Control::RowsShown);
  AtExit keep_rows_shown([this, rows_shown] { SetCaption(Control::RowsShown, rows_shown); });
  ws_.deleted_tables = FindDeletedTables(ws_.browse, ws_.page_source, op_);
  ws_.schema = LoadSchemaObjects(ws_.browse, ws_.page_source, op_);
  ResetTableAccount(ws_.browse);

  Workspace::TreeGroup dropped{Workspace::TreeGroup::Kind::DeletedTables, {}};
  TreeNode dropped_node{"已删除的表", {}, true};
  for (std::size_t i = 0; i < ws_.deleted_tables.size(); ++i) {
    const DeletedTable& t = ws_.deleted_tables[i];
    std::string caption = t.name;
    if (t.kind == DeletedTable::Kind::Truncated) {
      // The rows a truncation left, under the table's own name with their count; pages
      // that hold none are nothing to show.
      if (!t.layout_known) continue;
      CountingRowSink counted;
      const std::int64_t rows = ReadDeletedTableRows(ws_.browse, ws_.page_source, t, counted);
      if (rows == 0) continue;
      caption = t.name + " (已截断, " + std::to_string(rows) + "行)";
    }
    dropped_node.children.push_back(TreeNode{caption, {}, t.kind == DeletedTable::Kind::Truncated});
    dropped.items.push_back(i);
  }
  ResetTableAccount(ws_.browse);
  if (!dropped.items.empty()) {
    ws_.tree.children.push_back(std::move(dropped_node));
    ws_.tree_groups.push_back(std::move(dropped));
  }
  AddInferredTablesGroup();

  const std::vector<const SchemaObject*> ordered = InCreationOrder(ws_.schema);
  for (const SchemaGroup& g : SchemaGroups()) {
    Workspace::TreeGroup group{Workspace::TreeGroup::Kind::SchemaObjects, {}};
    TreeNode node{g.caption, {}, true};
    for (const SchemaObject* o : ordered) {
      if (std::find(g.kinds.begin(), g.kinds.end(), o->kind) == g.kinds.end()) continue;
      // A trigger names its table.
      node.children.push_back(TreeNode{o->parent.empty() ? o->name : o->name + " (" + o->parent + ")", {}});
      group.items.push_back(static_cast<std::size_t>(o - ws_.schema.objects.data()));
    }
    if (group.items.empty()) continue;
    ws_.tree.children.push_back(std::move(node));
    ws_.tree_groups.push_back(std::move(group));
  }
}

void MainWindowModel::RunBrowseDeletedTable() {
  if (chosen_deleted_ < 0 || chosen_deleted_ >= static_cast<int>(ws_.deleted_tables.size())) return;
  ActivityScope busy(*this, Activity::Browse);
  const DeletedTable& t = ws_.deleted_tables[static_cast<std::size_t>(chosen_deleted_)];
  ResetTableAccount(ws_.browse);
  rows_before_batch_ = 0;
  ShowDefinitionInsteadOfGrid(false);
  ShowInferredNote("");
  SetEnabled(Control::NextRowsButton, false);
  if (!t.layout_known) {
    ws_.rows.PrepareRowGrid(TableSchema{});
    grid_has_origin_ = false;
    op_.tell("表" + t.name + "已删除,没有目录记录描述它的列,无法读出它的行");
    return;
  }
  // Every row of a dropped table, or what a truncation left, is a deleted row: the
  // grid shows where each lay. All of them at once: the pages are few.
  ws_.rows_with_origin.PrepareRowGrid(t.columns);
  grid_has_origin_ = true;
  const std::int64_t rows = ReadDeletedTableRows(ws_.browse, ws_.page_source, t, ws_.rows_with_origin);
  op_.show_number(FieldId::RowsShown, rows);
}

void MainWindowModel::ToggleDeletedRows() {
  // The box shows the mode in effect: a click refused while a read runs puts it back.
  const bool wanted = c(Control::DeletedRowsToggle).checked;
  c(Control::DeletedRowsToggle).checked = ws_.browse.read_mode != RowReadMode::Live;
  Handle(true, [&] {
    c(Control::DeletedRowsToggle).checked = wanted;
    ws_.browse.read_mode = wanted ? RowReadMode::All : RowReadMode::Live;
    // The live or inferred table on screen is read again in the new mode from its
    // first row (a dropped table's rows are all deleted ones either way).
    if (chosen_lost_ >= 0 && c(Control::ShowRowsButton).enabled && c(Control::RowGrid).visible) {
      RunBrowseLostTable();
    } else if (!GroupTableChosen() && c(Control::ShowRowsButton).enabled && c(Control::RowGrid).visible &&
        !ws_.browse.selection.SelectedTableName.empty() && ws_.rows.ColCount() > 1)
      RunBrowseTable();
  });
}

RowSink& MainWindowModel::LiveRowSink() {
  if (ws_.browse.read_mode == RowReadMode::Live) return ws_.rows;
  return ws_.rows_with_origin;
}

void MainWindowModel::ShowDefinitionInsteadOfGrid(bool definition) {
  SetVisible(Control::DefinitionView, definition);
  SetVisible(Control::RowGrid, !definition);
}

}  // namespace mdfs::ui
