/*
 * Tests opening a fragment set from disk and the steps that read it afterwards: loading the
 * fragment table, building the copy sorted by first page, choosing a head file and collecting head
 * file names. Each test writes a set into a temporary directory with FragmentSetBuilder. It then
 * drives the functions through a ScriptedOperator, which supplies queued paths and answers and
 * records the messages (told) and dialogs that are checked afterwards. OpenFragmentSet fills the
 * FragmentSet that the later calls read, so the grid must be loaded before
 * BuildSortedFragmentTable runs.
 */
#include "assemble/fragment_set.h"

#include <gtest/gtest.h>

#include <random>

#include "assemble_fixture.h"
#include "core/binary_file.h"
#include "core/convert.h"
#include "scan/fragment_set_files.h"

namespace mdfs {
namespace {

using test::FragmentSetBuilder;
using test::ScriptedOperator;
using test::TempDir;

// The two runs are written out of page order. The grid keeps file order, so row 1 is the run at
// page 70. sorted_fragments[0] is the run at page 40, named by its zero-based grid index 1, and
// its end page is 40 + 30 = 70.
TEST(OpenFragmentSet, LoadsGridSortedTableAndHeadFiles) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 100;
  b.cluster_sectors = 4;
  b.Head(2048, 40).AddRun(70, 30, 9000).AddRun(40, 30, 5000);
  b.Write();

  FragmentSet set;
  set.head_file_items = {"/earlier/hmdf1"};
  ScriptedOperator op;
  // The path is queued with surrounding spaces. spfile receives it exactly as typed, while
  // set_directory still comes out as tmp.dir().
  op.open_paths.push_back("  " + b.page_file() + " ");
  std::string spfile = "unchanged";
  const auto out = OpenFragmentSet(set, spfile, "1", op);
  EXPECT_TRUE(out.opened);
  EXPECT_TRUE(out.show_grid);
  // A successful open tells the operator nothing.
  EXPECT_TRUE(op.told.empty());
  EXPECT_EQ(spfile, "  " + b.page_file() + " ");
  EXPECT_EQ(set.set_directory, tmp.dir());
  EXPECT_EQ(set.cluster_sectors, 4);
  EXPECT_EQ(set.head_file_names, std::vector<std::string>{b.head_file()});
  // The head files of a set opened before are not offered with this one's.
  EXPECT_EQ(set.head_file_items, std::vector<std::string>{b.head_file()});
  EXPECT_EQ(set.fragment_count, 2);
  const FragmentTable& t = set.fragments;
  EXPECT_TRUE(t.loaded());
  EXPECT_EQ(t.LastRow(), 2);
  // Grid rows are 1-based, and LastRow() equals the number of runs.
  EXPECT_EQ(t.At(1), (Fragment{30, 30, 70, 9000}));
  EXPECT_EQ(t.At(2), (Fragment{60, 30, 40, 5000}));
  ASSERT_EQ(set.sorted_fragments.size(), 2u);
  EXPECT_EQ(set.sorted_fragments[0].fragment_index, 1);
  EXPECT_EQ(set.sorted_fragments[0].end_page, 70);
  EXPECT_TRUE(set.page_file.is_open());
}

TEST(OpenFragmentSet, CancelAndFailures) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.Head(2048, 33).AddRun(40, 3, 5000);
  b.Write();
  {  // Cancelling the dialog changes nothing, not even page_file_path.
    FragmentSet set;
    ScriptedOperator op;
    std::string spfile = "keep";
    // With no path queued, the open dialog is shown once and the call reports that nothing was
    // opened.
    EXPECT_FALSE(OpenFragmentSet(set, spfile, "1", op).opened);
    EXPECT_EQ(spfile, "keep");
    EXPECT_EQ(op.dialogs.size(), 1u);
  }
  struct Case {
    const char* remove;
    const char* message;
  };
  // Each case deletes one of the set's files and expects the message for that file; ctlinfo1 is
  // the fragment table file that LoadFragmentTable reads.
  for (const Case c : {Case{"allmdf", "碎片文件打开失败"}, Case{"sysinfo", "系统信息文件打开失败"}, Case{"ctlinfo1", "文件打开失败"}}) {
    TempDir t2;
    FragmentSetBuilder b2(t2.dir());
    b2.Head(2048, 33).AddRun(40, 3, 5000);
    b2.Write();
    std::filesystem::remove(t2.file(c.remove));
    FragmentSet set;
    // fragment_count is primed to 7 to show whether a failed load touches it. auto_open_after_scan
    // makes the stored page file path open without a dialog, which is why dialogs stays empty.
    set.fragment_count = 7;
    set.auto_open_after_scan = true;
    ScriptedOperator op;
    std::string spfile = b2.page_file();
    OpenFragmentSet(set, spfile, "1", op);
    // The message names the file and the system's reason.
    EXPECT_EQ(op.told, std::vector<std::string>{std::string(c.message) + ": " + t2.file(c.remove) +
                                                ": No such file or directory"})
        << c.remove;
    EXPECT_TRUE(op.dialogs.empty());
    if (std::string(c.remove) == "ctlinfo1") {
      // One row holding nothing; the fragment count keeps its value, no fragment is sorted.
      EXPECT_EQ(set.fragments.LastRow(), 1);
      EXPECT_FALSE(set.fragments.Holds(1));
      EXPECT_EQ(set.fragment_count, 7);
      EXPECT_TRUE(set.sorted_fragments.empty());
    }
  }
  FragmentSet set;
  set.auto_open_after_scan = true;
  ScriptedOperator op;
  std::string spfile = b.page_file();
  // The wanted file id is parsed from text, so "x1" makes the call throw ConvertError instead of
  // returning.
  EXPECT_THROW(OpenFragmentSet(set, spfile, "x1", op), ConvertError);
  // AlwaysAskForPageFile clears the flag that let the page file open without a dialog.
  AlwaysAskForPageFile(set);
  EXPECT_FALSE(set.auto_open_after_scan);
}

// With builder file_id 3 and wanted id "3", the set loads one fragment and one head file name, and
// it records wanted_file_id as 3.
TEST(OpenFragmentSet, WantedFileIdPicksTheTable) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.file_id = 3;
  b.Head(2048, 33).AddRun(40, 3, 5000);
  b.Write();
  FragmentSet set;
  set.auto_open_after_scan = true;
  ScriptedOperator op;
  std::string spfile = b.page_file();
  OpenFragmentSet(set, spfile, "3", op);
  EXPECT_EQ(set.wanted_file_id, 3);
  EXPECT_EQ(set.fragment_count, 1);
  EXPECT_EQ(set.head_file_names.size(), 1u);
}

// The table file holds three whole records followed by 4000 bytes that do not fill a fourth
// record.
TEST(LoadFragmentTable, PartialTrailingRecordGivesAnEmptyRow) {
  TempDir tmp;
  const std::string path = tmp.file("ctlinfo1");
  {
    BinaryFile t = BinaryFile::Create(path);
    for (int k = 0; k < 3; ++k) {
      FragmentRecord r;
      r.filepos = 10 * (k + 1);
      r.length = 10;
      r.pageid = 100 * k;
      ASSERT_TRUE(AppendFragmentRecord(t, r));
    }
    // The row count is rounded up, so a fourth row exists but holds no fragment; Holds(4) is false
    // and At(4) throws.
    std::vector<std::uint8_t> partial(4000, 1);
    ASSERT_TRUE(t.Append(partial));
  }
  FragmentSet set;
  ScriptedOperator op;
  LoadFragmentTable(set, path, op);
  EXPECT_EQ(set.fragments.LastRow(), 4);  // 3.52 records round to 4
  EXPECT_EQ(set.fragment_count, 4);
  // Row 3 is the record written with k = 2, and its pageid 200 becomes first_page.
  EXPECT_EQ(set.fragments.At(3).first_page, 200);
  EXPECT_FALSE(set.fragments.Holds(4));
  EXPECT_THROW((void)set.fragments.At(4), ConvertError);  // a row naming no fragment
  BuildSortedFragmentTable(set, op);
  EXPECT_EQ(set.sorted_fragments.size(), 3u);  // the empty row describes no fragment
}

// The selection sort as the window always did it, one swap per position.
std::vector<SortedFragment> NaiveSelectionSort(std::vector<SortedFragment> a) {
  // A strict < keeps the earliest of equal keys as best, but the swap moves a[i] to best's old
  // slot, so ties can reorder. For {5,5,3}, i = 0 finds 3 at index 2 and swaps, giving indices
  // 2,1,0; i = 1 sees 5 < 5 fail and swaps nothing.
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t best = i;
    std::int32_t smallest = a[i].first_page;
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      if (a[j].first_page < smallest) {
        smallest = a[j].first_page;
        best = j;
      }
    }
    if (best != i) std::swap(a[i], a[best]);
  }
  return a;
}

// Row k gets first page firsts[k] and length k + 1, so the end page of each sorted entry shows
// which row it came from.
void FillGrid(FragmentSet& set, const std::vector<std::int32_t>& firsts) {
  std::vector<std::optional<Fragment>> rows;
  for (std::size_t k = 0; k < firsts.size(); ++k)
    rows.push_back(Fragment{0, static_cast<std::int32_t>(k + 1), firsts[k], 0});
  set.fragments.Assign(std::move(rows));
  set.fragment_count = static_cast<int>(firsts.size());
}

TEST(BuildSortedFragmentTable, SelectionSortTieOrder) {
  FragmentSet set;
  ScriptedOperator op;
  // The trace in NaiveSelectionSort gives 2,1,0 for these keys: the two rows at page 5 end up in
  // reverse.
  FillGrid(set, {5, 5, 3});
  BuildSortedFragmentTable(set, op);
  std::vector<std::int32_t> order;
  for (const auto& e : set.sorted_fragments) order.push_back(e.fragment_index);
  EXPECT_EQ(order, (std::vector<std::int32_t>{2, 1, 0}));

  // The fast sort gives the very order of the one-swap-per-position sort, ties included.
  std::mt19937 rng(7);
  // There are thirty grids of 1 to 300 rows, with first pages from -3 to 16, so ties and negative
  // pages are frequent.
  for (int round = 0; round < 30; ++round) {
    std::vector<std::int32_t> firsts(1 + rng() % 300);
    for (auto& f : firsts) f = static_cast<std::int32_t>(rng() % 20) - 3;
    FillGrid(set, firsts);
    BuildSortedFragmentTable(set, op);
    std::vector<SortedFragment> unsorted;
    for (std::size_t k = 0; k < firsts.size(); ++k) {
      // Each expected entry mirrors FillGrid: index k, first page firsts[k], and end page
      // firsts[k] plus the length k + 1, widened to 64 bits.
      unsorted.push_back({static_cast<std::int32_t>(k), firsts[k], firsts[k] + static_cast<std::int64_t>(k + 1)});
    }
    const auto expected = NaiveSelectionSort(unsorted);
    ASSERT_EQ(set.sorted_fragments.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(set.sorted_fragments[k].fragment_index, expected[k].fragment_index) << round << " " << k;
      ASSERT_EQ(set.sorted_fragments[k].end_page, expected[k].end_page);
    }
  }
}

// The reported size (800KB) comes from the head's page 0 and the name from page 32. Choosing the
// head marks the set as having a head, sets the source record size, clears the source's leftover
// extra files and start pages, and starts the chosen list.
TEST(ChooseHeadFile, ReportsNameAndSizeAndMakesTheHeadTheSource) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 100;
  b.Head(2048, 40).AddRun(40, 60, 5000);
  test::OpenedSet o;
  ScriptedOperator op;
  // This leftover source state must be gone once the head is chosen.
  o.source.extra_files.emplace_back();
  o.source.file_start_pages = {5};
  o.Open(b, op);
  EXPECT_EQ(op.told.back(), "对应数据文件名:C:\\data\\demo.mdf,大小800KB");
  EXPECT_EQ(o.proposed_name, "C:\\data\\demo.mdf");
  EXPECT_TRUE(o.catalog_loading);
  EXPECT_TRUE(o.set.head_file_flag);
  EXPECT_EQ(o.source.record_size, 8196);
  EXPECT_TRUE(o.source.extra_files.empty());
  EXPECT_TRUE(o.source.file_start_pages.empty());
  EXPECT_EQ(o.set.recorded_page_count, 100);
  EXPECT_EQ(o.set.head_page_count, 40);
  // The chosen-fragment list starts with the head item.
  ASSERT_EQ(o.set.tools.list.items.size(), 1u);
  // The head item covers pages 0 to 40 in row 0, and its size field is pages times 8: 40 * 8 =
  // 320.
  EXPECT_EQ(o.set.tools.list.items[0], (ChosenItem{1, 0, 0, 320, 0, 40, " "}));
}

TEST(ChooseHeadFile, DamagedHeadFiles) {
  TempDir tmp;
  FragmentSetBuilder b(tmp.dir());
  b.recorded_pages = 100;
  b.Head(2048, 40);
  b.Write();
  FragmentSet set;
  // Primed to 12 so that a choice without a recorded size can be seen to leave it unchanged.
  set.head_page_count = 12;
  PageSource source;
  std::string name = "old";
  bool loading = false;
  ScriptedOperator op;

  // No recorded size on page 0: 0 KB, and the head page count of the previous choice stays.
  b.head()[0] = test::NumberedPage(0);
  b.Write();
  auto out = ChooseHeadFile(set, source, b.head_file(), name, loading, op);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(op.told.back(), "对应数据文件名:C:\\data\\demo.mdf,大小0KB");
  EXPECT_EQ(set.head_page_count, 12);

  struct Case {
    int pages;  // head file records
    bool name_on_page32;
    const char* message;
  };
  // The single case is a head with no pages: reading page 0 fails, yet the main file stays open
  // and assembly and browsing are enabled.
  for (const Case c : {Case{0, true, "error,读取文件失败page0"}}) {
    b.Head(2048, c.pages);
    if (!c.name_on_page32) b.head()[32] = test::NumberedPage(32);
    b.Write();
    op.told.clear();
    out = ChooseHeadFile(set, source, b.head_file(), name, loading, op);
    EXPECT_FALSE(out.completed);
    EXPECT_TRUE(out.enable_assembly_and_browse);
    EXPECT_EQ(op.told, std::vector<std::string>{c.message}) << c.pages;
    EXPECT_TRUE(source.main_file.is_open());
  }
  // A head that ends before page 32, which no fragment holds either: the recorded
  // size on page 0 says it is a data file's head; it is taken under a made-up name.
  b.Head(2048, 32);
  b.Write();
  op.told.clear();
  out = ChooseHeadFile(set, source, b.head_file(), name, loading, op);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(op.told, std::vector<std::string>{"对应数据文件名:datafile2048.mdf,大小800KB"});
  // No name on page 32 and no boot page: the file is still taken, under a made-up name.
  b.Head(2048, 40);
  b.head()[32] = test::NumberedPage(32);
  b.Write();
  out = ChooseHeadFile(set, source, b.head_file(), name, loading, op);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(name, "datafile2048.mdf");
  op.told.clear();
  // A missing path reports the system's reason, enables assembly and browsing, and leaves
  // main_file closed.
  out = ChooseHeadFile(set, source, tmp.file("missing"), name, loading, op);
  EXPECT_EQ(op.told, std::vector<std::string>{"文件打开失败: " + tmp.file("missing") + ": No such file or directory"});
  EXPECT_TRUE(out.enable_assembly_and_browse);
  EXPECT_FALSE(source.main_file.is_open());
}

// A head file is any run that starts with page 0: the page naming the data file
// (32) and the boot page (9) come from the fragments when the head is shorter.
TEST(ChooseHeadFile, ShortHeadTakesItsNameFromTheFragments) {
  // Heads of 1, 8 and 32 pages all stop before page 32. One run supplies the rest of the 70 pages
  // and the data file name, and head_page_count equals the head's own length.
  for (const std::int32_t head_pages : {1, 8, 32}) {
    SCOPED_TRACE(head_pages);
    TempDir tmp;
    FragmentSetBuilder b(tmp.dir());
    b.recorded_pages = 70;
    b.cluster_sectors = 16;
    b.Head(2048, head_pages).AddRun(head_pages, 70 - head_pages, 5000);
    test::OpenedSet o;
    ScriptedOperator op;
    o.Open(b, op);
    EXPECT_EQ(o.proposed_name, "C:\\data\\demo.mdf");
    EXPECT_EQ(o.set.head_page_count, head_pages);
  }
}

// Sixty hmdf files and one non-matching file are created. The wildcard keeps only hmdf names, and
// the result is capped at 50.
TEST(CollectHeadFiles, AtMostFiftyMatchingNames) {
  TempDir tmp;
  for (int i = 0; i < 60; ++i) BinaryFile::Create(tmp.file("hmdf" + std::to_string(i)));
  BinaryFile::Create(tmp.file("allmdf"));
  const auto names = CollectHeadFiles(tmp.dir() + "hmdf*");
  EXPECT_EQ(names.size(), 50u);
  // rfind(prefix, 0) == 0 holds only when the name begins with hmdf.
  for (const auto& n : names) EXPECT_EQ(n.rfind("hmdf", 0), 0u);
}

}  // namespace
}  // namespace mdfs
