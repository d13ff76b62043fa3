/*
 * Tests the tools that work on an opened set's chosen-fragment list. They cover sorting and
 * refilling the list, filling gaps with missing fragments, judging a candidate page against the
 * ownership map, recording ownership from PFS and IAM pages and page links, and reporting missing
 * pages. They also cover combining the list into a data file, writing one from all pages, and
 * finding a follow-on fragment. Most tests build a set with FragmentSetBuilder and open it through
 * ToolSet, which chooses the head and clears the opening messages. They then call one tool and
 * compare the ScriptedOperator's memo3, told, dialogs and gauges records. The gap tools run on a
 * list sorted by first page.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "assemble/assembly.h"
#include "assemble/chosen_list.h"
#include "assemble/combine.h"
#include "assemble/follow_on_search.h"
#include "assemble/second_search.h"
#include "assemble_fixture.h"
#include "core/convert.h"
#include "core/page.h"
#include "support/page_builder.h"

namespace mdfs {
namespace {

using test::FragmentSetBuilder;
using test::OpenedSet;
using test::PageBuilder;
using test::PageOf;
using test::ScriptedOperator;
using test::TempDir;
using test::ZeroPage;

// Makes a list item for pages first..end in grid row row, with the size field (end - first) * 8
// and the other fields fixed.
ChosenItem Item(std::int64_t first, std::int64_t end, int row = 0) {
  return ChosenItem{1, 0, row, (end - first) * 8, first, end, " "};
}

// Reads column col of every item as a number through ChosenItem::Number.
std::vector<std::int64_t> Column(const ChosenList& list, int col) {
  std::vector<std::int64_t> v;
  for (const auto& it : list.items) v.push_back(it.Number(col));
  return v;
}

TEST(ChosenList, SortsNumericallyByFirstPage) {
  ChosenList list;
  for (auto [first, n] : {std::pair{1000, 1}, {40, 2}, {0, 3}, {700, 4}}) {
    list.items.push_back(Item(first, first + 10));
    list.items.back().number = n;
  }
  SortChosenList(list, list_col::kFirstPage);
  EXPECT_EQ(Column(list, 4), (std::vector<std::int64_t>{0, 40, 700, 1000}));
  // Sorting by first page enables the tools; sorting by the size column clears tools_enabled
  // again.
  EXPECT_TRUE(list.tools_enabled);
  SortChosenList(list, list_col::kSizeKb);
  EXPECT_FALSE(list.tools_enabled);
  SortChosenList(list, list_col::kNumber);
  EXPECT_EQ(Column(list, 0), (std::vector<std::int64_t>{1, 2, 3, 4}));
  // Sort keys are zero-padded text. Item 1 spans pages 1000..1010, and its column 5 value, 1010,
  // is padded to twelve digits; column 6 comes back as its text.
  EXPECT_EQ(ChosenListSortKey(list.items[0], 5), "000000001010");
  EXPECT_EQ(ChosenListSortKey(list.items[0], 6), " ");
  HideChosenList(list);
  EXPECT_FALSE(list.visible);
}

// A set with the head and some runs, opened, the head chosen.
struct ToolSet {
  // Members initialise in declaration order, so tmp exists before b is built on its directory.
  TempDir tmp;
  FragmentSetBuilder b{tmp.dir()};
  OpenedSet o;
  ScriptedOperator op;
  void Open() {
    o.Open(b, op);
    // The opening messages are dropped so that each test sees only its own tool's output.
    op.told.clear();
  }
  void Sort() { SortChosenList(o.set.tools.list, list_col::kFirstPage); }
};

TEST(FillChosenList, HeadItemAndFragmentsInUseInGridOrder) {
  ToolSet t;
  t.b.recorded_pages = 100;
  t.b.Head(2048, 40).AddRun(70, 30, 9000).AddRun(40, 30, 5000);
  t.Open();
  ASSERT_EQ(t.o.set.tools.list.items.size(), 1u);
  // Grid indexes are zero-based here. The refill lists them after the head item in grid order with
  // 1-based row fields: index 0 (pages 70..100) as row 1, then index 1 (pages 40..70) as row 2.
  // The size field is 30 * 8 = 240.
  t.o.set.tools.MarkInUse(1);
  t.o.set.tools.MarkInUse(0);
  SortChosenList(t.o.set.tools.list, list_col::kFirstPage);
  ASSERT_TRUE(t.o.set.tools.list.tools_enabled);
  FillChosenList(t.o.set);
  EXPECT_FALSE(t.o.set.tools.list.tools_enabled) << "a refilled list is in grid order until sorted again";
  const auto& items = t.o.set.tools.list.items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1], (ChosenItem{2, 0, 1, 240, 70, 100, " "}));
  EXPECT_EQ(items[2], (ChosenItem{3, 0, 2, 240, 40, 70, " "}));
  // Indexes past the flag slots are never marked.
  EXPECT_FALSE(t.o.set.tools.MarkInUse(1000001));
  EXPECT_TRUE(t.o.set.tools.MarkInUse(1000000));
}

TEST(SearchMissingFragments, TakesOneFragmentPerGapAndRefillsTheList) {
  ToolSet t;
  t.b.recorded_pages = 100;
  // Gap 40..100 after the head: (40,70), (70,85), (80,100) fit; (90,101) does not.
  t.b.Head(2048, 40).AddRun(90, 11, 1000).AddRun(80, 20, 2000).AddRun(70, 15, 3000).AddRun(40, 30, 4000);
  t.Open();
  // The result holds indexes into sorted_fragments of fragments lying wholly in 70..100. The runs
  // at 70 and 80 qualify; the run at 90 ends at 101.
  const auto gap = ListFragmentsInGap(t.o.set, 70, 100);
  ASSERT_EQ(gap.size(), 2u);
  EXPECT_EQ(t.o.set.sorted_fragments[gap[0]].first_page, 70);
  EXPECT_EQ(t.o.set.sorted_fragments[gap[1]].first_page, 80);

  t.Sort();
  // One fragment is taken for the gap 40..100, the run at page 40 in grid row 4. The list is
  // refilled to rows 0 and 4, and tools are disabled until it is sorted again.
  auto out = SearchMissingFragments(t.o.set, t.o.source, t.op);
  EXPECT_EQ(out.found, 1);
  EXPECT_EQ(t.op.memo3, (std::vector<std::string>{"找到未确定碎片号3", "本次找到碎片数量1。二次查找完毕"}));
  EXPECT_FALSE(t.o.set.tools.list.tools_enabled);
  EXPECT_EQ(Column(t.o.set.tools.list, 2), (std::vector<std::int64_t>{0, 4}));

  t.Sort();
  // The next gap, 70..100, takes the run at 70 (pages 70..85). After that, the gap 85..100 has no
  // fragment that fits, so the list is not refilled.
  out = SearchMissingFragments(t.o.set, t.o.source, t.op);
  EXPECT_EQ(t.op.memo3, (std::vector<std::string>{"找到未确定碎片号2", "本次找到碎片数量1。二次查找完毕"}));
  t.Sort();
  out = SearchMissingFragments(t.o.set, t.o.source, t.op);  // gap 85..100: nothing fits
  EXPECT_EQ(t.op.memo3, (std::vector<std::string>{"本次找到碎片数量0。二次查找完毕"}));
  EXPECT_FALSE(out.refilled);
  // The operator is pumped at least once during the search.
  EXPECT_GT(t.op.pumps, 0);

  // Overlapping neighbours stop the search with "error" and no summary.
  t.o.set.tools.list.items.push_back(Item(60, 90, 1));
  SearchMissingFragments(t.o.set, t.o.source, t.op);
  EXPECT_EQ(t.op.told, std::vector<std::string>{"error"});
  EXPECT_TRUE(t.op.memo3.empty());
  // A list that does not start at page 0 does nothing.
  t.o.set.tools.list.items.erase(t.o.set.tools.list.items.begin());
  EXPECT_FALSE(SearchMissingFragments(t.o.set, t.o.source, t.op).ran);
}

test::Page PageOfType(std::uint8_t type, std::int32_t number, std::int32_t object) {
  return PageBuilder().Type(type).PageNumber(number).ObjectId(object).BuildPlain();
}

TEST(EvaluateCandidate, JudgesPagesAgainstTheOwnershipMap) {
  struct Case {
    const char* name;
    OwnershipEntry entry;  // entry of page 80
    std::uint8_t page_type;
    std::int32_t recorded;
    int expected;
  };
  // Entries read {kind, owner, allocation, chain_claim}, and page 80 itself names object 7. A
  // different owner rejects the page only when an IAM page set it, not a page link. An IAM-kind
  // slot accepts only a type-10 page, and an unallocated entry leaves the page undetermined. With
  // 80 pages recorded, page 80 is past the end and rejected.
  const std::vector<Case> cases = {
      {"owner 5 by IAM, page says 7", {0, 5, 1, 0}, 1, 100, kCandidateRejected},
      {"owner 5 by a page link", {0, 5, 1, 1}, 1, 100, kCandidateUndetermined},
      {"owner 7", {0, 7, 1, 0}, 1, 100, kCandidateConfirmed},
      {"owner 7, IAM slot, data page", {10, 7, 1, 0}, 1, 100, kCandidateRejected},
      {"owner 7, IAM slot, IAM page", {10, 7, 1, 0}, 10, 100, kCandidateConfirmed},
      {"no owner, IAM slot, IAM page", {10, 0, 1, 0}, 10, 100, kCandidateConfirmed},
      {"no owner, IAM slot, data page", {10, 0, 1, 0}, 1, 100, kCandidateRejected},
      {"not allocated", {0, 5, 0, 0}, 1, 100, kCandidateUndetermined},
      {"past the recorded size", {0, 7, 1, 0}, 1, 80, kCandidateRejected},
  };
  for (const auto& c : cases) {
    ToolSet t;
    t.b.recorded_pages = c.recorded;
    t.b.Head(2048, 40).AddRun(80, 1, 1000);
    // The run's only page becomes page 80 of object 7, with the case's page type.
    t.b.run(0).pages[0] = PageOfType(c.page_type, 80, 7);
    t.Open();
    *t.o.set.tools.map.Mutable(80) = c.entry;
    EXPECT_EQ(EvaluateCandidate(t.o.set, 0, t.op), c.expected) << c.name;
  }
}

// Bytes 2 and 3 hold the total length, low byte first, followed by prefix zero bytes and the data.
// Five data bytes with no prefix give length 4 + 0 + 5 = 9, so r starts {0,0,9,0}.
std::vector<std::uint8_t> FixedRecord(const std::vector<std::uint8_t>& data, std::size_t prefix = 0) {
  std::vector<std::uint8_t> r(4 + prefix, 0);
  const auto len = static_cast<std::uint16_t>(4 + prefix + data.size());
  r[2] = static_cast<std::uint8_t>(len);
  r[3] = static_cast<std::uint8_t>(len >> 8);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

TEST(RecordPageOwnership, PfsIamAndPageLinks) {
  ToolSet t;
  t.b.recorded_pages = 9000;
  t.b.Head(2048, 40).AddRun(1, 1, 100).AddRun(8088, 1, 200).AddRun(50, 1, 300).AddRun(70, 2, 400);
  // Builds a type-11 page of object 99. Per the checks below, data byte k speaks for the page at
  // offset k from the PFS page's base, so byte 3 carrying v makes pfs(1,0x40) mark page 3 and
  // pfs(8088,0x50) mark page 8091 with kind 10.
  auto pfs = [](std::int32_t id, std::uint8_t v) {
    PageBuilder b;
    b.Type(11).PageNumber(id).ObjectId(99);
    b.AddRecord(FixedRecord({0x40, 0x40, 0, v, 0}));
    return b.BuildPlain();
  };
  t.b.run(0).pages[0] = pfs(1, 0x40);
  t.b.run(1).pages[0] = pfs(8088, 0x50);
  {  // IAM page 50 of object 7: single pages 60, 61, 62; extent bit 1 of byte 0 -> pages 8..15.
    PageBuilder b;
    b.Type(10).PageNumber(50).ObjectId(7);
    std::vector<std::uint8_t> r0(100, 0);
    // Single-page slots sit 6 bytes apart from offset 46 of the first record; here they hold pages
    // 60, 61 and 62.
    for (std::int32_t s = 0; s < 3; ++s) r0[46 + 6 * s] = static_cast<std::uint8_t>(60 + s);
    b.AddRecord(r0);
    b.AddRecord(FixedRecord({0x02}));
    t.b.run(2).pages[0] = b.BuildPlain();
  }
  // Page 70 links back to page 71 in file 1 and forward to page 72 in file 2. Page 71 links on to
  // page 60 in file 1, which the IAM page also claims.
  t.b.run(3).pages[0] = PageBuilder().Type(1).PageNumber(70).ObjectId(9).Prev(71, 1).Next(72, 2).BuildPlain();
  t.b.run(3).pages[1] = PageBuilder().Type(1).PageNumber(71).ObjectId(9).Next(60, 1).BuildPlain();
  t.Open();
  auto& map = t.o.set.tools.map;
  // The pages to be claimed are marked allocated beforehand, and the two PFS pages get 255.
  map.Mutable(1)->allocation = 255;
  map.Mutable(8088)->allocation = 255;
  for (int p : {50, 60, 61, 62, 70, 71, 72}) map.Mutable(p)->allocation = 1;
  *map.Mutable(60) = {0, 5, 1, 0};
  *map.Mutable(61) = {0, 5, 1, 1};

  // Rows 1 to 4 are the runs in the order added: the PFS pages 1 and 8088, the IAM page 50, then
  // the linked pair starting at 70.
  for (int row = 1; row <= 4; ++row) {
    ASSERT_TRUE(RecordPageOwnership(t.o.set, t.o.source, row, t.o.set.fragments.At(row).first_page, t.op).ok());
  }
  EXPECT_EQ(map.Get(3).allocation, 1);  // PFS page 1 describes pages from 0
  EXPECT_EQ(map.Get(2).allocation, 0);
  EXPECT_EQ(map.Get(8091).allocation, 1);  // PFS page 8088 from 8088 on
  EXPECT_EQ(map.Get(8091).kind, 10);
  EXPECT_EQ(map.Get(1).owner, 99);
  EXPECT_EQ(map.Get(60).owner, 5);  // set by an IAM page: kept, the double claim logged
  EXPECT_EQ(map.Get(61).owner, 7);  // set through a page link: the IAM page wins
  EXPECT_EQ(map.Get(61).chain_claim, 0);
  EXPECT_EQ(map.Get(62).owner, 7);
  for (int p = 8; p < 16; ++p) EXPECT_EQ(map.Get(p).owner, 7) << p;
  EXPECT_EQ(map.Get(16).owner, 0);
  EXPECT_EQ(map.Get(71).owner, 9);  // previous page in the primary file
  EXPECT_EQ(map.Get(71).chain_claim, 1);
  EXPECT_EQ(map.Get(72).owner, 0);  // next page in file 2: untouched
  // Each conflicting claim is logged with the row and the old and new owner of page 60: the IAM
  // claim over the earlier IAM owner, and the link from row 4.
  EXPECT_EQ(t.op.memo3, (std::vector<std::string>{"3:0混合指向重复:old5new7关于:60", "4:1errc:old5new9关于:60"}));
}

TEST(CheckChosenFragments, PfsPagesThenAllocatedPagesPerGap) {
  struct Case {
    std::int32_t recorded;
    std::vector<std::string> pfs_lines;
  };
  // The list is just an empty head item and an item at 20000, so one gap spans nearly every page.
  // Each case lists the PFS pages reported for its recorded size, and the closing line always
  // follows.
  for (const Case& c : {Case{20000, {"缺少重要的PFS页面1", "缺少重要的PFS页面8088", "缺少重要的PFS页面16176"}},
                        Case{8088, {"缺少重要的PFS页面1"}},
                        Case{4044, {"缺少重要的PFS页面1"}},
                        Case{12132, {"缺少重要的PFS页面1", "缺少重要的PFS页面8088", "缺少重要的PFS页面16176"}}}) {
    FragmentSet set;
    set.recorded_page_count = c.recorded;
    // The map is declared prepared with no ownership recorded, so only PFS pages can be missing.
    set.tools.map_prepared = true;
    set.tools.list.items = {Item(0, 0), Item(20000, 20010)};
    ScriptedOperator op;
    PageSource source;
    CheckChosenFragments(set, source, op);
    auto expected = c.pfs_lines;
    expected.push_back("检测完毕");
    EXPECT_EQ(op.memo3, expected) << c.recorded;
  }
  FragmentSet set;
  set.recorded_page_count = 9000;
  set.tools.map_prepared = true;
  // The gaps are 8000..8100 and 8120..8130. After PFS page 8088, the allocated pages 8090, 8121
  // and 8125 are reported in ascending page order; 8126, with allocation 255, is not.
  set.tools.list.items = {Item(0, 8000), Item(8100, 8120), Item(8130, 8140)};
  for (int p : {8090, 8125, 8121}) set.tools.map.Mutable(p)->allocation = 1;
  set.tools.map.Mutable(8126)->allocation = 255;
  ScriptedOperator op;
  PageSource source;
  CheckChosenFragments(set, source, op);
  EXPECT_EQ(op.memo3, (std::vector<std::string>{"缺少重要的PFS页面8088", "缺少页面8090", "缺少页面8121", "缺少页面8125", "检测完毕"}));
  // Overlapping items (0..100 and 90..120) stop the check with "error".
  set.tools.list.items = {Item(0, 100), Item(90, 120)};
  CheckChosenFragments(set, source, op);
  EXPECT_EQ(op.told, std::vector<std::string>{"error"});
  // A list made of the head item alone reports only the closing line.
  set.tools.list.items = {Item(0, 100)};
  CheckChosenFragments(set, source, op);
  EXPECT_EQ(op.memo3, std::vector<std::string>{"检测完毕"});
}

TEST(CheckChosenFragments, PreparedMapNamesAllocatedPagesTheListLacks) {
  // The head's PFS page (page 1) marks pages 40..44 allocated; the list holds the head only.
  ToolSet t;
  t.b.recorded_pages = 60;
  t.b.Head(2048, 40);
  // Bytes for pages 0..44 are 0x40 and bytes for 45..59 are zero, so of the pages after the
  // 40-page head, only 40..44 are expected as missing.
  std::vector<std::uint8_t> pfs_bytes(60, 0x40);
  for (int p = 45; p < 60; ++p) pfs_bytes[static_cast<std::size_t>(p)] = 0;
  PageBuilder pb;
  pb.Type(11).PageNumber(1).ObjectId(99);
  pb.AddRecord(FixedRecord(pfs_bytes));
  t.b.head()[1] = pb.BuildPlain();
  t.Open();
  // A zero-length item at page 60 closes the gap 40..60 at the recorded end.
  t.o.set.tools.list.items.push_back(Item(60, 60, 0));
  t.Sort();
  CheckChosenFragments(t.o.set, t.o.source, t.op);
  EXPECT_EQ(t.op.memo3, (std::vector<std::string>{"缺少页面40", "缺少页面41", "缺少页面42", "缺少页面43", "缺少页面44", "检测完毕"}));
}

TEST(CombineChosenFragments, CombinesTheListWithZeroPagesAndRepair) {
  struct Case {
    bool lead_in_matches;  // the second item's lead-in holds page 39's true tail
    std::int16_t cluster_sectors;
  };
  for (const Case c : {Case{true, 8}, Case{false, 8}, Case{true, 16}}) {
    ToolSet t;
    t.b.recorded_pages = 120;
    t.b.cluster_sectors = c.cluster_sectors;
    // Grid indexes 0 and 1 (pages 40..70 and 75..100) are chosen, and the five-page run at 40 is
    // left out. Pages 70..75 and 100..120 are therefore written as zero pages.
    t.b.Head(2048, 40).AddRun(40, 30, 5000).AddRun(75, 25, 9000).AddRun(40, 5, 100);
    const auto truth = test::TornProtectedPage(39);
    auto torn = truth;
    // Every byte from 4096 on is overwritten, so page 39 is torn in its second half.
    std::fill(torn.begin() + 4096, torn.end(), 0xEE);
    t.b.head()[39] = torn;
    if (c.lead_in_matches) t.b.LeadInFromPage(0, truth);
    t.Open();
    t.o.set.tools.MarkInUse(0);
    t.o.set.tools.MarkInUse(1);
    FillChosenList(t.o.set);
    t.Sort();
    t.op.save_paths.push_back(t.tmp.file("combined.mdf"));
    EXPECT_EQ(CombineChosenFragments(t.o.set, t.o.source, t.o.proposed_name, t.op), WriteStatus::Completed);
    EXPECT_EQ(t.op.dialogs.back(), "save:保存MDF文件,请注意别保存到原数据所在盘，防止覆盖|demo.mdf");
    EXPECT_EQ(t.op.memo3, std::vector<std::string>{"组合完毕"});
    EXPECT_EQ(t.op.gauges, (std::vector<int>{0, 50, 100}));
    const auto file = test::ReadWholeFile(t.tmp.file("combined.mdf"));
    ASSERT_EQ(file.size(), 120u * 8192);
    // Page 39 is repaired only when the lead-in matches and cluster_sectors is under 16; with 16
    // the torn page is written as read.
    const bool repaired = c.lead_in_matches && c.cluster_sectors < 16;
    EXPECT_EQ(PageOf(file, 39), repaired ? truth : torn);
    for (std::int32_t k = 0; k < 120; ++k) {
      if (k == 39) continue;
      const bool zero = (k >= 70 && k < 75) || k >= 100;
      ASSERT_EQ(PageOf(file, static_cast<std::size_t>(k)), zero ? ZeroPage() : t.b.MakePage(k)) << k;
    }
  }
  {  // A head file cut inside its last sector number still gives its last page; one cut inside the page does not.
    ToolSet t;
    t.b.recorded_pages = 40;
    t.b.Head(2048, 40);
    t.Open();
    t.Sort();
    std::filesystem::resize_file(t.b.head_file(), 40 * 8196 - 4);
    t.op.save_paths.push_back(t.tmp.file("cut.mdf"));
    EXPECT_EQ(CombineChosenFragments(t.o.set, t.o.source, t.o.proposed_name, t.op), WriteStatus::Completed);
    EXPECT_EQ(PageOf(test::ReadWholeFile(t.tmp.file("cut.mdf")), 39), t.b.MakePage(39));
    std::filesystem::resize_file(t.b.head_file(), 40 * 8196 - 5);
    t.op.save_paths.push_back(t.tmp.file("cut2.mdf"));
    EXPECT_EQ(CombineChosenFragments(t.o.set, t.o.source, t.o.proposed_name, t.op), WriteStatus::Failed);
    EXPECT_EQ(t.op.told.back(), "read headfile error");
  }
  ToolSet t;
  t.b.Head(2048, 40);
  t.Open();
  // A list whose first item does not start at page 0 cancels before any dialog and empties memo3.
  t.o.set.tools.list.items = {Item(5, 10)};
  t.op.memo3 = {"old"};
  EXPECT_EQ(CombineChosenFragments(t.o.set, t.o.source, t.o.proposed_name, t.op), WriteStatus::Cancelled);
  EXPECT_TRUE(t.op.memo3.empty());
  EXPECT_EQ(t.op.dialogs.size(), 0u);
}

TEST(WriteDataFileFromAllPages, DataAndTextPagesOfFragmentsUpToTheLimit) {
  ToolSet t;
  // The output keeps pages 100 and 103 but drops 101 (type 2) and 102 (type 10). Of the runs at
  // 557800 and 557795, only the run at 557795 is written, all 30 pages. That makes 40 + 2 + 30
  // pages.
  t.b.Head(2048, 40).AddRun(100, 4, 1000).AddRun(557800, 30, 2000).AddRun(557795, 30, 3000);
  t.b.run(0).pages[1] = PageOfType(2, 101, 7);
  t.b.run(0).pages[2] = PageOfType(10, 102, 7);
  t.b.run(0).pages[3] = PageOfType(3, 103, 7);
  t.Open();
  t.op.save_paths.push_back(t.tmp.file("data.mdf"));
  EXPECT_EQ(WriteDataFileFromAllPages(t.o.set, t.o.source, t.o.proposed_name, t.op), WriteStatus::Completed);
  EXPECT_EQ(t.op.told, std::vector<std::string>{"系统检查完毕,现在可以浏览表结构和数据。"});
  const auto file = test::ReadWholeFile(t.tmp.file("data.mdf"));
  ASSERT_EQ(file.size(), (40u + 2 + 30) * 8192);
  EXPECT_EQ(PageOf(file, 40), t.b.run(0).pages[0]);
  EXPECT_EQ(PageOf(file, 41), t.b.run(0).pages[3]);
  EXPECT_EQ(PageOf(file, 42), t.b.MakePage(557795));

  // A set holding only the head gives a file of just its 40 pages.
  ToolSet empty;
  empty.b.Head(2048, 40);
  empty.Open();
  empty.op.save_paths.push_back(empty.tmp.file("data.mdf"));
  WriteDataFileFromAllPages(empty.o.set, empty.o.source, empty.o.proposed_name, empty.op);
  EXPECT_EQ(test::ReadWholeFile(empty.tmp.file("data.mdf")).size(), 40u * 8192);
}

// A data file written over one of the files it is made from would truncate that
// file before it is read: each writer refuses such an output path, whatever its
// spelling, and the input keeps every byte.
TEST(WritingADataFile, RefusesToOverwriteItsOwnInputs) {
  using Writer = std::function<bool(OpenedSet&, ScriptedOperator&)>;
  // Each writer returns true when its call reports failure.
  const std::pair<const char*, Writer> writers[] = {
      {"assemble",
       [](OpenedSet& o, ScriptedOperator& op) {
         return AssembleDataFile(o.set, o.source, o.proposed_name, {}, o.catalog_loading, op).status ==
                AssemblyOutcome::Status::Failed;
       }},
      {"combine",
       [](OpenedSet& o, ScriptedOperator& op) {
         return CombineChosenFragments(o.set, o.source, o.proposed_name, op) == WriteStatus::Failed;
       }},
      {"create data file",
       [](OpenedSet& o, ScriptedOperator& op) {
         return WriteDataFileFromAllPages(o.set, o.source, o.proposed_name, op) == WriteStatus::Failed;
       }},
  };
  for (const auto& [what, write] : writers) {
    ToolSet t;
    t.b.recorded_pages = 50;
    t.b.Head(2048, 40).AddRun(40, 10, 5000);
    t.Open();
    t.Sort();
    const std::string dir = t.tmp.dir();
    // The set's own files, by any name, and any other file already in its folder
    // ("sysinfo": the cluster size every later assembly reads).
    for (const std::string& input :
         {t.b.head_file(), t.b.page_file(), t.b.table_file(), dir + "./hmdf2048", dir + "sysinfo"}) {
      SCOPED_TRACE(std::string(what) + " onto " + input);
      const auto before = test::ReadWholeFile(input);
      t.op.save_paths.push_back(input);
      t.op.told.clear();
      EXPECT_TRUE(write(t.o, t.op));
      ASSERT_EQ(t.op.told.size(), 1u);
      // Exactly one message is expected; it must start with the error text and the refused path,
      // and what follows it is not checked.
      EXPECT_EQ(t.op.told[0].rfind("error,无法创建文件: " + input, 0), 0u) << t.op.told[0];
      EXPECT_EQ(test::ReadWholeFile(input), before);
    }
  }
}

// Builds a grid whose rows hold the given first page and length, with the other fragment fields
// zero.
FragmentSet GridOf(const std::vector<std::pair<std::int32_t, std::int32_t>>& rows) {
  FragmentSet set;
  std::vector<std::optional<Fragment>> table;
  for (const auto& [first, length] : rows) table.push_back(Fragment{0, length, first, 0});
  set.fragments.Assign(std::move(table));
  set.fragment_count = static_cast<int>(rows.size());
  return set;
}

TEST(FindFollowOnFragment, SmallestFirstPageAboveTheBound) {
  ScriptedOperator op;
  op.answers = {true};
  // With the yes answer, "100" is a page bound. Rows 4 and 5 start at 120, the smallest first page
  // above it, and each is reported with its 1-based row; 150 is not reported.
  auto set = GridOf({{90, 1}, {100, 1}, {150, 1}, {120, 1}, {120, 3}});
  auto out = FindFollowOnFragment(set, "100", op);
  EXPECT_EQ(op.asked, std::vector<std::string>{"直接取最小请选是，从行范围看请选否"});
  EXPECT_EQ(op.told, (std::vector<std::string>{"120,行4", "120,行5"}));
  EXPECT_TRUE(out.show_grid);

  op.told.clear();
  op.answers = {true};
  FindFollowOnFragment(set, "150", op);  // nothing above: no message
  EXPECT_TRUE(op.told.empty());
  op.answers = {true};
  // Empty text cannot be parsed as a number and throws ConvertError.
  EXPECT_THROW(FindFollowOnFragment(set, "", op), ConvertError);
}

TEST(FindFollowOnFragment, FollowOnWithinTwoHundredRows) {
  ScriptedOperator op;
  // Row 1: pages 100..119. Row 2 starts at 120 (the bound itself), row 3 at 121.
  auto set = GridOf({{100, 20}, {120, 5}, {121, 5}});
  // Here "1" names a row. Its end, 100 + 20 = 120, is the bound, and only first pages strictly
  // above it count.
  FindFollowOnFragment(set, "1", op);
  EXPECT_EQ(op.told, std::vector<std::string>{"121,行3"});

  // Row 203 lies 202 rows from row 1: never a candidate, never reported.
  std::vector<std::pair<std::int32_t, std::int32_t>> rows(203, {5000, 1});
  rows[0] = {100, 20};
  rows[201] = {300, 1};  // row 202, 201 rows away
  rows[199] = {400, 1};  // row 200
  rows[202] = {200, 1};  // row 203
  set = GridOf(rows);
  op.told.clear();
  auto out = FindFollowOnFragment(set, "1", op);
  // Rows 202 and 203 are more than 200 rows away, so 400 in row 200 wins over the filler rows at
  // 5000.
  EXPECT_EQ(out.best, 400);
  EXPECT_EQ(op.told, std::vector<std::string>{"400,行200"});
  op.told.clear();
  FindFollowOnFragment(set, "203", op);  // the last row looks back only
  EXPECT_EQ(op.told, std::vector<std::string>{"300,行202"});
  // There is no row 204, and the call throws ConvertError.
  EXPECT_THROW(FindFollowOnFragment(set, "204", op), ConvertError);
}

}  // namespace
}  // namespace mdfs
