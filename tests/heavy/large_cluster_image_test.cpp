// Images too large for every test run (label "heavy"; they run when
// MDFS_HEAVY_TESTS=1, e.g. `MDFS_HEAVY_TESTS=1 ctest -L heavy`): FAT32 with 64
// sectors per cluster needs a volume of about 2 GiB, written in full by the image tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "assemble/page_evidence.h"
#include "core/page.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool HeavyTestsWanted() {
  const char* v = std::getenv("MDFS_HEAVY_TESTS");
  return v != nullptr && std::string(v) == "1";
}

// A deleted data file on FAT32 with 32 KiB clusters (each cluster holds four whole
// pages): scanned, assembled and deep-repaired, every page comes back byte for byte
// and the evidence report says what proves each non-zero one.
TEST(LargeClusterImage, Fat32With64SectorsPerClusterComesBackWhole) {
  if (!HeavyTestsWanted()) GTEST_SKIP() << "a 2 GiB image: set MDFS_HEAVY_TESTS=1 to run it";
  const std::string original_path = test::CorpusPath("v852_school_kancheng.mdf");
  ASSERT_FALSE(original_path.empty());
  const Bytes original = test::ReadWholeFile(original_path);
  test::TempDir tmp;
  // 33 pages (the file's head) take 9 clusters of 32 KiB.
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", original_path,
                                 {"-t", "fat32", "-s", "2100M", "-c", "64", "-H", "9", "-f", "8", "-S", "deleted"});
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::int64_t pages = static_cast<std::int64_t>(original.size() / kPageSize);
  ASSERT_EQ(img.Text("pages_intact"), std::to_string(pages) + "/" + std::to_string(pages));

  auto scan = test::RunMdfsalvage({"scan", img.image, "--out", tmp.file("set")}, tmp.dir());
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  const std::string head = test::HeadFileIn(tmp.file("set"));
  ASSERT_FALSE(head.empty());
  const std::string out = tmp.file("out.mdf");
  auto a = test::RunMdfsalvage({"assemble", tmp.file("set"), "--head", head, "--out", out, "--source", img.image},
                               tmp.dir());
  ASSERT_NE(a.exit_code, 1) << a.err;

  const Bytes written = test::ReadWholeFile(out);
  EXPECT_TRUE(written == original) << "the written file differs from the original";
  Result<std::vector<ReportLine>> report = ReadEvidenceReport(out + ".pages.tsv");
  ASSERT_TRUE(report.has_value());
  const std::vector<ReportLine>& lines = *report;
  ASSERT_GE(static_cast<std::int64_t>(lines.size()), pages);
  int verified = 0, nonzero = 0;
  for (std::int64_t k = 0; k < pages; ++k) {
    const auto from = original.begin() + k * 8192;
    if (std::all_of(from, from + 8192, [](std::uint8_t b) { return b == 0; })) continue;
    ++nonzero;
    const int protection = from[header::kFlagsHigh] & 0x0F;
    const PageStatus want = protection == 2 ? PageStatus::ChecksumOk
                            : protection == 1 ? PageStatus::TornBitsOk
                                              : PageStatus::Unverified;
    const PageStatus got = lines[static_cast<std::size_t>(k)].status;
    EXPECT_EQ(got, want) << "page " << k;
    verified += got == want;
  }
  std::cout << "[ fat32_c64 ] " << verified << " of " << nonzero << " non-zero pages back with their proof\n";
}

}  // namespace
}  // namespace mdfs
