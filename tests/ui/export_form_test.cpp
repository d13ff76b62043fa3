// The window's export button: enabled by a catalogue load, the save dialog's file
// type chooses the format, the summary ends in a message box, a second click cancels,
// and the table being browsed is the same afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "clicking_operator.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

// Answers the typed save dialog with a path and a file type.
class ExportingOperator : public ClickingOperator {
 public:
  std::optional<SavePathChoice> choice;
  std::optional<SavePathChoice> choose_save_path_typed(std::string_view, std::string_view,
                                                       const std::vector<FileType>& types) override {
    offered = types.size();
    return choice;
  }
  std::size_t offered = 0;
};

struct LoadedForm {
  ExportingOperator op;
  MainWindowModel form{op};
  LoadedForm() {
    form.Start();
    EXPECT_FALSE(form.c(Control::ExportButton).enabled);
    op.answers.push_back(false);  // a data file, not the fragment set
    op.open_paths.push_back(std::string(MDFS_CORPUS_DIR) + "/v611_pubs_anhnbt-it.mdf");
    form.LoadTables();
  }
};

TEST(ExportOrCancelExport, ExportsInTheChosenTypeAndKeepsTheBrowsedTable) {
  LoadedForm f;
  ASSERT_TRUE(f.form.c(Control::ExportButton).enabled);
  f.form.ChooseTable(0);
  f.form.ShowTableRows();
  const std::string browsed = f.form.workspace().browse.selection.SelectedObjectId;
  const std::string first_cell = f.form.Cell(Control::RowGrid, 1, 1);
  test::TempDir dir;
  struct Case {
    int type;
    std::string name;
    std::string written;  // what the export creates
  };
  const Case cases[] = {{0, "db", "db.sqlite"}, {1, "script", "script.sql"}, {2, "csv", "csv/authors.csv"},
                        {3, "rows", "rows.jsonl"}, {-1, "by-extension.db", "by-extension.db"}};
  for (const Case& c : cases) {
    f.op.choice = SavePathChoice{dir.file(c.name), c.type};
    f.form.ExportOrCancelExport();
    EXPECT_EQ(f.op.offered, 4u);
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.written;
    ASSERT_FALSE(f.op.told.empty());
    EXPECT_EQ(f.op.told.back().rfind("14/14个表完整写入", 0), 0u) << f.op.told.back();
  }
  EXPECT_EQ(f.form.c(Control::ExportButton).text, "导出数据库(export)");
  EXPECT_EQ(f.form.workspace().browse.selection.SelectedObjectId, browsed);
  EXPECT_EQ(f.form.Cell(Control::RowGrid, 1, 1), first_cell);
  EXPECT_EQ(f.form.activity(), Activity::None);
}

// A folder the export cannot write to is refused with the system's reason,
// before anything is read or written.
TEST(ExportOrCancelExport, AnUnwritableFolderIsNamedWithItsReason) {
  LoadedForm f;
  test::TempDir dir;
  f.op.choice = SavePathChoice{dir.file("gone/db.sqlite"), 0};
  f.form.ExportOrCancelExport();
  ASSERT_FALSE(f.op.told.empty());
  EXPECT_EQ(f.op.told.back(), "导出失败: 文件夹不存在: " + dir.file("gone"));
  if (geteuid() == 0) return;  // root writes into a read-only folder
  std::filesystem::create_directory(dir.file("ro"));
  std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  f.op.choice = SavePathChoice{dir.file("ro/db.sqlite"), 0};
  f.form.ExportOrCancelExport();
  EXPECT_EQ(f.op.told.back(), "导出失败: 无法写入文件夹: " + dir.file("ro") + ": Permission denied");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ro/db.sqlite")));
  std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_all);
}

TEST(ExportOrCancelExport, SecondClickCancelsAndOtherActionsWait) {
  LoadedForm f;
  test::TempDir dir;
  f.op.choice = SavePathChoice{dir.file("db.sqlite"), 0};
  std::string caption_while_running;
  f.op.on_pump = [&] {
    caption_while_running = f.form.c(Control::ExportButton).text;
    f.form.ChooseTable(0);  // refused: the export reads through the browsing state
    f.form.ExportOrCancelExport();     // cancels
  };
  const std::size_t told_before = f.op.told.size();
  f.form.ExportOrCancelExport();
  EXPECT_EQ(caption_while_running, "取消导出(cancel)");
  ASSERT_EQ(f.op.told.size(), told_before + 2);
  EXPECT_EQ(f.op.told[told_before], MainWindowModel::kBusyMessage);
  EXPECT_NE(f.op.told.back().find("\n导出已取消"), std::string::npos) << f.op.told.back();
  // A new export runs in full again.
  f.op.choice = SavePathChoice{dir.file("again.sqlite"), 0};
  f.form.ExportOrCancelExport();
  EXPECT_EQ(f.op.told.back().rfind("14/14个表完整写入", 0), 0u) << f.op.told.back();
  EXPECT_NE(f.op.told.back().find("\n已导出到: " + dir.file("again.sqlite") + " ("), std::string::npos) << f.op.told.back();
}

}  // namespace
}  // namespace mdfs::ui
