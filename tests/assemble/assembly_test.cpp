#include "assemble/assembly.h"

#include <gtest/gtest.h>

#include "assemble_fixture.h"
#include "core/convert.h"
#include "core/page.h"

namespace mdfs {
namespace {

using test::CountingOperator;
using test::FragmentSetBuilder;
using test::OpenedSet;
using test::PageOf;
using test::TempDir;
using test::ZeroPage;

struct RunSpec {
  std::int32_t first, length, at;
};

struct AssemblyRun {
  TempDir tmp;
  FragmentSetBuilder b{tmp.dir()};
  OpenedSet o;
  CountingOperator op;
  AssemblyOutcome outcome;
  std::vector<std::uint8_t> file;

  AssemblyRun(std::int32_t recorded, std::int32_t head, const std::vector<RunSpec>& runs) {
    b.recorded_pages = recorded;
    b.Head(2048, head);
    for (const auto& r : runs) b.AddRun(r.first, r.length, r.at);
  }
  void Assemble(AssemblyOptions options, std::vector<std::string> answers = {}) {
    o.Open(b, op);
    op.told.clear();
    for (auto& a : answers) op.inputs.push_back(a);
    options.output_path = tmp.file("out.mdf");
    options.choose_next_row = op.RowChoice();
    outcome = AssembleDataFile(o.set, o.source, options, o.catalog_loading, op);
    file = test::ReadWholeFile(tmp.file("out.mdf"));
  }
  std::size_t pages() const { return file.size() / 8192; }
  bool PageIs(std::size_t k, std::int32_t n) const { return PageOf(file, k) == b.MakePage(n); }
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(AssembleDataFile, FollowsFragmentsChecksSize) {
  AssemblyRun r(100, 40, {{70, 30, 9000}, {40, 30, 5000}});
  r.Assemble({});
  ASSERT_EQ(r.pages(), 100u);
  for (std::int32_t k = 0; k < 100; ++k) ASSERT_TRUE(r.PageIs(k, k)) << k;
  EXPECT_TRUE(r.op.dialogs.empty());
  EXPECT_EQ(r.op.told, (std::vector<std::string>{"正确,系统找到文件大小等于文件实际大小", "系统检查完毕,现在可以浏览表结构和数据。"}));
  EXPECT_EQ(r.op.memo1, (std::vector<std::string>{
                            "40找到后续页信息,第2行,页数目:30", "40找到符合条件的后续页信息,共1行,其中页面数量超过1的有1行",
                            "追加文件成功,寻找第70页", "70找到后续页信息,第1行,页数目:30",
                            "70找到符合条件的后续页信息,共1行,其中页面数量超过1的有1行", "追加文件成功,寻找第100页"}));
  // The new file is the page source now; the caller loads the catalogue.
  EXPECT_EQ(r.outcome.status, AssemblyOutcome::Status::Completed);
  EXPECT_TRUE(r.outcome.load_catalog);
  EXPECT_EQ(r.o.source.record_size, 8192);
  EXPECT_EQ(r.o.source.main_file.path(), r.tmp.file("out.mdf"));
}

// Which candidate each mode follows, and when the operator is asked.
TEST(AssembleDataFile, CandidateDecisions) {
  struct Case {
    const char* name;
    std::vector<RunSpec> runs;
    bool manual;
    int questions;
    bool told_choose;  // "满足条件的后续碎片超过1个,请选择。"
    std::size_t pages;
  };
  const std::vector<Case> cases = {
      {"one candidate, automatic", {{40, 10, 5000}}, false, 0, false, 50},
      {"one candidate, manual", {{40, 10, 5000}}, true, 1, false, 50},  // asked once at the end (none left)
      {"1 and 12 pages, automatic follows the 12", {{40, 1, 7000}, {40, 12, 5000}}, false, 0, false, 52},
      {"1 and 12 pages, manual asks", {{40, 1, 7000}, {40, 12, 5000}}, true, 1, true, 40},
      {"two of 5 pages, automatic asks", {{40, 5, 7000}, {40, 5, 5000}}, false, 1, true, 40},
      {"two of 5 pages, manual asks", {{40, 5, 7000}, {40, 5, 5000}}, true, 1, true, 40},
      {"none, automatic ends", {{45, 5, 5000}}, false, 0, false, 40},
      {"empty fragment is no candidate", {{40, 0, 7000}, {40, 10, 5000}}, false, 0, false, 50},
      {"only an empty fragment", {{40, 0, 7000}}, false, 0, false, 40},
  };
  for (const auto& c : cases) {
    AssemblyRun r(c.pages, 40, c.runs);
    r.Assemble({.manual = c.manual});
    EXPECT_EQ(r.op.questions, c.questions) << c.name;
    EXPECT_EQ(HasLine(r.op.told, "满足条件的后续碎片超过1个,请选择。"), c.told_choose) << c.name;
    EXPECT_EQ(r.pages(), c.pages) << c.name;
    for (std::size_t k = 0; k < r.pages(); ++k) ASSERT_TRUE(r.PageIs(k, static_cast<std::int32_t>(k))) << c.name << k;
    EXPECT_TRUE(HasLine(r.op.told, "正确,系统找到文件大小等于文件实际大小")) << c.name;
    EXPECT_EQ(r.outcome.load_catalog, !c.manual) << c.name;
  }
  AssemblyRun manual_none(40, 40, {});
  manual_none.Assemble({.manual = true});
  EXPECT_EQ(manual_none.op.memo1, (std::vector<std::string>{"追加文件成功,寻找第40页", "没找到满足条件的后续碎片,请选择"}));
}

TEST(AssembleDataFile, OperatorChoicePadsAndChainsAlongTheGrid) {
  // Rows: 1 (40,30) 2 (75,20) 3 (200,5) 4 (100,20 @20000) 5 (130,10 @20480).
  AssemblyRun r(140, 40, {{40, 30, 5000}, {75, 20, 9000}, {200, 5, 100}, {100, 20, 20000}, {130, 10, 20480}});
  r.Assemble({.manual = true}, {"2", "4"});
  // 40 head, row 1 followed alone, 5 zero pages and row 2, 5 zero pages and row 4,
  // chained into row 5 after 10 zero pages.
  ASSERT_EQ(r.pages(), 140u);
  for (std::size_t k = 0; k < 140; ++k) {
    const bool zero = (k >= 70 && k < 75) || (k >= 95 && k < 100) || (k >= 120 && k < 130);
    if (zero) EXPECT_EQ(PageOf(r.file, k), ZeroPage()) << k;
    else ASSERT_TRUE(r.PageIs(k, static_cast<std::int32_t>(k))) << k;
  }
  EXPECT_EQ(r.op.questions, 3);  // at 70, 95 and 140 (the default answer ends)
  EXPECT_TRUE(HasLine(r.op.memo1, "选择行2"));
  EXPECT_TRUE(HasLine(r.op.memo1, "2行,长度20追加文件成功,寻找第95页"));
  EXPECT_TRUE(HasLine(r.op.memo1, "4行,长度20追加文件成功,寻找第120页"));
  EXPECT_TRUE(HasLine(r.op.memo1, "5行,长度10追加文件成功,寻找第140页"));
  EXPECT_TRUE(HasLine(r.op.told, "正确,系统找到文件大小等于文件实际大小"));
  EXPECT_FALSE(r.outcome.load_catalog);  // the manual mode leaves the page source alone
  EXPECT_EQ(r.o.source.record_size, 8196);
}

TEST(AssembleDataFile, SizeWarningAndEndingAtTheFirstQuestion) {
  AssemblyRun r(90, 40, {{40, 60, 5000}});
  r.Assemble({});
  EXPECT_EQ(r.pages(), 100u);
  EXPECT_EQ(r.op.told.front(), "警告,系统找到文件大小与文件实际大小有出入,实际字节数:737280");

  AssemblyRun first(100, 40, {{40, 60, 5000}, {40, 60, 5000}});
  first.Assemble({.manual = true}, {"00000"});
  EXPECT_EQ(first.pages(), 40u);
  // 40 of 100 pages written: the file is incomplete, so nothing says it can be browsed as whole.
  EXPECT_EQ(first.op.told, (std::vector<std::string>{"满足条件的后续碎片超过1个,请选择。",
                                                     "警告,系统找到文件大小与文件实际大小有出入,实际字节数:819200"}));
  EXPECT_FALSE(first.outcome.shortfall.empty());
}

// The page in front of a follow-on fragment, torn across clusters, completed from
// the fragment's lead-in block.
TEST(AssembleDataFile, TornTailRepairByClusterSize) {
  struct Case {
    std::int16_t cluster_sectors;
    std::size_t wrong_tail;  // bytes at the end of page 39 not from page 39
    bool repaired;
  };
  for (const Case c : {Case{8, 4096, true}, Case{1, 7 * 512, true}, Case{1, 7680, true}, Case{16, 4096, false},
                       Case{0, 1024, true}, Case{4, 7680, false}}) {
    AssemblyRun r(50, 40, {{40, 10, 5000}});
    r.b.cluster_sectors = c.cluster_sectors;
    const auto truth = test::TornProtectedPage(39);
    auto torn = truth;
    for (std::size_t p = 8192 - c.wrong_tail; p < 8192; ++p) torn[p] = 0xEE;
    r.b.head()[39] = torn;
    r.b.LeadInFromPage(0, truth);
    ASSERT_FALSE(IsPageValid(torn));
    r.Assemble({});
    EXPECT_EQ(PageOf(r.file, 39) == truth, c.repaired) << c.cluster_sectors << " " << c.wrong_tail;
    if (!c.repaired && c.cluster_sectors >= 16) {
      EXPECT_EQ(PageOf(r.file, 39), torn);
    }
    EXPECT_TRUE(r.PageIs(40, 40));
  }
}

TEST(AssembleDataFile, FillGapsWritesZeroPagesForMissingRuns) {
  const std::vector<RunSpec> runs = {{40, 20, 5000}, {70, 30, 9000}, {150, 5, 300}};
  AssemblyRun plain(120, 40, runs);
  plain.Assemble({});
  EXPECT_EQ(plain.pages(), 60u);  // stops at the first page no fragment holds
  EXPECT_EQ(plain.op.told.front(), "警告,系统找到文件大小与文件实际大小有出入,实际字节数:983040");

  AssemblyRun filled(120, 40, runs);
  // The page in front of the gap is torn and the fragment after the gap has a
  // lead-in that would "repair" it: no repair across a filled gap.
  const auto truth = test::TornProtectedPage(59);
  auto torn = truth;
  std::fill(torn.begin() + 4096, torn.end(), 0xEE);
  filled.b.run(0).pages[19] = torn;
  filled.b.LeadInFromPage(1, truth);
  filled.Assemble({.fill_gaps = true});
  ASSERT_EQ(filled.pages(), 120u);
  for (std::size_t k = 0; k < 120; ++k) {
    if (k == 59) EXPECT_EQ(PageOf(filled.file, k), torn);
    else if ((k >= 60 && k < 70) || k >= 100) EXPECT_EQ(PageOf(filled.file, k), ZeroPage()) << k;
    else ASSERT_TRUE(filled.PageIs(k, static_cast<std::int32_t>(k))) << k;
  }
  EXPECT_TRUE(HasLine(filled.op.memo1, "补零页60-69"));
  EXPECT_TRUE(HasLine(filled.op.memo1, "补零页100-119"));
  // The size agrees, but the zero-filled tail page 59 could not be completed: no "correct".
  EXPECT_TRUE(HasLine(filled.op.memo1, "系统找到文件大小等于文件实际大小"));
  EXPECT_FALSE(HasLine(filled.op.told, "正确,系统找到文件大小等于文件实际大小"));
  EXPECT_FALSE(filled.outcome.shortfall.empty());
}

// A fragment whose first page lies far past every other (one damaged page-number
// field) is neither followed by gap filling nor reached by a zero run the operator
// asks for: the file stays the size of what the set supplies, and the evidence
// of the run costs nothing per page.
TEST(AssembleDataFile, FarPageIsReportedNotFollowed) {
  const std::vector<RunSpec> runs = {{40, 10, 5000}, {2000000000, 3, 9000}};
  AssemblyRun automatic(50, 40, runs);
  automatic.Assemble({.fill_gaps = true});
  EXPECT_EQ(automatic.outcome.status, AssemblyOutcome::Status::Completed);
  EXPECT_EQ(automatic.pages(), 50u);
  EXPECT_TRUE(HasLine(automatic.op.memo1,
                      "1个碎片(第2行)的页号远在其他页之后(超过一个PFS区间8088页,且其区间的PFS页不在碎片集中),未跟随"));

  AssemblyRun chosen(50, 40, runs);
  chosen.Assemble({.manual = true}, {"2"});
  EXPECT_EQ(chosen.outcome.status, AssemblyOutcome::Status::Failed);
  EXPECT_TRUE(HasLine(chosen.op.told, "error,补零到第2000000000页超出碎片集能提供的50页,未写入"));
  EXPECT_EQ(std::filesystem::file_size(chosen.tmp.file("out.mdf.incomplete")), 50u * 8192);

  // Past a gap of more than one PFS interval, a fragment counts when the set holds
  // the PFS page of its interval.
  AssemblyRun bridged(50, 40, {{40, 10, 5000}, {16176, 1, 9000}, {16180, 4, 9100}});
  bridged.Assemble({.manual = true}, {"3"});
  EXPECT_EQ(bridged.outcome.status, AssemblyOutcome::Status::Completed);
  EXPECT_EQ(bridged.pages(), 16184u);
}

TEST(AssembleDataFile, FailuresStopTheRun) {
  {  // No output named (a cancelled save dialog): nothing written.
    AssemblyRun r(50, 40, {{40, 10, 5000}});
    r.o.Open(r.b, r.op);
    auto out = AssembleDataFile(r.o.set, r.o.source, {}, r.o.catalog_loading, r.op);
    EXPECT_EQ(out.status, AssemblyOutcome::Status::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(r.tmp.file("out.mdf")));
  }
  {  // Page file shorter than the fragment says.
    AssemblyRun r(50, 40, {{40, 10, 5000}});
    r.o.Open(r.b, r.op);
    std::filesystem::resize_file(r.b.page_file(), 5 * 8196 + 100);
    r.op.told.clear();
    auto out = AssembleDataFile(r.o.set, r.o.source, {.output_path = r.tmp.file("out.mdf")}, r.o.catalog_loading, r.op);
    EXPECT_EQ(out.status, AssemblyOutcome::Status::Failed);
    EXPECT_EQ(r.op.told, std::vector<std::string>{"error,读取碎片文件失败page5"});
    // The pages written are kept aside, never under the name of a whole data file.
    EXPECT_FALSE(std::filesystem::exists(r.tmp.file("out.mdf")));
    EXPECT_EQ(std::filesystem::file_size(r.tmp.file("out.mdf.incomplete")), 45u * 8192);
  }
  {  // Fragment table gone when the lead-in block is needed.
    AssemblyRun r(50, 40, {{40, 10, 5000}});
    r.o.Open(r.b, r.op);
    std::filesystem::remove(r.b.table_file());
    r.op.told.clear();
    AssembleDataFile(r.o.set, r.o.source, {.output_path = r.tmp.file("out.mdf")}, r.o.catalog_loading, r.op);
    EXPECT_EQ(r.op.told, (std::vector<std::string>{"文件打开失败: " + r.b.table_file() + ": No such file or directory",
                                                   "系统异常错误3"}));
  }
  {  // Output cannot be created.
    AssemblyRun r(50, 40, {});
    r.o.Open(r.b, r.op);
    r.op.told.clear();
    AssembleDataFile(r.o.set, r.o.source, {.output_path = r.tmp.file("no/such/dir/out.mdf")}, r.o.catalog_loading, r.op);
    EXPECT_EQ(r.op.told, std::vector<std::string>{"error,无法创建文件: " + r.tmp.file("no/such/dir/out.mdf.incomplete") +
                                                  ": No such file or directory"});
  }
  {  // A row answer that is not a number ends the run with the conversion error.
    AssemblyRun r(50, 40, {});
    r.o.Open(r.b, r.op);
    r.op.inputs.push_back("abc");
    const AssemblyOptions manual{.manual = true, .output_path = r.tmp.file("out.mdf"), .choose_next_row = r.op.RowChoice()};
    EXPECT_THROW(AssembleDataFile(r.o.set, r.o.source, manual, r.o.catalog_loading, r.op), ConvertError);
    EXPECT_EQ(std::filesystem::file_size(r.tmp.file("out.mdf.incomplete")), 40u * 8192);
  }
}

}  // namespace
}  // namespace mdfs
