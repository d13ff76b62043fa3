// A set whose pages lack page 0: the headless head it offers, and the file written
// from it by page number, whatever order the runs lie in on the disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "assemble/assembly.h"
#include "assemble/headless_head.h"
#include "assemble_fixture.h"
#include "scan/fragment_set_files.h"

namespace mdfs {
namespace {

using namespace mdfs::test;

struct HeadlessRun {
  TempDir tmp;
  FragmentSetBuilder b{tmp.dir()};
  FragmentSet set;
  PageSource source;
  CountingOperator op;
  AssemblyOutcome outcome;
  std::vector<std::uint8_t> file;

  bool Open() {
    b.Write();
    return OpenFragmentSet(set, b.page_file(), "1", op).opened;
  }
  void Assemble(const std::string& head = "nohead1") {
    std::string name;
    bool loading = false;
    ASSERT_TRUE(ChooseHeadFile(set, source, tmp.dir() + head, name, loading, op).completed);
    EXPECT_EQ(name, "datafile1.mdf");
    AssemblyOptions options;
    options.fill_gaps = true;
    options.output_path = tmp.file("out.mdf");
    options.choose_next_row = op.RowChoice();
    outcome = AssembleDataFile(set, source, options, loading, op);
    file = ReadWholeFile(tmp.file("out.mdf"));
  }
  std::string Shortfall() const { return outcome.shortfall.Summary(); }
};

// Runs found in any order on the disk, none starting at page 0 and none following
// another: each goes where its page numbers say, page 0 is rebuilt with the size,
// the gaps are zero pages the shortfall names.
TEST(HeadlessHead, ScatteredRunsAreWrittenByPageNumber) {
  HeadlessRun r;
  r.b.AddRun(40, 5, 9000).AddRun(10, 10, 3000).AddRun(1, 5, 6000).AddRun(28, 4, 1000);
  ASSERT_TRUE(r.Open());
  ASSERT_EQ(r.set.headless.size(), 1u);
  const HeadlessHead& head = r.set.headless.front();
  EXPECT_EQ(r.set.head_file_names, (std::vector<std::string>{r.tmp.dir() + "nohead1"}));
  EXPECT_EQ(head.pages_found, 24);
  EXPECT_EQ(head.first_page, 1);
  EXPECT_EQ(head.end_page, 45);
  EXPECT_EQ(head.size_pages, 48);  // up to a whole extent
  EXPECT_EQ(head.clashing_pages, 0);
  EXPECT_FALSE(head.boot_page_found);
  const HeadFileFacts facts = DescribeHeadFile(r.tmp.dir() + "nohead1");
  EXPECT_TRUE(facts.readable);
  EXPECT_EQ(facts.data_file_name, "没有文件头:由24页重建");

  r.Assemble();
  ASSERT_EQ(r.outcome.status, AssemblyOutcome::Status::Completed);
  ASSERT_EQ(r.file.size(), 48u * 8192);
  std::vector<std::uint8_t> page0 = PageOf(r.file, 0);
  std::int32_t size = 0;
  ASSERT_EQ(FindFileSizeInPages(page0, size), 0);
  EXPECT_EQ(size, 48);
  EXPECT_EQ(ReadPageHeader(page0).type, page_type::kFileHeader);
  for (std::int32_t k = 1; k < 48; ++k) {
    const bool found = (k >= 1 && k < 6) || (k >= 10 && k < 20) || (k >= 28 && k < 32) || (k >= 40 && k < 45);
    EXPECT_EQ(PageOf(r.file, k), found ? r.b.MakePage(k) : ZeroPage()) << k;
  }
  EXPECT_NE(r.Shortfall().find("没有文件头:由24页重建,第0页(文件头)已重建"), std::string::npos) << r.Shortfall();
  EXPECT_NE(r.Shortfall().find("没有找到、已补零的页: 6-9, 20-27, 32-39, 45-47"), std::string::npos) << r.Shortfall();
  const std::vector<std::uint8_t> report = ReadWholeFile(r.tmp.file("out.mdf.pages.tsv"));
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\n0\tunverified\trebuilt\t\n"), std::string::npos) << text.substr(0, 200);
}

// One page number found twice: the same page found twice is no clash; two
// different pages are two databases, each offered as a head of its own and written
// without the other's pages; three different pages of one number cannot be told
// apart: one head, and every output says the file may mix them.
TEST(HeadlessHead, PagesOfTwoDatabasesAreKeptApart) {
  HeadlessRun same;
  same.b.AddRun(1, 8, 1000).AddRun(4, 4, 5000);
  ASSERT_TRUE(same.Open());
  ASSERT_EQ(same.set.headless.size(), 1u);
  EXPECT_EQ(same.set.headless.front().clashing_pages, 0);

  HeadlessRun two;
  two.b.AddRun(1, 8, 1000).AddRun(4, 4, 5000);
  for (std::size_t i = 0; i < 4; ++i) two.b.run(1).pages[i] = NumberedPage(static_cast<std::int32_t>(4 + i), 2);
  ASSERT_TRUE(two.Open());
  ASSERT_EQ(two.set.headless.size(), 2u);
  EXPECT_EQ(two.set.head_file_names,
            (std::vector<std::string>{two.tmp.dir() + "nohead1", two.tmp.dir() + "nohead1_2"}));
  EXPECT_EQ(two.set.headless[0].pages_found, 8);
  EXPECT_EQ(two.set.headless[1].pages_found, 4);
  EXPECT_EQ(two.set.headless[1].clashing_pages, 4);
  EXPECT_TRUE(two.set.headless[1].told_apart);
  two.Assemble("nohead1_2");
  ASSERT_EQ(two.outcome.status, AssemblyOutcome::Status::Completed);
  // Pages 1-3, found in neither database, are its allocation maps rebuilt.
  for (std::int32_t k = 4; k < 8; ++k) EXPECT_EQ(PageOf(two.file, k), NumberedPage(k, 2)) << k;
  for (const auto& [k, type] : std::initializer_list<std::pair<std::int32_t, int>>{{1, page_type::kPfs}, {2, page_type::kGam}, {3, page_type::kSgam}}) {
    const PageHeader h = ReadPageHeader(PageOf(two.file, k));
    EXPECT_EQ(h.type, type) << k;
    EXPECT_EQ(h.page_number, k) << k;
  }
  EXPECT_EQ(two.Shortfall().find("页号冲突"), std::string::npos) << two.Shortfall();
  EXPECT_TRUE(IsHeadlessHeadPath("/x/nohead1_2"));
  EXPECT_EQ(FileIdOfHeadlessHeadPath("/x/nohead3_2"), 3);

  HeadlessRun three;
  three.b.AddRun(1, 8, 1000).AddRun(4, 4, 5000).AddRun(4, 4, 7000);
  for (std::size_t i = 0; i < 4; ++i) {
    three.b.run(1).pages[i] = NumberedPage(static_cast<std::int32_t>(4 + i), 2);
    three.b.run(2).pages[i] = NumberedPage(static_cast<std::int32_t>(4 + i), 3);
  }
  ASSERT_TRUE(three.Open());
  ASSERT_EQ(three.set.headless.size(), 1u);
  EXPECT_FALSE(three.set.headless[0].told_apart);
  three.Assemble();
  EXPECT_NE(three.Shortfall().find("页号冲突:12个页号"), std::string::npos) << three.Shortfall();
}

// A set with a head file offers no headless head; a name that is not the set's
// headless head is refused.
TEST(HeadlessHead, OnlyASetWithoutHeadFileOffersOne) {
  HeadlessRun r;
  r.b.recorded_pages = 20;
  r.b.Head(2048, 10).AddRun(10, 10, 5000);
  ASSERT_TRUE(r.Open());
  EXPECT_TRUE(r.set.headless.empty());
  EXPECT_EQ(r.set.head_file_names.size(), 1u);
  std::string name;
  bool loading = false;
  EXPECT_FALSE(ChooseHeadFile(r.set, r.source, r.tmp.dir() + "nohead1", name, loading, r.op).completed);
  EXPECT_TRUE(IsHeadlessHeadPath("/x/nohead12"));
  EXPECT_FALSE(IsHeadlessHeadPath("/x/nohead"));
  EXPECT_FALSE(IsHeadlessHeadPath("/x/hmdf2048"));
}

}  // namespace
}  // namespace mdfs
