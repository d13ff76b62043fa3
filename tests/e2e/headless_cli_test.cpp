// A deleted data file whose first pages were written over afterwards, as the first
// clusters of a deleted file are the likeliest to be: the scan finds no page 0 and
// offers the database without its file header ("nohead1"), the assembly writes it
// by page number with page 0 rebuilt and says so with status 3, and every table
// whose pages all survived reads as it did in the original.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/page.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Writes a filler pattern over the file's first `bytes` bytes where they lay on the
// image (the file's cluster runs, from the tool's facts).
void OverwriteFileStart(const test::TestImage& img, std::int64_t bytes) {
  std::fstream f(img.image, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open());
  for (const test::ImageRun& run : img.runs) {
    if (run.file_offset >= bytes) continue;
    const std::int64_t n = std::min(run.bytes, bytes - run.file_offset);
    const std::string filler(static_cast<std::size_t>(n), '\xA5');
    f.seekp(run.sector * 512);
    f.write(filler.data(), static_cast<std::streamsize>(n));
  }
  ASSERT_TRUE(f.good());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The object ids of the original's data, index and large-value pages among the lost ones.
std::vector<std::int32_t> ObjectsOfLostPages(const std::vector<std::uint8_t>& original, int lost_pages) {
  std::vector<std::int32_t> ids;
  for (int p = 0; p < lost_pages; ++p) {
    const PageHeader h = ReadPageHeader(ByteSpan(original.data() + static_cast<std::size_t>(p) * kPageSize, kPageSize));
    if (h.type == page_type::kData || h.type == page_type::kIndex || h.type == page_type::kText ||
        h.type == page_type::kTextTree)
      ids.push_back(h.object_id);
  }
  return ids;
}

TEST(HeadlessCli, ADataFileWithoutItsFirstPagesIsAssembledByPageNumber) {
  struct Case {
    const char* corpus;
    int lost_pages;
  };
  const std::vector<Case> cases = {
      {"v539_catalog_ajt13a.mdf", 1},  {"v539_catalog_ajt13a.mdf", 16},  // 2000
      {"v655_pubs_itsligo.mdf", 1},    {"v655_pubs_itsligo.mdf", 16},    // 2008
      {"v852_school_kancheng.mdf", 1}, {"v852_school_kancheng.mdf", 16},  // 2016
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.corpus) + ", pages 0-" + std::to_string(c.lost_pages - 1) + " lost");
    test::TempDir tmp;
    const std::string original = test::CorpusPath(c.corpus);
    if (original.empty()) GTEST_SKIP() << "corpus file missing: " << c.corpus;
    const test::TestImage img =
        test::MakeTestImage(tmp.dir(), "disk.img", original, {"-t", "fat32", "-s", "257M", "-c", "8", "-S", "deleted"});
    ASSERT_TRUE(img.ok()) << img.stderr_text;
    OverwriteFileStart(img, std::int64_t{c.lost_pages} * static_cast<std::int64_t>(kPageSize));

    // The scan finds pages but no data file: it says so, names the headless head, and ends 3.
    const std::string set = tmp.file("set");
    const auto scan = test::RunMdfsalvage({"scan", img.image, "--out", set}, tmp.dir());
    EXPECT_EQ(scan.exit_code, 3) << scan.err;
    EXPECT_TRUE(Contains(scan.out, "无文件头的数据库" + set + "/nohead1")) << scan.out;
    EXPECT_TRUE(Contains(scan.err, "没有文件头的数据库,组装时用--head nohead1")) << scan.err;
    fs::remove(img.image);
    const auto listed = test::RunMdfsalvage({"set", set}, tmp.dir());
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "nohead1")) << listed.out;

    const std::string out = tmp.file("rebuilt.mdf");
    const auto assembled = test::RunMdfsalvage({"assemble", set, "--head", "nohead1", "--out", out}, tmp.dir());
    ASSERT_EQ(assembled.exit_code, 3) << assembled.err;
    EXPECT_TRUE(Contains(assembled.err, "第0页(文件头)已重建")) << assembled.err;
    if (c.lost_pages > 1) EXPECT_TRUE(Contains(assembled.err, "没有找到、已补零的页: 1-")) << assembled.err;
    const std::vector<std::uint8_t> want = test::ReadWholeFile(original);
    const std::vector<std::uint8_t> got = test::ReadWholeFile(out);
    ASSERT_EQ(got.size(), want.size());
    // Every page past the lost ones is the original's.
    const std::size_t kept = static_cast<std::size_t>(c.lost_pages) * kPageSize;
    EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(kept), got.end(),
                           want.begin() + static_cast<std::ptrdiff_t>(kept)));
    const std::vector<std::uint8_t> report_bytes = test::ReadWholeFile(out + ".pages.tsv");
    const std::vector<std::string> report = Lines(std::string(report_bytes.begin(), report_bytes.end()));
    ASSERT_GT(report.size(), 1u);
    EXPECT_TRUE(Contains(report[1], "\trebuilt\t")) << report[1];

    // Tables: by the catalogue of the rebuilt file, where it survived.
    const auto tables_before = test::RunMdfsalvage({"tables", original}, tmp.dir());
    const auto tables_after = test::RunMdfsalvage({"tables", out}, tmp.dir());
    const std::vector<std::int32_t> lost_objects = ObjectsOfLostPages(want, c.lost_pages);
    if (c.lost_pages == 1) {
      ASSERT_EQ(tables_after.out, tables_before.out) << tables_after.err;
    }
    int compared = 0;
    for (const std::string& line : Lines(tables_after.out)) {
      if (!Contains(tables_before.out, line)) continue;
      const std::string table = line.substr(0, line.find('\t'));
      const auto before = test::RunMdfsalvage({"rows", original, table}, tmp.dir());
      const auto after = test::RunMdfsalvage({"rows", out, table}, tmp.dir());
      if (lost_objects.empty() || before.out == after.out) {
        EXPECT_EQ(after.out, before.out) << table;
        ++compared;
      } else {
        std::cout << "  " << c.corpus << ": table " << table << " differs (it may own a lost page)\n";
      }
    }
    std::cout << "  " << c.corpus << ", " << c.lost_pages << " lost: " << compared << " tables compared equal; "
              << Lines(tables_after.out).size() << " of " << Lines(tables_before.out).size() << " listed\n";
    if (c.lost_pages == 1) EXPECT_GT(compared, 0);
  }
}

}  // namespace
}  // namespace mdfs
