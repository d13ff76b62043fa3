// The hidden fragment tools through the form model: the chosen-fragment list and
// the buttons that follow its sort, the second search, the page check, combining,
// the follow-on search, and what is refused while the second search runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "clicking_operator.h"
#include "support/fragment_set_builder.h"
#include "support/page_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::FragmentSetBuilder;
using test::ScriptedOperator;
using test::TempDir;

bool ToolsEnabled(const MainWindowModel& f) {
  return f.c(Control::CombineButton).enabled && f.c(Control::SecondSearchButton).enabled && f.c(Control::CheckPagesButton).enabled;
}

std::vector<std::string> Column(const MainWindowModel& f, int col) {
  std::vector<std::string> v;
  for (int r = 1; r < f.RowCount(Control::ChosenFragmentList); ++r) v.push_back(f.Cell(Control::ChosenFragmentList, col, r));
  return v;
}

// Step 2 opens the set of page_file (the dialog answered by the script), step 3
// takes its first head file.
void OpenSetAndChooseHead(MainWindowModel& form, ScriptedOperator& op, const std::string& page_file) {
  op.open_paths.push_back(page_file);
  form.PrepareToOpenSet();
  form.OpenSet();
  form.SelectItem(Control::HeadFileList, 0);
  form.SelectHeadFile();
}

TEST(FragmentTools, SortSearchCheckCombine) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 120;
  b.Head(2048, 40).AddRun(75, 25, 9000).AddRun(40, 30, 5000);
  b.Write();

  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  form.SetExpertTools(true);
  OpenSetAndChooseHead(form, op, b.page_file());

  // The list starts with the head item; only a sort by first page enables the tools.
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{"0"}));
  EXPECT_EQ(form.Cell(Control::ChosenFragmentList, 6, 0), "备注");
  EXPECT_FALSE(ToolsEnabled(form));
  form.SortChosenFragments(4);
  EXPECT_TRUE(ToolsEnabled(form));
  form.SortChosenFragments(3);
  EXPECT_FALSE(ToolsEnabled(form));
  form.SortChosenFragments(4);

  // The second search takes one fragment per gap (here the gap 40..120 left by the
  // head) and refills the list in grid order, which counts as unsorted.
  // While it lets the window process messages, list and set actions are refused.
  std::vector<std::string> refused;
  op.on_pump = [&] {
    EXPECT_EQ(form.activity(), Activity::SecondSearch);
    EXPECT_FALSE(ToolsEnabled(form));
    for (auto click : {&MainWindowModel::CombineChosenFragments, &MainWindowModel::OpenSet,
                       &MainWindowModel::SelectHeadFile, &MainWindowModel::SearchMissingFragments}) {
      const auto before = op.told.size();
      (form.*click)();
      refused.push_back(op.told.size() == before + 1 ? op.told.back() : "ran");
    }
    const auto before = op.told.size();
    form.SortChosenFragments(0);
    refused.push_back(op.told.size() == before + 1 ? op.told.back() : "ran");
  };
  form.SearchMissingFragments();
  EXPECT_EQ(refused, std::vector<std::string>(5, std::string(MainWindowModel::kBusyMessage)));
  const auto& memo3 = form.c(Control::ToolsLog).lines;
  ASSERT_FALSE(memo3.empty());
  EXPECT_EQ(memo3.back(), "本次找到碎片数量1。二次查找完毕");
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{"0", "40"}));
  EXPECT_FALSE(ToolsEnabled(form));
  form.SortChosenFragments(4);
  form.SearchMissingFragments();  // the gap 70..120 now
  EXPECT_EQ(form.c(Control::ToolsLog).lines.back(), "本次找到碎片数量1。二次查找完毕");
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{"0", "75", "40"}));

  form.SortChosenFragments(4);
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{"0", "40", "75"}));
  ASSERT_TRUE(ToolsEnabled(form));

  // The page check: the PFS page of the gap 70..75 is not there (page 1 only below
  // 8088), so only the closing line.
  form.CheckChosenFragments();
  EXPECT_EQ(form.c(Control::ToolsLog).lines, (std::vector<std::string>{"检测完毕"}));

  // Combining: 40 + 30 pages, 5 zero pages, 25 pages, 20 zero pages up to 120.
  op.save_paths.push_back(tmp.file("combined.mdf"));
  form.CombineChosenFragments();
  EXPECT_EQ(op.dialogs.back(), "save:保存MDF文件,请注意别保存到原数据所在盘，防止覆盖|demo.mdf");
  EXPECT_EQ(form.c(Control::ToolsLog).lines.back(), "组合完毕");
  EXPECT_EQ(std::filesystem::file_size(tmp.file("combined.mdf")), 120u * 8192);
  EXPECT_EQ(form.c(Control::Progress).position, 100);

  // The follow-on search: a bound that is not a number ends with the conversion
  // message; the fragment after page 40 is named with its grid row.
  op.answers.push_back(true);
  form.SetText(Control::FollowOnFrom, "");
  form.FindFollowOn();
  EXPECT_EQ(op.told.back(), "'' is not a valid integer value");
  op.answers.push_back(true);
  form.SetText(Control::FollowOnFrom, "50");
  form.FindFollowOn();
  EXPECT_EQ(op.told.back(), "75,行1");

  // Choosing the head file again refills the list in grid order: combining must
  // wait for a new sort by first page.
  ASSERT_TRUE(ToolsEnabled(form));
  form.SelectHeadFile();
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{"0", "75", "40"}));
  EXPECT_FALSE(ToolsEnabled(form));

  // A double click hides the list; the expert switch shows it again.
  form.HideChosenFragments();
  EXPECT_FALSE(form.c(Control::ChosenFragmentList).visible);
  form.SetExpertTools(false);
  form.SetExpertTools(true);
  EXPECT_TRUE(form.c(Control::ChosenFragmentList).visible);
}

// "深度修复" holds for combining as for the assembly: the combined file's pages that
// fail their checksum are completed from the source (asked for when no source of
// step 1 is open). Here page 41's second cluster was overwritten in the fragment; its
// tail still lies free elsewhere on the disk.
TEST(FragmentTools, CombineRunsTheDeepRepairWhenTicked) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 48;
  b.Head(2048, 40).AddRun(40, 8, 5000);
  test::PageBuilder pb;
  pb.Type(1).PageNumber(41).ObjectId(1001);
  for (int i = 0; i < 40; ++i) {
    std::vector<std::uint8_t> row = {0x10, 0, 100, 0};
    for (int k = 0; k < 96; ++k) row.push_back(static_cast<std::uint8_t>(i * 7 + k));
    row.insert(row.end(), {2, 0, 0});
    pb.AddRecord(row);
  }
  const std::vector<std::uint8_t> page41 = pb.BuildChecksummed();
  std::vector<std::uint8_t>& found = b.run(0).pages[1];
  found = page41;
  std::fill(found.begin() + 4096, found.end(), 0x5A);  // another file's cluster
  b.Write();
  // The disk: the run where the scan found it, and page 41's tail in a free cluster.
  std::vector<std::uint8_t> disk(10000 * 512, 0);
  for (std::size_t p = 0; p < b.run(0).pages.size(); ++p)
    std::copy(b.run(0).pages[p].begin(), b.run(0).pages[p].end(), disk.begin() + (5000 + 16 * p) * 512);
  std::copy(page41.begin() + 4096, page41.end(), disk.begin() + 9000 * 512);
  std::ofstream(tmp.file("disk.img"), std::ios::binary)
      .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));

  const auto page_of = [](const std::string& path, int n) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(f), {}};
    return std::vector<std::uint8_t>(all.begin() + n * 8192, all.begin() + (n + 1) * 8192);
  };
  for (const bool deep : {false, true}) {
    ScriptedOperator op;
    MainWindowModel form(op);
    form.Start();
    form.SetExpertTools(true);
    OpenSetAndChooseHead(form, op, b.page_file());
    form.SortChosenFragments(4);
    // The second search puts the run in the list after the head.
    form.SearchMissingFragments();
    form.SortChosenFragments(4);
    ASSERT_TRUE(ToolsEnabled(form));
    form.SetChecked(Control::DeepRepair, deep);
    const std::string out = tmp.file(deep ? "deep.mdf" : "plain.mdf");
    op.save_paths.push_back(out);
    op.open_paths.push_back(tmp.file("disk.img"));  // the source, asked for only by the repair
    op.dialogs.clear();
    form.CombineChosenFragments();
    ASSERT_TRUE(std::filesystem::exists(out)) << deep;
    EXPECT_EQ(op.dialogs.size(), deep ? 2u : 1u);
    EXPECT_EQ(page_of(out, 41) == page41, deep);
    if (deep) {
      EXPECT_EQ(op.dialogs.back(), "open:请选择扫描过的磁盘镜像|");
      std::string lines;  // the repair's lines land in the tools' memo
      for (const auto& l : form.c(Control::ToolsLog).lines) lines += l + "\n";
      EXPECT_NE(lines.find("checksum ok 1"), std::string::npos) << lines;
      // Nothing else changed: pages the disk does not hold (this head never was on
      // it) keep what the set gave, and no page takes the head of its neighbour as
      // its tail. (The fixture's last two run pages hold no valid layout; the free
      // zeros after the run complete them plausibly, which deep repair may take.)
      for (int n = 0; n < 46; ++n) {
        if (n == 41) continue;
        EXPECT_EQ(page_of(out, n), page_of(tmp.file("plain.mdf"), n)) << "page " << n;
      }
    }
  }
}

// A file id that is not a number ends the open after the page file and the head
// files were taken; the window still shows which set is open and its head files.
TEST(FragmentTools, BadFileIdStillShowsTheSet) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.Head(2048, 40);
  b.Write();

  ScriptedOperator op;
  MainWindowModel form(op);
  form.Start();
  form.SetChecked(Control::NdfFile, true);
  form.ToggleNdfFile();
  form.SetText(Control::FileId, "x");
  op.open_paths.push_back(b.page_file());
  form.PrepareToOpenSet();
  form.OpenSet();
  EXPECT_EQ(op.told.back(), "'x' is not a valid integer value");
  EXPECT_EQ(form.c(Control::PageFilePath).text, b.page_file());
  EXPECT_EQ(form.c(Control::HeadFileList).items, std::vector<std::string>{b.head_file()});
}

// Opening another set replaces the head-file list (a reopened set lists its head
// once); the head chosen in the set opened before is not joined to this set's
// fragments, neither when it stays the page source nor when typed into the box.
TEST(FragmentTools, AnotherSetReplacesTheHeadFiles) {
  TempDir tmp;
  std::vector<FragmentSetBuilder> sets;
  for (const char* name : {"a", "b"}) {
    std::filesystem::create_directories(tmp.file(name));
    FragmentSetBuilder& b = sets.emplace_back(tmp.file(name) + "/");
    b.recorded_pages = 70;
    b.Head(name[0] == 'a' ? 2048 : 4096, 40).AddRun(40, 30, 5000);
    b.Write();
  }
  ScriptedOperator op;
  MainWindowModel form(op);
  form.Start();
  OpenSetAndChooseHead(form, op, sets[0].page_file());
  for (int open = 0; open < 2; ++open) {
    op.open_paths.push_back(sets[1].page_file());
    form.PrepareToOpenSet();
    form.OpenSet();
    EXPECT_EQ(form.c(Control::HeadFileList).items, std::vector<std::string>{sets[1].head_file()});
    EXPECT_EQ(form.c(Control::HeadFileList).text, "");
  }
  const std::string out = tmp.file("mixed.mdf");
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed);
    if (typed) {
      form.SetText(Control::HeadFileList, sets[0].head_file());
      form.SelectHeadFile();
      EXPECT_EQ(op.told.back(), "error,头文件不属于打开的碎片集: " + sets[0].head_file() + " (碎片集: " + sets[1].dir() + ")");
    }
    op.save_paths.push_back(out);
    form.AssembleDataFile();
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(op.told.back().rfind("error,头文件不属于打开的碎片集: " + sets[0].head_file(), 0), 0u) << op.told.back();
  }
}

// Browsing the set disables the head file list while the catalogue loads; an unexpected
// error in the middle of the load ends the action but must not leave the box dead.
TEST(FragmentTools, HeadBoxUsableAfterBrowseError) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 40;
  b.Head(2048, 40);
  b.head()[9][100] = 539 & 0xFF;  // the boot page names SQL Server 2000
  b.head()[9][101] = 539 >> 8;
  b.Write();

  struct FailingGauge : ScriptedOperator {
    bool fail = false;
    void gauge(int percent) override {
      ScriptedOperator::gauge(percent);
      if (fail) throw std::runtime_error("device gone");
    }
  } op;
  MainWindowModel form(op);
  form.Start();
  OpenSetAndChooseHead(form, op, b.page_file());

  op.fail = true;
  op.answers.push_back(true);  // browse the fragment set
  form.LoadTables();
  EXPECT_EQ(op.told.back(), "error,device gone");
  EXPECT_TRUE(form.c(Control::HeadFileList).enabled);
  EXPECT_EQ(form.activity(), Activity::None);
}

}  // namespace
}  // namespace mdfs::ui
