// What the window shows of a database found without its file header (a head of its
// own kind in step 3, assembled with page 0 rebuilt) and of tables whose catalogue is
// gone (a tree group of inferred tables, read by the guessed layout, which the window
// says is a guess).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "clicking_operator.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/zeroed_catalogue.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::TempDir;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page of a whole data file.
test::Page PageOf(const std::vector<std::uint8_t>& file, std::size_t n) {
  return test::Page(file.begin() + static_cast<std::ptrdiff_t>(n * 8192),
                    file.begin() + static_cast<std::ptrdiff_t>((n + 1) * 8192));
}

bool Told(const ClickingOperator& op, const std::string& part) {
  return std::any_of(op.told.begin(), op.told.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

int Node(const MainWindowModel& form, const std::string& caption) {
  const auto& nodes = form.TableTree().children;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].caption == caption) return static_cast<int>(i);
  return -1;
}

// A corpus file's pages found in two runs without page 0: step 3 lists the headless
// head by what assembling it does; its tables browse straight from the fragments;
// step 4 writes the file with page 0 rebuilt, says so and that the file is
// incomplete, and its tables load.
TEST(HeadlessHeadInTheWindow, ListedAsItsOwnKindBrowsedFromTheFragmentsAndAssembled) {
  const std::string corpus = test::CorpusPath("v539_catalog_ajt13a.mdf");
  if (corpus.empty()) GTEST_SKIP() << "corpus lacks v539_catalog_ajt13a.mdf";
  const std::vector<std::uint8_t> file = ReadAll(corpus);
  const std::int32_t pages = static_cast<std::int32_t>(file.size() / 8192);
  TempDir tmp;
  test::FragmentSetBuilder b(tmp.dir());
  b.AddRun(60, pages - 60, 9000).AddRun(1, 59, 2000);  // found out of order, page 0 lost
  for (std::int32_t k = 0; k < pages - 60; ++k) b.run(0).pages[static_cast<std::size_t>(k)] = PageOf(file, 60 + k);
  for (std::int32_t k = 0; k < 59; ++k) b.run(1).pages[static_cast<std::size_t>(k)] = PageOf(file, 1 + k);
  b.Write();

  ClickingOperator op;
  MainWindowModel form(op);
  form.set_drive_list({});
  form.Start();
  form.PrepareToOpenSet();
  op.open_paths.push_back(b.page_file());
  form.OpenSet();
  const ControlState& heads = form.c(Control::HeadFileList);
  const std::string caption = "没有文件头:由" + std::to_string(pages - 1) + "页重建 (nohead1)";
  ASSERT_EQ(heads.items, (std::vector<std::string>{caption}));
  ASSERT_EQ(heads.item_is_caption, (std::vector<bool>{true}));
  ASSERT_EQ(heads.item_tips.size(), 1u);
  EXPECT_EQ(heads.item_tips[0].rfind(tmp.dir() + "nohead1, ", 0), 0u) << heads.item_tips[0];
  EXPECT_TRUE(heads.enabled);

  form.SelectItem(Control::HeadFileList, 0);
  EXPECT_EQ(heads.text, caption);
  form.SelectHeadFile();
  EXPECT_TRUE(form.c(Control::AssembleButton).enabled) << ::testing::PrintToString(op.told);
  EXPECT_EQ(form.TakeFocusRequest(), Control::AssembleButton);
  EXPECT_EQ(form.OpenFileDescription(), caption + "  +  碎片文件(page file): " + b.page_file());

  // Read straight from the fragments first, as the command line's --head nohead1
  // reads them: the tables, a table's rows with and without its deleted ones, and
  // the export, with the note over the grid saying the header page was rebuilt and
  // the result is incomplete on every table shown.
  op.answers.push_back(true);
  form.LoadTables();
  const std::string note =
      "没有文件头:第0页(文件头)由找到的" + std::to_string(pages - 1) + "页重建,读出的结果不完整";
  const auto& log = form.c(Control::ScanLog).lines;
  EXPECT_TRUE(std::find(log.begin(), log.end(), note) != log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(form.OpenFileDescription(), caption + "  +  碎片文件(page file): " + b.page_file());
  const int track = Node(form, "Track");
  ASSERT_GE(track, 0) << ::testing::PrintToString(op.told);
  EXPECT_EQ(form.c(Control::InferredNote).text, note);
  EXPECT_TRUE(form.c(Control::InferredNote).visible);
  form.ChooseTable(track);
  form.ShowTableRows();
  EXPECT_EQ(form.c(Control::RowsShown).text, "19");
  EXPECT_EQ(form.c(Control::InferredNote).text, note);
  form.SetChecked(Control::DeletedRowsToggle, true);
  form.ToggleDeletedRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "_state");
  EXPECT_GE(std::stoi(form.c(Control::RowsShown).text), 19);
  form.SetChecked(Control::DeletedRowsToggle, false);
  form.ToggleDeletedRows();
  ASSERT_TRUE(form.c(Control::ExportButton).enabled);
  TempDir elsewhere;  // the export refuses the set's own folder
  op.save_paths.push_back(elsewhere.file("db.jsonl"));
  form.ExportOrCancelExport();
  const std::vector<std::uint8_t> exported = ReadAll(elsewhere.file("db.jsonl"));
  EXPECT_NE(std::string(exported.begin(), exported.end()).find("\"Track\""), std::string::npos)
      << ::testing::PrintToString(op.told);
  EXPECT_TRUE(form.c(Control::AssembleButton).enabled);

  const std::string out = tmp.file("recovered.mdf");
  op.save_paths.push_back(out);
  form.AssembleDataFile();
  ASSERT_EQ(std::filesystem::file_size(out), file.size());
  EXPECT_EQ(PageOf(ReadAll(out), 1), PageOf(file, 1));
  // The account names the rebuilt header page and calls the file incomplete.
  const std::string rebuilt = "没有文件头:由" + std::to_string(pages - 1) + "页重建,第0页(文件头)已重建";
  EXPECT_TRUE(Told(op, rebuilt)) << ::testing::PrintToString(op.told);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(rebuilt) != std::string::npos; }))
      << ::testing::PrintToString(log);
  EXPECT_GE(Node(form, "Track"), 0) << "the tables load after the assembly";
  EXPECT_FALSE(form.c(Control::InferredNote).visible) << "the written file is read, not the fragments";
  EXPECT_EQ(form.OpenFileDescription(), "数据文件(data file): " + out);

  // The name typed in full (the command line's --head) is the same head.
  form.SetText(Control::HeadFileList, tmp.dir() + "nohead1");
  form.SelectHeadFile();
  EXPECT_TRUE(form.c(Control::AssembleButton).enabled);
}

// Without a catalogue the tables come back under "推断的表", each marked inferred;
// one chosen shows its rows under col1... captioned with their types, the note over
// the grid says the layout is a guess and what it rests on; a live choice hides it.
TEST(InferredTablesInTheWindow, ListedUnderTheirGroupAndShownWithTheirLayout) {
  const std::string corpus = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (corpus.empty()) GTEST_SKIP() << "corpus lacks v655_pubs_itsligo.mdf";
  TempDir tmp;
  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  op.answers.push_back(false);  // a data file, not the fragment set
  ASSERT_TRUE(test::WriteZeroedCatalogueCopy(corpus, tmp.file("zeroed.mdf")));
  op.open_paths.push_back(tmp.file("zeroed.mdf"));
  form.LoadTables();
  const int group = Node(form, "推断的表");
  ASSERT_GE(group, 0) << ::testing::PrintToString(op.told);
  const TreeNode& node = form.TableTree().children[static_cast<std::size_t>(group)];
  EXPECT_TRUE(node.window_text);
  ASSERT_GE(node.children.size(), 5u);
  for (const TreeNode& t : node.children) {
    EXPECT_EQ(t.caption.rfind("lost_table_", 0), 0u) << t.caption;
    EXPECT_NE(t.caption.find(" (推断"), std::string::npos) << t.caption;
  }
  // The first table whose layout is known.
  std::size_t k = 0;
  while (k < node.children.size() && node.children[k].caption.find("列未知") != std::string::npos) ++k;
  ASSERT_LT(k, node.children.size());
  const std::string name = node.children[k].caption.substr(0, node.children[k].caption.find(' '));

  EXPECT_FALSE(form.c(Control::InferredNote).visible);
  form.ChooseTable(form.TreeItemId(group, static_cast<int>(k)));
  EXPECT_EQ(form.c(Control::TableName).text, name);
  ASSERT_GT(form.RowCount(Control::RowGrid), 2);
  EXPECT_EQ(form.c(Control::RowsShown).text, std::to_string(form.RowCount(Control::RowGrid) - 2));
  for (int c = 1; c < form.Grid(Control::RowGrid).col_count(); ++c) {
    const std::string header = form.Cell(Control::RowGrid, c, 0);
    EXPECT_EQ(header.rfind("col" + std::to_string(c) + " ", 0), 0u) << header;  // "col1 int"
    EXPECT_GT(header.size(), ("col" + std::to_string(c) + " ").size()) << header;
  }
  const ControlState& note = form.c(Control::InferredNote);
  EXPECT_TRUE(note.visible);
  EXPECT_EQ(note.text.rfind("列布局是推测的: 表" + name + "的结构由", 0), 0u) << note.text;
  EXPECT_NE(note.text.find("条记录推断,不是目录所记"), std::string::npos) << note.text;
  EXPECT_TRUE(form.c(Control::ShowRowsButton).enabled);
  EXPECT_FALSE(form.c(Control::NextRowsButton).enabled);

  // Deleted rows asked for: the table read again with where each row lay.
  form.SetChecked(Control::DeletedRowsToggle, true);
  form.ToggleDeletedRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), "_state");
  EXPECT_EQ(form.Cell(Control::RowGrid, 5, 0).rfind("col1 ", 0), 0u);
  form.SetChecked(Control::DeletedRowsToggle, false);
  form.ToggleDeletedRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0).rfind("col1 ", 0), 0u);

  // The root: a live choice, the note goes.
  form.ChooseTable(-1);
  EXPECT_FALSE(form.c(Control::InferredNote).visible);

  // The export holds the inferred tables, as the command line's does.
  ASSERT_TRUE(form.c(Control::ExportButton).enabled);
  op.save_paths.push_back(tmp.file("db.jsonl"));
  form.ExportOrCancelExport();
  const std::vector<std::uint8_t> exported = ReadAll(tmp.file("db.jsonl"));
  EXPECT_NE(std::string(exported.begin(), exported.end()).find("\"" + name + "\""), std::string::npos);
}

}  // namespace
}  // namespace mdfs::ui
