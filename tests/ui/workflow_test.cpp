// The four steps and browsing through the form model, on real FAT32 images with a
// deleted corpus data file, answered by a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "clicking_operator.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "support/test_image.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::ScriptedOperator;
using test::TempDir;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string FirstStartingWith(const std::vector<std::string>& v, const std::string& prefix) {
  for (const auto& s : v) {
    if (s.rfind(prefix, 0) == 0) return s;
  }
  return {};
}

test::CorpusFile Corpus(const std::string& name) {
  for (const auto& f : test::CorpusFiles()) {
    if (f.name == name) return f;
  }
  throw std::runtime_error("no corpus file " + name);
}

// A FAT32 partition image with 4 KB clusters, the first 33 pages of the data file
// in one run (so the scan finds its header pages together), the rest fragmented,
// then the file deleted.
test::TestImage DeletedFat32(const TempDir& tmp, const std::string& data) {
  return test::MakeTestImage(tmp.dir(), "fat32.img", data,
                             {"-t", "fat32", "-s", "260M", "-c", "8", "-H", "66", "-S", "deleted"});
}

TEST(Workflow, ScanAssembleBrowseFat32) {
  TempDir tmp;
  const auto corpus = Corpus("v539_catalog_ajt13a.mdf");
  auto img = DeletedFat32(tmp, corpus.path);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;

  ScriptedOperator op;
  MainWindowModel form(op);
  form.set_drive_list({});
  form.Start();

  // Step 1: the image of one partition.
  op.open_paths.push_back(img.image);
  op.answers.push_back(true);
  form.SelectItem(Control::SourceBox, 0);
  ASSERT_EQ(form.c(Control::SourceBox).text, "img文件");
  form.ChooseSource();
  EXPECT_EQ(form.c(Control::SourceKind).text, "IMG");
  EXPECT_EQ(form.c(Control::FileSystemKind).text, "FAT32");
  EXPECT_EQ(form.c(Control::DataFileName).text, img.image);
  ASSERT_TRUE(form.c(Control::ScanButton).enabled) << ::testing::PrintToString(op.told);

  op.save_paths.push_back(tmp.file("allmdf"));
  form.ScanSource();
  EXPECT_TRUE(Contains(op.told, "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件"))
      << ::testing::PrintToString(op.told);
  EXPECT_EQ(form.c(Control::SourceSectors).text, img.Text("partition_sectors"));
  EXPECT_FALSE(form.c(Control::ScanButton).enabled);
  // The options are the operator's again for the next scan.
  EXPECT_TRUE(form.c(Control::LossDeleted).enabled);
  EXPECT_TRUE(form.c(Control::FreeClustersOnly).enabled);
  EXPECT_FALSE(FirstStartingWith(form.c(Control::ScanLog).lines, "找到MDF文件").empty());
  EXPECT_EQ(form.c(Control::PageFilePath).text, tmp.file("allmdf"));

  // Step 2 ran by itself: no open dialog, the head file listed, the grid filled.
  EXPECT_EQ(std::count_if(op.dialogs.begin(), op.dialogs.end(), [](const std::string& d) { return d.rfind("open:", 0) == 0; }),
            1);  // the image dialog only
  const ControlState& heads = form.c(Control::HeadFileList);
  ASSERT_EQ(heads.items.size(), 1u);
  EXPECT_EQ(heads.items[0].rfind(tmp.file("hmdf"), 0), 0u);
  EXPECT_TRUE(form.c(Control::FragmentGrid).visible);
  EXPECT_GT(form.RowCount(Control::FragmentGrid), 1);
  EXPECT_EQ(form.Cell(Control::FragmentGrid, 1, 0), "页记录末(filepos)");

  // Step 3.
  form.SelectItem(Control::HeadFileList, 0);
  form.SelectHeadFile();
  const std::string chosen = FirstStartingWith(op.told, "对应数据文件名:");
  EXPECT_NE(chosen.find(",大小1024KB"), std::string::npos) << chosen;
  EXPECT_TRUE(form.c(Control::AssembleButton).enabled);
  EXPECT_TRUE(form.c(Control::BrowseButton).enabled);
  EXPECT_EQ(form.TakeFocusRequest(), Control::AssembleButton);

  // Step 4, automatic, with the never-used (all-zero) pages of the file filled in
  // (the start state): the data file is written, checked and its catalogue loaded.
  const std::string out = tmp.file("recovered.mdf");
  op.save_paths.push_back(out);
  form.AssembleDataFile();
  EXPECT_TRUE(Contains(op.told, "正确,系统找到文件大小等于文件实际大小")) << ::testing::PrintToString(op.told);
  EXPECT_TRUE(Contains(op.told, "系统检查完毕,现在可以浏览表结构和数据。"));
  EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(corpus.path));
  EXPECT_FALSE(form.c(Control::FragmentGrid).visible);
  EXPECT_TRUE(form.c(Control::Version2000).checked);

  // Browsing: the tree lists the user tables, sorted; a table's rows fill the grid.
  std::vector<std::string> tables;
  for (const auto& n : form.TableTree().children)
    if (!n.window_text) tables.push_back(n.caption);  // the groups after the tables aside
  EXPECT_EQ(tables, (std::vector<std::string>{"Artist", "dtproperties", "Genre", "Label", "PKSequence", "Recording", "Review",
                                              "Reviewer", "Track"}));
  EXPECT_FALSE(form.c(Control::ShowRowsButton).enabled);
  form.ChooseTable(static_cast<int>(std::find(tables.begin(), tables.end(), "Track") - tables.begin()));
  EXPECT_EQ(form.c(Control::TableName).text, "Track");
  ASSERT_TRUE(form.c(Control::ShowRowsButton).enabled);
  form.ShowTableRows();
  EXPECT_EQ(form.RowCount(Control::RowGrid), 19 + 2);
  EXPECT_EQ(form.Cell(Control::RowGrid, 0, 1), "1");
  EXPECT_EQ(form.c(Control::RowsShown).text, "19");
  EXPECT_FALSE(form.c(Control::NextRowsButton).enabled);  // every page read in the first batch

  // Paging on past the end: the grid keeps its header, no rows remain.
  const std::string header = form.Cell(Control::RowGrid, 1, 0);
  form.ShowNextRows();
  EXPECT_EQ(form.RowCount(Control::RowGrid), 2);
  EXPECT_EQ(form.Cell(Control::RowGrid, 1, 0), header);
  EXPECT_FALSE(form.c(Control::NextRowsButton).enabled);

  // The operator's own click on the open-set button shows the dialog again.
  const auto dialogs = op.dialogs.size();
  form.PrepareToOpenSet();
  form.OpenSet();
  ASSERT_EQ(op.dialogs.size(), dialogs + 1);
  EXPECT_EQ(op.dialogs.back().rfind("open:", 0), 0u);
}

// Scans a deleted copy of a corpus file and chooses its head file, everything else
// as the window starts.
struct ScannedSet {
  TempDir tmp;
  ScriptedOperator op;
  MainWindowModel form{op};
  test::TestImage img;
  std::string skip;

  ScannedSet(const std::string& corpus, const std::vector<std::string>& image_options) {
    img = test::MakeTestImage(tmp.dir(), "fat32.img", Corpus(corpus).path, image_options);
    if (img.skipped) {
      skip = img.skip_reason;
      return;
    }
    form.set_drive_list({});
    form.Start();
    op.open_paths.push_back(img.image);
    op.answers.push_back(true);
    form.ChooseSource();
    op.save_paths.push_back(tmp.file("allmdf"));
    form.ScanSource();
    form.SelectItem(Control::HeadFileList, 0);
    form.SelectHeadFile();
  }
  int RowsOf(const std::string& table) {
    const auto& t = form.TableTree().children;
    const auto at = std::find_if(t.begin(), t.end(), [&](const TreeNode& n) { return n.caption == table; });
    if (at == t.end()) return -1;
    form.ChooseTable(static_cast<int>(at - t.begin()));
    form.ShowTableRows();
    return form.RowCount(Control::RowGrid) - 2;
  }
};

// The 2008 file of the corpus has never-used pages inside it: the start state fills
// them, so every table reads whole; a second assembly starts from the head file
// again and writes the same file. (8 KB clusters: no page is torn across clusters.)
TEST(Workflow, DefaultAssemblyIsWholeAndRepeatable) {
  ScannedSet s("v655_catalog_ajt13a.mdf", {"-t", "fat32", "-s", "520M", "-c", "16", "-H", "33", "-S", "deleted"});
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  ASSERT_TRUE(s.img.ok()) << s.img.stderr_text;
  ASSERT_EQ(s.form.c(Control::HeadFileList).items.size(), 1u) << ::testing::PrintToString(s.op.told);

  const std::string first = s.tmp.file("first.mdf"), second = s.tmp.file("second.mdf");
  s.op.save_paths.push_back(first);
  s.form.AssembleDataFile();
  EXPECT_EQ(test::ReadWholeFile(first), test::ReadWholeFile(Corpus("v655_catalog_ajt13a.mdf").path))
      << ::testing::PrintToString(s.op.told);
  EXPECT_EQ(s.RowsOf("Track"), 19);
  EXPECT_EQ(s.RowsOf("Review"), 19);

  s.op.told.clear();
  s.op.save_paths.push_back(second);
  s.form.AssembleDataFile();
  EXPECT_TRUE(Contains(s.op.told, "正确,系统找到文件大小等于文件实际大小")) << ::testing::PrintToString(s.op.told);
  EXPECT_EQ(test::ReadWholeFile(second), test::ReadWholeFile(first));
  EXPECT_FALSE(std::filesystem::exists(second + ".incomplete"));
  EXPECT_EQ(s.RowsOf("Track"), 19);
}

// A data file that lacks pages of a table (cut short by a strict assembly, or
// with a gap filled by zero pages) says how many of the table's pages are missing
// instead of showing a silent short grid.
TEST(Workflow, BrowsingNamesTheTablesMissingPages) {
  const auto original = test::ReadWholeFile(Corpus("v655_catalog_ajt13a.mdf").path);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int rows;
    std::string expected;  // "" when nothing is missing
  };
  const Case cases[] = {
      {"whole file", [](std::vector<std::uint8_t>&) {}, 19, ""},
      {"data page zero-filled",
       [](std::vector<std::uint8_t>& b) { std::fill(b.begin() + 104 * 8192, b.begin() + 105 * 8192, 0); }, 0,
       "表Track有1页缺失"},
      // Where a strict assembly stops: the catalogue rows that place the table's
      // pages lie in the lost tail.
      {"file ends before the table's allocation", [](std::vector<std::uint8_t>& b) { b.resize(235 * 8192); }, 0,
       "表Track的分配信息缺失"},
  };
  for (const Case& k : cases) {
    TempDir tmp;
    auto bytes = original;
    k.damage(bytes);
    const std::string path = tmp.file("data.mdf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    ScriptedOperator op;
    MainWindowModel form(op);
    form.Start();
    op.answers.push_back(false);  // a data file, not the fragment set
    op.open_paths.push_back(path);
    form.LoadTables();
    const auto& t = form.TableTree().children;
    const auto at = std::find_if(t.begin(), t.end(), [](const TreeNode& n) { return n.caption == "Track"; });
    ASSERT_NE(at, t.end()) << k.what;
    op.told.clear();
    form.ChooseTable(static_cast<int>(at - t.begin()));
    form.ShowTableRows();
    EXPECT_EQ(form.RowCount(Control::RowGrid) - 2, k.rows) << k.what;
    const std::string said = FirstStartingWith(op.told, "不完整:");
    if (k.expected.empty()) {
      EXPECT_EQ(said, "") << k.what;
    } else {
      EXPECT_NE(said.find(k.expected), std::string::npos) << k.what << ": " << said;
    }
  }
}

// Browsing a data file names its real product and version beside the version
// buttons; the code page box decodes every text column in one code page, reads the
// shown table again, and its first item goes back to each column's collation.
TEST(Workflow, VersionLabelAndCodePageBox) {
  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  EXPECT_EQ(form.c(Control::VersionFound).text, "");
  const ControlState& box = form.c(Control::CodePageBox);
  ASSERT_EQ(box.item_index, 0);
  EXPECT_EQ(box.text, "按列排序规则(auto)");
  for (const char* item : {"936 GBK", "950 Big5", "932 Shift-JIS", "949 Korean", "1250 Central Europe", "1258 Vietnamese",
                           "874 Thai", "850 DOS Latin 1", "437 DOS US", "UTF-8"})
    EXPECT_TRUE(Contains(box.items, item)) << item;

  op.answers.push_back(false);  // a data file, not the fragment set
  op.open_paths.push_back(Corpus("v611_pubs_anhnbt-it.mdf").path);
  form.LoadTables();
  EXPECT_EQ(form.c(Control::VersionFound).text, "SQL Server 2005 (611)");
  EXPECT_TRUE(form.c(Control::Version2005).checked);
  const auto& t = form.TableTree().children;
  const auto at = std::find_if(t.begin(), t.end(), [](const TreeNode& n) { return n.caption == "publishers"; });
  ASSERT_NE(at, t.end());
  form.ChooseTable(static_cast<int>(at - t.begin()));
  const auto choose = [&](const std::string& item) {
    const auto& items = form.c(Control::CodePageBox).items;
    form.SelectItem(Control::CodePageBox, static_cast<int>(std::find(items.begin(), items.end(), item) - items.begin()));
    form.ChooseCodePage();
  };
  // A choice while the table is read waits: refused, and the box shows what holds.
  op.on_pump = [&] { choose("UTF-8"); };
  form.ShowTableRows();
  EXPECT_EQ(op.told.back(), MainWindowModel::kBusyMessage);
  EXPECT_EQ(form.c(Control::CodePageBox).text, "按列排序规则(auto)");
  // The city of publisher 9901 (byte 0xFC of a Latin 1 database).
  const auto city = [&] {
    int city_col = -1;
    for (int c = 1; c < 10; ++c)
      if (form.Cell(Control::RowGrid, c, 0) == "city") city_col = c;
    for (int r = 1; r < form.RowCount(Control::RowGrid) - 1; ++r)
      if (form.Cell(Control::RowGrid, 1, r) == "9901") return form.Cell(Control::RowGrid, city_col, r);
    return std::string("no row 9901");
  };
  EXPECT_EQ(city(), "München");

  choose("UTF-8");  // 0xFC is no UTF-8: the value shows a replacement, not a cut string
  EXPECT_EQ(city(), "M\uFFFDnchen");
  choose("850 DOS Latin 1");  // 0xFC is "³" in the DOS code page
  EXPECT_EQ(city(), "M³nchen");
  EXPECT_EQ(form.c(Control::CodePageBox).text, "850 DOS Latin 1");
  choose("按列排序规则(auto)");
  EXPECT_EQ(city(), "München");
  EXPECT_EQ(FirstStartingWith(op.told, "系统不支持"), "");

  // A file refused as invalid leaves no version behind.
  TempDir tmp;
  std::ofstream(tmp.file("junk.mdf"), std::ios::binary) << std::string(3 * 8192, 'x');
  op.answers.push_back(false);
  op.open_paths.push_back(tmp.file("junk.mdf"));
  form.LoadTables();
  EXPECT_EQ(form.c(Control::VersionFound).text, "");
}

// Choosing a head file that proves invalid replaces the page source: the rows, the
// tables and the table choice of the old one leave the window.
TEST(Workflow, InvalidHeadFileClearsWhatWasBrowsed) {
  ScannedSet s("v539_catalog_ajt13a.mdf", {"-t", "fat32", "-s", "260M", "-c", "8", "-H", "66", "-S", "deleted"});
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  ASSERT_TRUE(s.img.ok()) << s.img.stderr_text;
  s.op.save_paths.push_back(s.tmp.file("recovered.mdf"));
  s.form.AssembleDataFile();
  ASSERT_EQ(s.RowsOf("Track"), 19);

  std::ofstream(s.tmp.file("hmdf9"), std::ios::binary) << std::string(40 * 8196, 'x');
  s.form.SetText(Control::HeadFileList, s.tmp.file("hmdf9"));
  s.op.told.clear();
  s.form.SelectHeadFile();
  EXPECT_TRUE(Contains(s.op.told, "无效文件")) << ::testing::PrintToString(s.op.told);
  EXPECT_EQ(s.form.RowCount(Control::RowGrid), 2);
  EXPECT_EQ(s.form.Cell(Control::RowGrid, 1, 0), "");
  EXPECT_TRUE(s.form.TableTree().children.empty());
  EXPECT_EQ(s.form.c(Control::TableName).text, "");
  EXPECT_FALSE(s.form.c(Control::ShowRowsButton).enabled);
}

// An image with a partition table lists its partitions and "整个磁盘" under
// "img文件" instead of asking what it is; a partition is scanned as a volume, the
// whole disk at once in format/ghost mode.
TEST(Workflow, WholeDiskImageListsItsPartitions) {
  TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", Corpus("v539_catalog_ajt13a.mdf").path,
                                 {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "528", "-d", "-S", "deleted"});
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;

  ScriptedOperator op;
  MainWindowModel form(op);
  form.Start();
  op.open_paths.push_back(img.image);
  form.SelectItem(Control::SourceBox, static_cast<int>(form.c(Control::SourceBox).items.size()) - 1);
  form.ChooseSource();
  EXPECT_TRUE(op.asked.empty());
  const auto& items = form.c(Control::SourceBox).items;
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[items.size() - 2], "分区1 FAT32 扇区2048-133119");
  EXPECT_EQ(items.back(), "整个磁盘");
  EXPECT_FALSE(form.c(Control::ScanButton).enabled);

  // Partition 1: a volume with its free-cluster map; the set counts sectors from 2048.
  form.SelectItem(Control::SourceBox, static_cast<int>(items.size()) - 2);
  form.ChooseSource();
  EXPECT_EQ(form.c(Control::FileSystemKind).text, "FAT32");
  EXPECT_TRUE(form.c(Control::ScanButton).enabled);
  std::filesystem::create_directory(tmp.file("part"));
  op.save_paths.push_back(tmp.file("part/allmdf"));
  form.ScanSource();
  EXPECT_TRUE(Contains(op.memo1, "扫描完成"));
  EXPECT_EQ(form.c(Control::SourceSectors).text, "131072");
  EXPECT_EQ(form.c(Control::ScanSector).text, "131072");
  EXPECT_EQ(form.c(Control::Progress).position, 100);
  // The options are usable for the next scan.
  for (Control name : {Control::LossDeleted, Control::LossFormatted, Control::FreeClustersOnly})
    EXPECT_TRUE(form.c(name).enabled) << form.c(name).name;
  EXPECT_EQ(test::ReadWholeFile(tmp.file("part/sectorbase")), (std::vector<std::uint8_t>{0, 8, 0, 0, 0, 0, 0, 0}));

  // The whole disk: the scan runs at once, in format/ghost mode over every cluster.
  op.save_paths.push_back(tmp.file("allmdf"));
  const std::size_t dialogs = op.dialogs.size();
  form.SelectItem(Control::SourceBox, static_cast<int>(items.size()) - 1);
  form.ChooseSource();
  ASSERT_EQ(op.dialogs.size(), dialogs + 1);
  EXPECT_EQ(op.dialogs.back(), "save:保存MDF碎片信息,请确保空间足够|allmdf");
  EXPECT_TRUE(form.c(Control::LossFormatted).checked);
  EXPECT_FALSE(form.c(Control::LossDeleted).checked);
  EXPECT_FALSE(form.c(Control::FreeClustersOnly).checked);
  EXPECT_FALSE(form.c(Control::FreeClustersOnly).enabled);
  EXPECT_TRUE(form.c(Control::ScanButton).enabled);  // enabled again when the scan returns
  EXPECT_EQ(form.c(Control::SourceSectors).text, std::to_string(std::filesystem::file_size(img.image) / 512));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("sectorbase")));
  // A finished scan ends at its last sector, holes of the image counted as done.
  EXPECT_EQ(form.c(Control::ScanSector).text, form.c(Control::SourceSectors).text);
  EXPECT_EQ(form.c(Control::Progress).position, 100);
  EXPECT_EQ(form.c(Control::Progress).text.rfind("已用时 ", 0), 0u) << form.c(Control::Progress).text;

  // Back to the partition: the cause and free-cluster options are the operator's
  // again, as they were before the whole-disk scan forced its own.
  form.SelectItem(Control::SourceBox, static_cast<int>(items.size()) - 2);
  form.ChooseSource();
  for (Control name : {Control::LossDeleted, Control::LossFormatted, Control::FreeClustersOnly})
    EXPECT_TRUE(form.c(name).enabled) << form.c(name).name;
  EXPECT_TRUE(form.c(Control::LossDeleted).checked);
  EXPECT_FALSE(form.c(Control::LossFormatted).checked);
  EXPECT_TRUE(form.c(Control::FreeClustersOnly).checked);
}

// While a scan lets the window process messages, actions that would pull the
// source or the set away from under it are refused; harmless ones run.
TEST(Workflow, ActionsDuringAScanAreRefusedOrHarmless) {
  TempDir tmp;
  auto img = DeletedFat32(tmp, Corpus("v539_catalog_ajt13a.mdf").path);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;

  ClickingOperator op;
  MainWindowModel form(op);
  form.Start();
  op.open_paths.push_back(img.image);
  op.answers.push_back(true);
  form.SelectItem(Control::SourceBox, static_cast<int>(form.c(Control::SourceBox).items.size()) - 1);
  form.ChooseSource();
  ASSERT_TRUE(form.c(Control::ScanButton).enabled);

  std::vector<std::string> refused;
  op.on_pump = [&] {
    EXPECT_EQ(form.activity(), Activity::Scan);
    for (auto click : {&MainWindowModel::OpenSet, &MainWindowModel::ChooseSource,
                       &MainWindowModel::LoadTables, &MainWindowModel::AssembleDataFile,
                       &MainWindowModel::ScanSource}) {
      const auto before = op.told.size();
      (form.*click)();
      refused.push_back(op.told.size() == before + 1 ? op.told.back() : "ran");
    }
    form.ShowHelp();  // the About box is harmless
    // The NDF box stays usable, but the set the scan writes is the one it opens.
    form.SetChecked(Control::NdfFile, true);
    form.ToggleNdfFile();
  };
  op.save_paths.push_back(tmp.file("allmdf"));
  form.ScanSource();
  EXPECT_EQ(refused, std::vector<std::string>(5, std::string(MainWindowModel::kBusyMessage)));
  EXPECT_EQ(form.activity(), Activity::None);
  EXPECT_TRUE(Contains(op.memo1, "扫描完成"));
  EXPECT_EQ(form.c(Control::HeadFileList).items.size(), 1u);  // the scan and its automatic open completed
  EXPECT_FALSE(Contains(op.told, "文件打开失败")) << ::testing::PrintToString(op.told);
  EXPECT_EQ(form.Cell(Control::FragmentGrid, 0, 1), "1");  // the fragments of file id 1, as scanned
}

// A table longer than one batch: the rows box counts the rows read so far and the
// grid numbers them from the table's first row, also in the next batch.
TEST(Workflow, RowsAreCountedAndNumberedAcrossBatches) {
  TempDir tmp;
  const std::string mdf = tmp.file("long.mdf");
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 6000 --out " + mdf + " --csv " + tmp.file("long.csv");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ScriptedOperator op;
  MainWindowModel form(op);
  form.Start();
  op.answers.push_back(false);  // a data file, not the fragment set
  op.open_paths.push_back(mdf);
  form.LoadTables();
  ASSERT_EQ(form.TableTree().children.size(), 1u) << ::testing::PrintToString(op.told);
  form.ChooseTable(0);
  form.ShowTableRows();
  const int first_batch = form.RowCount(Control::RowGrid) - 2;
  ASSERT_GT(first_batch, 0);
  ASSERT_LT(first_batch, 6000);
  EXPECT_EQ(form.c(Control::RowsShown).text, std::to_string(first_batch));
  EXPECT_EQ(form.Cell(Control::RowGrid, 0, 1), "1");
  ASSERT_TRUE(form.c(Control::NextRowsButton).enabled);
  form.ShowNextRows();
  EXPECT_EQ(form.c(Control::RowsShown).text, std::to_string(first_batch + form.RowCount(Control::RowGrid) - 2));
  EXPECT_EQ(form.Cell(Control::RowGrid, 0, 1), std::to_string(first_batch + 1));
  // A new read of the table starts at its first row again.
  form.ShowTableRows();
  EXPECT_EQ(form.Cell(Control::RowGrid, 0, 1), "1");
  EXPECT_EQ(form.c(Control::RowsShown).text, std::to_string(first_batch));
}

TEST(Workflow, BadFileIdEndsTheScan) {
  ScriptedOperator op;
  MainWindowModel form(op);
  form.Start();
  form.SetChecked(Control::NdfFile, true);
  form.ToggleNdfFile();
  form.SetText(Control::FileId, "x3");
  form.SelectItem(Control::SourceBox, 0);
  form.ScanSource();
  ASSERT_FALSE(op.told.empty());
  EXPECT_EQ(op.told.back(), "'x3' is not a valid integer value");
  EXPECT_EQ(form.activity(), Activity::None);
}

}  // namespace
}  // namespace mdfs::ui
