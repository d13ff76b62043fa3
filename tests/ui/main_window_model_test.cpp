// The main window's form model: initial states, source choice, NDF box, enabling rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::ScriptedOperator;
using test::TempDir;

// Runs the test body in a fresh current directory (the image dialog's fallback
// path "filename" is relative).
class InTempDir {
 public:
  // Captures the current directory before the body switches into the fresh folder, so the
  // destructor can return there; dir_ is built first because it is declared before saved_.
  InTempDir() : saved_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  // Returns to the saved directory in the destructor body, which runs before dir_ is destroyed, so
  // the test never stays inside a folder that is going away.
  ~InTempDir() { std::filesystem::current_path(saved_); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path saved_;
};

// Bundles a scripted operator with a model bound to it; op is declared before form so it already
// exists when form{op} takes it.
struct Form {
  ScriptedOperator op;
  MainWindowModel form{op};
  // Two device names by default; set_drive_list must come before Start, since Start fills the
  // source box from that list followed by the "img文件" item.
  explicit Form(std::vector<std::string> drives = {"/dev/sdb1", "/dev/sdc"}) {
    form.set_drive_list(std::move(drives));
    form.Start();
  }
};

TEST(Start, GivesEveryControlItsInitialState) {
  Form f;
  struct Want {
    Control name;
    bool visible, enabled, checked;
    const char* text;
  };
  // One row per control: expected visibility, enabled state, checked state and caption; the expert
  // tools and the partition box start hidden, and the step buttons after step 2 start disabled.
  const Want wants[] = {
      {Control::Version2000, true, false, true, "SQL7/SQL2000"},
      {Control::Version2005, true, false, false, "SQL2005"},
      {Control::Version2008, true, false, false, "SQL2008"},
      {Control::FileSystemKind, true, true, false, ""},
      {Control::SourceKind, true, true, false, ""},
      {Control::LossDeleted, true, true, true, "(deleted)数据库文件删除恢复"},
      {Control::LossFormatted, true, true, false, "(format/ghost)格式化或分区导致文件丢失"},
      {Control::FreeClustersOnly, true, true, true, "(scan free secs)只扫描空闲簇"},
      {Control::NdfFile, true, true, false, "查找NDF文件,文件ID"},
      {Control::FileId, true, true, false, "1"},
      {Control::ScanButton, true, false, false, "1 scandisk(开始扫描)"},
      {Control::OpenSetButton, true, true, false, "2 (open saved file)打开碎片文件"},
      {Control::HeadFileList, true, false, false, "3 (select a file)选择扫描得到的数据库文件"},
      {Control::AssembleButton, true, false, false, "4 create mdf file(生成MDF文件)"},
      {Control::FillGaps, true, true, true, "缺页补零"},
      {Control::DeepRepair, true, true, false, "深度修复"},
      {Control::BrowseButton, true, true, false, "(get data from saved file or a mdf file)从碎片或MDF文件浏览数据"},
      {Control::DataFileName, true, true, false, ""},
      {Control::ShowRowsButton, true, false, false, "get selected table data(浏览表数据)"},
      {Control::NextRowsButton, true, false, false, "next 5000 rows(下一部分数据)"},
      {Control::PartitionBox, false, false, false, "partition"},
      {Control::ContinuationCheck, false, true, true, "连续块判断"},
      {Control::ManualChoice, false, true, false, "自动加手工"},
      {Control::SecondSearchButton, false, false, false, "二次查找遗漏碎片"},
      {Control::CheckPagesButton, false, false, false, "全面检查页面"},
      {Control::CombineButton, false, false, false, "组合MDF"},
      {Control::FollowOnButton, false, true, false, " findrow"},
      {Control::AllPagesButton, false, true, false, "createdatafile"},
      {Control::AnalyseButton, false, true, false, "分析该文件"},
      {Control::ChosenFragmentList, false, true, false, ""},
      {Control::ToolsLog, false, true, false, ""},
      {Control::FollowOnFrom, false, true, false, ""},
      {Control::HelpButton, true, true, false, "ABOUT(关于Quorrin)"},
      {Control::ExportButton, true, false, false, "导出数据库(export)"},
      {Control::VersionFound, true, true, false, ""},
      {Control::CodePageTitle, true, true, false, "代码页"},
      {Control::CodePageBox, true, true, false, "按列排序规则(auto)"},
  };
  // Each mismatch is reported with the control's name, so a failing row can be found without
  // counting rows.
  for (const Want& w : wants) {
    const ControlState& c = f.form.c(w.name);
    EXPECT_EQ(c.visible, w.visible) << c.name;
    EXPECT_EQ(c.enabled, w.enabled) << c.name;
    EXPECT_EQ(c.checked, w.checked) << c.name;
    EXPECT_EQ(c.text, w.text) << c.name;
  }
  // The file id stays read-only until the NDF box is ticked; see ToggleNdfFile below.
  EXPECT_TRUE(f.form.c(Control::FileId).read_only);
  EXPECT_EQ(f.form.TableTree().caption, "sysobjects");
  EXPECT_TRUE(f.form.TableTree().children.empty());

  // The drive box: the drives, then "img文件"; item 0 shown selected.
  const ControlState& drives = f.form.c(Control::SourceBox);
  // With the two default drives, the image entry lands at index 2; ChooseSource tests rely on that
  // index.
  EXPECT_EQ(drives.items, (std::vector<std::string>{"/dev/sdb1", "/dev/sdc", "img文件"}));
  EXPECT_EQ(drives.item_index, 0);
  EXPECT_EQ(drives.text, "/dev/sdb1");
  EXPECT_FALSE(f.form.expert_tools());
}

TEST(Start, WindowAndStepLabels) {
  Form f;
  EXPECT_EQ(MainWindowModel::kCaption, "M(查找MDF文件)版本1.0-----------Lanvo");
  EXPECT_EQ(MainWindowModel::kBounds.width, 1148);
  EXPECT_EQ(MainWindowModel::kBounds.height, 709);
  // The four step titles and the table name share the red marking; BrowseButton is the only
  // control checked for bold here.
  for (Control red : {Control::Step1Title, Control::Step2Title, Control::Step3Title, Control::Step4Title, Control::TableName}) {
    EXPECT_TRUE(f.form.c(red).red) << f.form.c(red).name;
  }
  EXPECT_TRUE(f.form.c(Control::BrowseButton).bold);
  EXPECT_EQ(f.form.c(Control::Version2000).parent, Control::VersionGroup);
  const ControlState& lv = f.form.c(Control::ChosenFragmentList);
  EXPECT_EQ(lv.columns, (std::vector<std::string>{"序号", "开始扇区", "结束扇区", "碎片大小(KB)", "起始页面号",
                                                  "结束页面号", "备注"}));
  // Row 0 of the chosen-fragment list holds the column captions, which is why the fragment tools'
  // Column helper starts reading at row 1.
  EXPECT_EQ(f.form.Cell(Control::ChosenFragmentList, 4, 0), "起始页面号");
}

TEST(ChooseSource, VolumeAndImageCancel) {
  InTempDir cwd;
  Form f;
  // Before any choice the scan cannot start, although item 0 is shown selected.
  EXPECT_FALSE(f.form.c(Control::ScanButton).enabled);

  // Cancelled dialog: nothing is opened, nothing is said, the source kind stays.
  f.form.SelectItem(Control::SourceBox, 2);
  // Index 2 is the image entry, so a file dialog opens; no path is queued, so the dialog comes
  // back empty and the source kind, data file name and scan button stay as they were.
  f.form.ChooseSource();
  EXPECT_EQ(f.op.dialogs, (std::vector<std::string>{"open:请选择img文件|"}));
  EXPECT_TRUE(f.op.told.empty()) << ::testing::PrintToString(f.op.told);
  EXPECT_TRUE(f.op.asked.empty());
  EXPECT_EQ(f.form.c(Control::SourceKind).text, "");
  EXPECT_EQ(f.form.c(Control::DataFileName).text, "");
  EXPECT_FALSE(f.form.c(Control::ScanButton).enabled);

  // A chosen image that cannot be opened says so, with the path and the reason.
  f.op.open_paths.push_back(cwd.dir().file("no-such.img"));
  // The queued path names a file that does not exist; the message carries the path and the
  // system's reason text.
  f.form.ChooseSource();
  EXPECT_EQ(f.op.told,
            (std::vector<std::string>{"error,打开失败: " + cwd.dir().file("no-such.img") + ": No such file or directory"}));
  EXPECT_FALSE(f.form.c(Control::ScanButton).enabled);

  // A volume: source kind DRIVER, the scan can start.
  f.form.SelectItem(Control::SourceBox, 0);
  // Index 0 is a device, so no dialog is shown; the kind becomes DRIVER and the scan button is
  // enabled.
  f.form.ChooseSource();
  EXPECT_EQ(f.form.c(Control::SourceKind).text, "DRIVER");
  EXPECT_TRUE(f.form.c(Control::ScanButton).enabled);
  // Only a negative check is possible, because the device cannot be read in the test.
  EXPECT_NE(f.form.c(Control::FileSystemKind).text, "NTFS");  // /dev/sdb1 is not there to be probed
}

// Steps 3 and 4 wait for a fragment set: a folder that is not one is refused with
// what it lacks, and the assembly never starts (no dialog, no file written).
TEST(OpenSet, AFolderThatIsNoSetKeepsSteps3And4Disabled) {
  // The chosen file sits in the temp folder, and the refusal names that folder with a trailing
  // slash.
  InTempDir cwd;
  Form f;
  const std::string picture = cwd.dir().file("photo.png");
  // A file that is not part of any set; its folder lacks both sysinfo and ctlinfo1.
  std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\n";
  f.op.open_paths.push_back(picture);
  f.form.PrepareToOpenSet();
  f.form.OpenSet();
  ASSERT_EQ(f.op.told.size(), 1u) << ::testing::PrintToString(f.op.told);
  EXPECT_EQ(f.op.told[0], "不是碎片集文件夹: " + cwd.dir().path().string() + "/\n缺少: sysinfo, ctlinfo1");
  EXPECT_EQ(f.op.dialogs, (std::vector<std::string>{"open:打开碎片文件(allmdf)|allmdf"}));
  EXPECT_FALSE(f.form.c(Control::HeadFileList).enabled);
  EXPECT_FALSE(f.form.c(Control::AssembleButton).enabled);
  EXPECT_EQ(f.form.c(Control::PageFilePath).text, "");

  // The assembly refuses before it asks where to write.
  f.op.save_paths.push_back(cwd.dir().file("out.mdf"));
  // The save path is queued, yet the dialog count stays at one (the open dialog), showing the
  // refusal comes before any save dialog.
  f.form.AssembleDataFile();
  EXPECT_EQ(f.op.told.back(), "请先打开碎片集(第二步)并选择头文件(第三步)");
  EXPECT_EQ(f.op.dialogs.size(), 1u);
  // Neither the temporary ".incomplete" name nor the final name may appear.
  EXPECT_FALSE(std::filesystem::exists(cwd.dir().file("out.mdf.incomplete")));
  EXPECT_FALSE(std::filesystem::exists(cwd.dir().file("out.mdf")));

  // A real set (an empty one: no fragment found) enables step 3, not yet step 4.
  std::ofstream(cwd.dir().file("allmdf"), std::ios::binary).close();
  std::ofstream(cwd.dir().file("ctlinfo1"), std::ios::binary).close();
  std::ofstream(cwd.dir().file("sysinfo"), std::ios::binary).write("\x08\x00", 2);
  f.op.told.clear();
  f.op.open_paths.push_back(cwd.dir().file("allmdf"));
  // PrepareToOpenSet is not repeated here; OpenSet alone reads the newly queued path.
  f.form.OpenSet();
  EXPECT_TRUE(f.op.told.empty()) << ::testing::PrintToString(f.op.told);
  EXPECT_TRUE(f.form.c(Control::HeadFileList).enabled);
  EXPECT_FALSE(f.form.c(Control::AssembleButton).enabled);
}

// A scan that ends before it starts gives the scan options back.
TEST(ScanSource, ScanThatNeverStartedLeavesTheOptionsUsable) {
  InTempDir cwd;
  struct Case {
    const char* what;
    std::vector<std::string> drives;
    std::optional<std::string> save_path;
    std::string told;  // the message, with path and reason
  };
  // The first case cancels the save dialog (nullopt) and expects no message; the other two fail
  // while opening the device or creating the set file.
  const Case cases[] = {
      {"save dialog cancelled", {"/dev/sdb1"}, std::nullopt, ""},
      {"device does not open", {cwd.dir().file("no-such-device")}, cwd.dir().file("allmdf"),
       "error,打开失败: " + cwd.dir().file("no-such-device") + ": No such file or directory"},
      {"set folder missing", {"/dev/sdb1"}, cwd.dir().file("gone/allmdf"),
       "error,无法创建文件: " + cwd.dir().file("gone/allmdf") + ": No such file or directory"},
  };
  // Each case gets a fresh Form with its own drive list; ChooseSource works on item 0, that case's
  // only drive.
  for (const Case& k : cases) {
    Form f(k.drives);
    f.form.ChooseSource();
    ASSERT_TRUE(f.form.c(Control::ScanButton).enabled) << k.what;
    // The queued entry is optional: nullopt makes the scripted save dialog cancel.
    f.op.save_paths.push_back(k.save_path);
    f.form.ScanSource();
    for (Control name : {Control::LossDeleted, Control::LossFormatted, Control::FreeClustersOnly, Control::ScanButton})
      EXPECT_TRUE(f.form.c(name).enabled) << k.what << ": " << f.form.c(name).name;
    // An empty told list is compared as "", so the cancel case matches its empty expectation.
    EXPECT_EQ(f.op.told.empty() ? "" : f.op.told.back(), k.told) << k.what;
  }
}

// Ticking NDF ignores the typed value: "7" becomes "3" and the box becomes editable. Unticking
// puts back "1" and makes it read-only again.
TEST(ToggleNdfFile, TogglesTheFileIdField) {
  Form f;
  f.form.SetText(Control::FileId, "7");
  f.form.SetChecked(Control::NdfFile, true);
  f.form.ToggleNdfFile();
  EXPECT_EQ(f.form.c(Control::FileId).text, "3");
  EXPECT_FALSE(f.form.c(Control::FileId).read_only);
  f.form.SetChecked(Control::NdfFile, false);
  f.form.ToggleNdfFile();
  EXPECT_EQ(f.form.c(Control::FileId).text, "1");
  EXPECT_TRUE(f.form.c(Control::FileId).read_only);
}

// Checking one radio clears the others in its own group only: LossFormatted clears LossDeleted but
// leaves Version2000 set, and Version2008 later clears Version2000.
TEST(Form, RadioButtonsAreExclusiveWithinTheirGroupOnly) {
  Form f;
  f.form.SetChecked(Control::LossFormatted, true);
  EXPECT_FALSE(f.form.c(Control::LossDeleted).checked);
  EXPECT_TRUE(f.form.c(Control::Version2000).checked);  // another group
  f.form.SetChecked(Control::Version2008, true);
  EXPECT_FALSE(f.form.c(Control::Version2000).checked);
  EXPECT_TRUE(f.form.c(Control::LossFormatted).checked);
}

TEST(Form, ExpertSwitchShowsAndHidesTheFragmentTools) {
  Form f;
  f.form.SetExpertTools(true);
  for (Control tool : MainWindowModel::HiddenTools()) EXPECT_TRUE(f.form.c(tool).visible) << f.form.c(tool).name;
  // Showing the tools does not enable them; they wait for the chosen list to be sorted by first
  // page.
  EXPECT_FALSE(f.form.c(Control::SecondSearchButton).enabled);  // shown, still waiting for a sorted list
  // Hiding the list alone is separate from the expert switch, which then hides every tool in
  // HiddenTools().
  f.form.HideChosenFragments();
  EXPECT_FALSE(f.form.c(Control::ChosenFragmentList).visible);
  f.form.SetExpertTools(false);
  for (Control tool : MainWindowModel::HiddenTools()) EXPECT_FALSE(f.form.c(tool).visible) << f.form.c(tool).name;
}

TEST(ShowHelp, ShowsTheAboutBox) {
  Form f;
  f.form.ShowHelp();
  ASSERT_EQ(f.op.told.size(), 1u);
  // rfind with position 0 returning 0 means the message starts with the about text; anything after
  // it is not checked.
  EXPECT_EQ(f.op.told[0].rfind("提示\n1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\n"
                               "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复",
                               0),
            0u);
}

}  // namespace
}  // namespace mdfs::ui
