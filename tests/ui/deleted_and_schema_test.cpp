// The window's view of what a data file holds beyond its live rows: the
// deleted-rows box over the row grid, dropped and truncated tables in a tree group
// of their own, and views, procedures, functions and triggers with their T-SQL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "clicking_operator.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::TempDir;

// A data file of tools/mdfgen: table t of `rows` rows (ids 1..rows), with args.
std::string Generate(const TempDir& tmp, const std::string& name, int rows, const std::string& version,
                     const std::string& args) {
  const std::string mdf = tmp.file(name + ".mdf");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(rows) +
                          " --seed 3 --version " + version + " " + args + " --out " + mdf + " --csv " +
                          tmp.file(name + ".csv");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return mdf;
}

void Browse(MainWindowModel& form, ClickingOperator& op, const std::string& path) {
  op.answers.push_back(false);  // a data file, not the fragment set
  op.open_paths.push_back(path);
  form.LoadTables();
}

// The root's child of that caption, -1 when none.
int Node(const MainWindowModel& form, const std::string& caption) {
  const auto& nodes = form.TableTree().children;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].caption == caption) return static_cast<int>(i);
  return -1;
}

// The rows of the grid by their _state text (column 1).
std::map<std::string, int> States(const MainWindowModel& form) {
  std::map<std::string, int> states;
  for (int r = 1; r < form.RowCount(Control::RowGrid) - 1; ++r) ++states[form.Cell(Control::RowGrid, 1, r)];
  return states;
}

// The deleted-rows box: off, the grid as ever; on, the table read again with its
// ghosts, each row led by _state, _page, _slot, _offset and the ghosts' _state cell
// tinted; the next batch keeps the columns; off again, the live rows alone.
TEST(DeletedRowsInTheWindow, ToggleShowsGhostsWithTheirOriginAcrossBatches) {
  TempDir tmp;
  constexpr int kRows = 7500;  // past one batch of 5000 rows with the ghosts, within it without
  const std::string mdf = Generate(tmp, "ghosts", kRows, "611", "--delete every:3 --deleted-state ghost");
  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  Browse(form, op, mdf);
  const int t = Node(form, "t");
  ASSERT_GE(t, 0);
  form.ChooseTable(t);
  form.ShowTableRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "id");
  EXPECT_EQ(form.RowCount(Control::RowGrid) - 2, kRows - kRows / 3);
  EXPECT_FALSE(form.c(Control::NextRowsButton).enabled);

  form.SetChecked(Control::DeletedRowsToggle, true);
  form.ToggleDeletedRows();
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(form.Cell(Control::RowGrid, c, 0), kOriginColumns[c - 1]);
  EXPECT_EQ(form.Cell(Control::RowGrid, 5, 0), "id");
  const GridSource grid = form.Grid(Control::RowGrid);
  ASSERT_TRUE(grid.tint);
  std::map<std::string, int> states = States(form);
  for (int r = 1; r < form.RowCount(Control::RowGrid) - 1; ++r) {
    const bool ghost = form.Cell(Control::RowGrid, 1, r) == "ghost";
    EXPECT_EQ(grid.tint(1, r), ghost ? CellTint::Deleted : CellTint::None) << r;
    EXPECT_EQ(grid.tint(5, r), CellTint::None);
    if (ghost) {
      EXPECT_EQ(std::stoi(form.Cell(Control::RowGrid, 5, r)) % 3, 0) << r;
    }
  }
  ASSERT_TRUE(form.c(Control::NextRowsButton).enabled);
  while (form.c(Control::NextRowsButton).enabled) {
    form.ShowNextRows();
    EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "_state");
    for (const auto& [state, n] : States(form)) states[state] += n;
  }
  EXPECT_EQ(states["ghost"], kRows / 3);
  EXPECT_EQ(states["live"], kRows - kRows / 3);
  EXPECT_EQ(form.Text(Control::RowsShown), std::to_string(kRows));

  form.SetChecked(Control::DeletedRowsToggle, false);
  form.ToggleDeletedRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "id");
  EXPECT_EQ(form.RowCount(Control::RowGrid) - 2, kRows - kRows / 3);
  EXPECT_EQ(form.Grid(Control::RowGrid).tint(1, 1), CellTint::None);
}

// Dropped and truncated tables: listed under their own group with what they left;
// choosing one shows its rows with their origin, tinted as deallocated.
TEST(DeletedRowsInTheWindow, DroppedAndTruncatedTablesAreListedAndShown) {
  TempDir tmp;
  struct Case {
    const char* name;
    const char* version;
    const char* args;
    const char* item;  // the group's item
  };
  const Case cases[] = {
      {"dropped", "611", "--drop-table --delete ids:1,2", "t2"},
      {"truncated", "539", "--truncate-table", "t2 (已截断, 30行)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickingOperator op;
    MainWindowModel form(op);
    form.Start();
    Browse(form, op, Generate(tmp, c.name, 30, c.version, c.args));
    const int group = Node(form, "已删除的表");
    ASSERT_GE(group, 0);
    const TreeNode& node = form.TableTree().children[static_cast<std::size_t>(group)];
    EXPECT_TRUE(node.window_text);
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children[0].caption, c.item);
    form.ChooseTable(form.TreeItemId(group, 0));
    EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "_state");
    EXPECT_EQ(form.RowCount(Control::RowGrid) - 2, 30);
    EXPECT_EQ(States(form)["deallocated"], 30);
    EXPECT_EQ(form.Grid(Control::RowGrid).tint(1, 1), CellTint::Deallocated);
    EXPECT_FALSE(form.c(Control::NextRowsButton).enabled);
    // A live table after it: the grid as ever.
    form.ChooseTable(Node(form, "t"));
    form.ShowTableRows();
    EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "id");
    EXPECT_EQ(form.Grid(Control::RowGrid).tint(1, 1), CellTint::None);
  }
}

// A dropped table no catalogue record describes is listed by its object id and
// says so when chosen; a truncation's rows are listed under the table's name.
TEST(DeletedRowsInTheWindow, ADroppedTableOfUnknownLayoutSaysSo) {
  const std::string path = test::CorpusPath("v539_catalog_ajt13a.mdf");
  if (path.empty()) GTEST_SKIP() << "corpus lacks v539_catalog_ajt13a.mdf";
  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  Browse(form, op, path);
  const int group = Node(form, "已删除的表");
  ASSERT_GE(group, 0);
  const auto& items = form.TableTree().children[static_cast<std::size_t>(group)].children;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].caption, "dropped_table_357576312");
  EXPECT_EQ(items[1].caption, "Label (已截断, 18行)");
  form.ChooseTable(form.TreeItemId(group, 0));
  EXPECT_EQ(op.told.back(), "表dropped_table_357576312已删除,没有目录记录描述它的列,无法读出它的行");
  EXPECT_EQ(form.RowCount(Control::RowGrid), 2);
  EXPECT_EQ(form.Grid(Control::RowGrid).tint(1, 1), CellTint::None);
}

// Views, procedures and triggers: a group each; choosing one shows its T-SQL as the
// schema verb prints it, in place of the grid, which a table brings back.
TEST(SchemaObjectsInTheWindow, GroupsListThemAndAChoiceShowsItsDefinition) {
  const std::string path = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (path.empty()) GTEST_SKIP() << "corpus lacks v655_pubs_itsligo.mdf";
  TempDir tmp;
  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  Browse(form, op, path);
  struct Want {
    const char* group;
    const char* item;
    const char* name;
    const char* head;
  };
  const Want wants[] = {
      {"视图", "titleview", "titleview", "CREATE VIEW"},
      {"存储过程", "byroyalty", "byroyalty", "CREATE PROCEDURE"},
      {"触发器", "employee_insupd (employee)", "employee_insupd", "CREATE TRIGGER"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.item);
    const int group = Node(form, w.group);
    ASSERT_GE(group, 0);
    const auto& items = form.TableTree().children[static_cast<std::size_t>(group)].children;
    int item = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].caption == w.item) item = static_cast<int>(i);
    ASSERT_GE(item, 0);
    form.ChooseTable(form.TreeItemId(group, item));
    EXPECT_TRUE(form.c(Control::DefinitionView).visible);
    EXPECT_FALSE(form.c(Control::RowGrid).visible);
    EXPECT_TRUE(form.c(Control::DefinitionView).read_only);
    const std::string& text = form.Text(Control::DefinitionView);
    EXPECT_NE(text.find(w.head), std::string::npos) << text;
    const test::CommandResult cli = test::RunMdfsalvage({"schema", path, "--object", w.name}, tmp.dir());
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(text, cli.out);
  }
  EXPECT_LT(Node(form, "函数"), 0);  // pubs has no function: no empty group
  form.ChooseTable(Node(form, "authors"));
  form.ShowTableRows();
  EXPECT_TRUE(form.c(Control::RowGrid).visible);
  EXPECT_FALSE(form.c(Control::DefinitionView).visible);
  EXPECT_GT(form.RowCount(Control::RowGrid), 2);
}

}  // namespace
}  // namespace mdfs::ui
