// What the program calls proved is the original's, on images of real losses.
//
// Real data files are laid out fragmented by the real file system tools, deleted,
// or partly overwritten with random bytes; then scanned, assembled and deep
// repaired from the image, as an operator would. Whatever the program could or
// could not bring back, two things must hold for every page of the original that
// is its own page (its header names its place): a page whose bytes differ from the
// original never carries a proving status ("checksum ok", "torn bits ok"), and a
// file that differs anywhere ends with exit status 3. The same holds a level up, for
// the records: a table whose rows the program reads from the written file without
// saying anything is missing or damaged (exit status 0) has exactly the original's
// rows, value for value. The recipes vary the cluster size, the fragmentation seed
// and the number of clusters overwritten; the truth is the original file, never the
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "assemble/page_evidence.h"
#include "core/bytes.h"
#include "core/page.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Recipe {
  const char* name;
  const char* data_file;
  std::vector<std::string> image_args;
  std::vector<std::string> scan_args = {};  // e.g. --whole-disk for an image of a disk
};
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

bool OwnPage(const Bytes& file, std::int64_t k) {
  const ByteSpan page(file.data() + k * kPageSize, kPageSize);
  return page[header::kVersion] == 1 && les32(page, header::kPageNumber) == k;
}

// The table names `tables` lists: one a line after the version line.
bool Proving(PageStatus s) { return s == PageStatus::ChecksumOk || s == PageStatus::TornBitsOk; }

class ProvedMeansRight : public testing::TestWithParam<Recipe> {};

TEST_P(ProvedMeansRight, NoDifferingPageIsCalledProvedAndAnyDifferenceExitsThree) {
  const Recipe& r = GetParam();
  const std::string original_path = test::CorpusPath(r.data_file);
  if (original_path.empty()) GTEST_SKIP() << r.data_file << " is not in the corpus";
  const Bytes original = test::ReadWholeFile(original_path);
  test::TempDir tmp;
  const auto img = test::MakeTestImage(tmp.dir(), "disk.img", original_path, r.image_args);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  std::vector<std::string> scan_args = {"scan", img.image, "--out", tmp.file("set")};
  scan_args.insert(scan_args.end(), r.scan_args.begin(), r.scan_args.end());
  const auto scan = test::RunMdfsalvage(scan_args, tmp.dir());
  ASSERT_NE(scan.exit_code, 1) << scan.err;
  const std::string head = test::HeadFileIn(tmp.file("set"));
  if (head.empty()) {
    // Nothing assembled, nothing called good: only a silent success would be wrong.
    EXPECT_NE(scan.exit_code, 0) << scan.out;
    return;
  }
  const std::string out = tmp.file("out.mdf");
  const auto a = test::RunMdfsalvage(
      {"assemble", tmp.file("set"), "--head", head, "--out", out, "--source", img.image}, tmp.dir());
  ASSERT_NE(a.exit_code, 1) << a.err;

  const Bytes written = test::ReadWholeFile(out);
  Result<std::vector<ReportLine>> report = ReadEvidenceReport(out + ".pages.tsv");
  ASSERT_TRUE(report.has_value());
  const std::vector<ReportLine>& lines = *report;
  bool differs = written.size() < original.size();
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(original.size() / kPageSize); ++k) {
    if (!OwnPage(original, k)) continue;
    const bool same = static_cast<std::int64_t>(written.size()) >= (k + 1) * static_cast<std::int64_t>(kPageSize) &&
                      std::equal(original.begin() + k * kPageSize, original.begin() + (k + 1) * kPageSize,
                                 written.begin() + k * kPageSize);
    if (same) continue;
    differs = true;
    const auto line = std::find_if(lines.begin(), lines.end(), [k](const ReportLine& l) { return l.page == k; });
    if (line != lines.end())
      EXPECT_FALSE(Proving(line->status)) << "page " << k << " differs but is reported \""
                                          << PageStatusName(line->status) << "\" from " << line->source << " "
                                          << line->tail;
  }
  if (differs) EXPECT_EQ(a.exit_code, 3) << a.err;

  // Records: every table read back without a word of doubt is the original's, row for
  // row; a whole file reads every table that way.
  const auto tables = test::RunMdfsalvage({"tables", original_path}, tmp.dir());
  ASSERT_EQ(tables.exit_code, 0) << tables.err;
  for (const std::string& table : test::ListedTableNames(tables.out)) {
    const auto truth = test::RunMdfsalvage({"rows", original_path, table, "--csv"}, tmp.dir());
    ASSERT_EQ(truth.exit_code, 0) << table << ": " << truth.err;
    const auto got = test::RunMdfsalvage({"rows", out, table, "--csv"}, tmp.dir());
    if (a.exit_code == 0) EXPECT_EQ(got.exit_code, 0) << table << ": " << got.err;
    if (got.exit_code == 0) EXPECT_EQ(got.out, truth.out) << "table " << table << " read as complete but differs";
  }
}

std::vector<Recipe> Recipes() {
  std::vector<Recipe> all;
  // 4 KiB clusters, two of them overwritten in the middle of the file: deep repair
  // looks for tails anywhere on the image.
  for (const char* seed : {"4", "7", "11"})
    all.push_back({"fat32_c8_overwritten_seed", "v611_pubs_anhnbt-it.mdf",
                   {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "overwritten",
                    "--overwrite-clusters", "2", "-r", seed}});
  all.push_back({"fat32_c8_overwritten_more", "v655_catalog_ajt13a.mdf",
                 {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "66", "-f", "16", "-S", "overwritten",
                  "--overwrite-clusters", "5", "-r", "2"}});
  // 512-byte clusters: a page may lie in up to sixteen pieces.
  for (const char* data : {"v655_catalog_ajt13a.mdf", "v539_catalog_ajt13a.mdf", "v611_pubs_anhnbt-it.mdf"})
    all.push_back({"fat32_c1_deleted", data, {"-t", "fat32", "-s", "33M", "-c", "1", "-H", "640", "-f", "32", "-S", "deleted"}});
  all.push_back({"fat32_c1_overwritten", "v539_huarun_liankunyu.mdf",
                 {"-t", "fat32", "-s", "33M", "-c", "1", "-H", "640", "-f", "16", "-S", "overwritten",
                  "--overwrite-clusters", "7", "-r", "3"}});
  // 1 and 2 KiB clusters: pages in four or eight pieces.
  all.push_back({"fat32_c2_overwritten", "v611_pubs_anhnbt-it.mdf",
                 {"-t", "fat32", "-s", "65M", "-c", "2", "-H", "300", "-f", "16", "-S", "overwritten",
                  "--overwrite-clusters", "6", "-r", "5"}});
  all.push_back({"fat32_c4_deleted", "v539_huarun_liankunyu.mdf",
                 {"-t", "fat32", "-s", "130M", "-c", "4", "-H", "150", "-f", "16", "-S", "deleted", "-r", "6"}});
  // The file's first clusters fragmented too: page 0 alone in its run.
  all.push_back({"fat32_c1_page0_alone", "v655_pubs_itsligo.mdf",
                 {"-t", "fat32", "-s", "33M", "-c", "1", "-f", "32", "-S", "deleted", "-r", "17"}});
  all.push_back({"fat32_c8_formatted_page0_alone", "v852_school_kancheng.mdf",
                 {"-t", "fat32", "-s", "300M", "-c", "8", "-S", "formatted", "-r", "14"}});
  // A whole disk: no file system tells the cluster size; the runs found must.
  all.push_back({"disk_c1_deleted", "v539_huarun_liankunyu.mdf",
                 {"-d", "-t", "fat32", "-s", "33M", "-c", "1", "-H", "640", "-f", "16", "-S", "deleted", "-r", "2"},
                 {"--whole-disk"}});
  all.push_back({"disk_c1_deleted", "v655_catalog_ajt13a.mdf",
                 {"-d", "-t", "fat32", "-s", "33M", "-c", "1", "-H", "640", "-f", "32", "-S", "deleted"},
                 {"--whole-disk"}});
  all.push_back({"disk_c8_overwritten", "v611_pubs_anhnbt-it.mdf",
                 {"-d", "-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "overwritten",
                  "--overwrite-clusters", "3", "-r", "8"},
                 {"--whole-disk"}});
  // Checksummed files deleted at 4 KiB clusters.
  for (const char* data : {"v706_contosouniversity_williwambu.mdf", "v782_mvcmusicstore_hrizimohamed.mdf"})
    all.push_back({"fat32_c8_deleted", data, {"-t", "fat32", "-s", "300M", "-c", "8", "-S", "deleted"}});
  // NTFS places the file in runs of its own choosing (needs FUSE; skipped without it).
  all.push_back({"ntfs_c8", "v539_catalog_ajt13a.mdf", {"-t", "ntfs", "-s", "300M", "-c", "8", "-H", "66", "-r", "3"}});
  all.push_back({"ntfs_c8", "v655_catalog_ajt13a.mdf", {"-t", "ntfs", "-s", "300M", "-c", "8", "-H", "66"}});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Images, ProvedMeansRight, testing::ValuesIn(Recipes()),
                         [](const testing::TestParamInfo<Recipe>& info) {
                           std::string name = std::string(info.param.name) + "_" + std::to_string(info.index);
                           return name;
                         });

}  // namespace
}  // namespace mdfs
