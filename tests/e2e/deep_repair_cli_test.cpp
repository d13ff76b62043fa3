// Deep repair on real images: a data file laid out fragmented by the real file
// system tools, lost, scanned, assembled; then every non-zero page of the original
// that is still on the image must come back byte for byte, with the evidence
// report saying what proves it. The expected pages come from the image tool's
// facts (where each run of the file lay, which pages were overwritten), never from
// the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "assemble/page_evidence.h"
#include "assemble/page_structure.h"
#include "core/page.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pages of the original whose every byte lies in one of the file's runs and that
// the tool did not overwrite ("damaged_pages=a-b,c" or "none").
std::set<std::int64_t> PagesOnImage(const test::TestImage& img, std::int64_t pages) {
  std::set<std::int64_t> damaged;
  std::stringstream ss(img.Text("damaged_pages"));
  std::string part;
  while (std::getline(ss, part, ',')) {
    if (part.empty() || part == "none") continue;
    const auto dash = part.find('-');
    const std::int64_t a = std::stoll(part.substr(0, dash));
    const std::int64_t b = dash == std::string::npos ? a : std::stoll(part.substr(dash + 1));
    for (std::int64_t p = a; p <= b; ++p) damaged.insert(p);
  }
  std::set<std::int64_t> on;
  for (std::int64_t k = 0; k < pages; ++k) {
    std::int64_t covered = 0;
    for (const auto& r : img.runs) {
      const std::int64_t from = std::max(r.file_offset, k * 8192), to = std::min(r.file_offset + r.bytes, (k + 1) * 8192);
      if (to > from) covered += to - from;
    }
    if (covered == 8192 && !damaged.count(k)) on.insert(k);
  }
  return on;
}

struct Case {
  const char* name;
  const char* data_file;
  std::vector<std::string> image_args;
  bool repair_verb;  // assemble first, then the repair verb (else assemble --source)
  // Torn-page bits prove two bits a sector: a page may come back with another
  // candidate's bytes in its free space, more than one candidate may fit
  // ("ambiguous"), and a page joined from sectors found apart proves less than its
  // bits ("unproved"); every byte a reader uses must still be the original's.
  bool torn_bits = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeepRepairImage : public testing::TestWithParam<Case> {};

TEST_P(DeepRepairImage, EveryPageOnTheImageComesBackProved) {
  const Case& c = GetParam();
  const std::string original_path = test::CorpusPath(c.data_file);
  ASSERT_FALSE(original_path.empty());
  const Bytes original = test::ReadWholeFile(original_path);
  test::TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", original_path, c.image_args);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  auto scan = test::RunMdfsalvage({"scan", img.image, "--out", tmp.file("set")}, tmp.dir());
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  const std::string head = test::HeadFileIn(tmp.file("set"));
  ASSERT_FALSE(head.empty());

  const std::string out = tmp.file("out.mdf");
  std::vector<std::string> assemble = {"assemble", tmp.file("set"), "--head", head, "--out", out, "--fill-gaps"};
  if (!c.repair_verb) assemble.insert(assemble.end(), {"--source", img.image});
  auto a = test::RunMdfsalvage(assemble, tmp.dir());
  ASSERT_NE(a.exit_code, 1) << a.err;
  if (c.repair_verb) {
    auto r = test::RunMdfsalvage({"repair", out, "--set", tmp.file("set"), "--source", img.image}, tmp.dir());
    ASSERT_NE(r.exit_code, 1) << r.err;
  }

  const Bytes written = test::ReadWholeFile(out);
  Result<std::vector<ReportLine>> report = ReadEvidenceReport(out + ".pages.tsv");
  ASSERT_TRUE(report.has_value());
  const std::vector<ReportLine>& lines = *report;
  const std::int64_t pages = static_cast<std::int64_t>(original.size() / kPageSize);
  int expected = 0, back = 0;
  for (std::int64_t k : PagesOnImage(img, pages)) {
    const Bytes page(original.begin() + k * 8192, original.begin() + (k + 1) * 8192);
    if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) continue;
    ++expected;
    bool same = static_cast<std::int64_t>(written.size()) >= (k + 1) * 8192;
    if (same) {
      const ByteSpan got(written.data() + k * 8192, kPageSize);
      same = c.torn_bits ? SameUsedBytes(page, got) : std::equal(page.begin(), page.end(), got.begin());
    }
    back += same;
    EXPECT_TRUE(same) << "page " << k;
    ASSERT_LT(static_cast<std::size_t>(k), lines.size());
    const PageStatus want = (page[header::kFlagsHigh] & 0x0F) == 2   ? PageStatus::ChecksumOk
                            : (page[header::kFlagsHigh] & 0x0F) == 1 ? PageStatus::TornBitsOk
                                                                     : PageStatus::Unverified;
    const PageStatus got = lines[static_cast<std::size_t>(k)].status;
    if (c.torn_bits && (got == PageStatus::Ambiguous || got == PageStatus::Unproved))
      continue;
    EXPECT_EQ(got, want) << "page " << k << " " << lines[static_cast<std::size_t>(k)].source;
  }
  std::cout << "[ " << c.name << " ] " << back << " of " << expected << " pages on the image came back\n";

  // `check` counts what the report counts.
  auto check = test::RunMdfsalvage({"check", out}, tmp.dir());
  PageCounts counts;
  for (const auto& l : lines) ++counts[l.status];
  EXPECT_NE(check.out.find(FormatPageCounts(counts)), std::string::npos) << check.out;
}

INSTANTIATE_TEST_SUITE_P(
    Images, DeepRepairImage,
    testing::Values(
        Case{"fat32_c1_checksum", "v852_school_kancheng.mdf",
             {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "528", "-f", "32", "-S", "deleted"}, false},
        Case{"fat32_c8_overwritten", "v852_school_kancheng.mdf",
             {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "overwritten", "--overwrite-clusters", "4"},
             true},
        Case{"ntfs_c8_deleted", "v655_pubs_itsligo.mdf", {"-t", "ntfs", "-s", "300M", "-c", "8", "-H", "80", "-S", "deleted"},
             false},
        Case{"fat32_c1_torn_bits_2000", "v539_huarun_liankunyu.mdf",
             {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "528", "-f", "32", "-S", "deleted"}, false, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

int Sh(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

// Deep repair reads the source the way the scan did: through a container's library,
// and inside the partition the set was scanned from (its sector base), so a set
// scanned from a partition of a QCOW2 disk is repaired from that disk exactly as
// one scanned from the raw disk, and one scanned from the partition extracted on
// its own is repaired from the whole disk given --partition.
TEST(DeepRepairSource, ContainerAndPartitionGiveTheRawImagesRepair) {
  if (Sh("command -v qemu-img") != 0) GTEST_SKIP() << "qemu-utils missing";
  const std::string original_path = test::CorpusPath("v852_school_kancheng.mdf");
  ASSERT_FALSE(original_path.empty());
  test::TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", original_path,
                                 {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "528", "-f", "32", "-S", "deleted", "-d"});
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::string start = img.Text("partition_start_sector");
  ASSERT_EQ(Sh("cd " + tmp.dir() + " && qemu-img convert -O qcow2 disk.img disk.qcow2 && "
               "dd if=disk.img of=part.img bs=512 skip=" + start + " status=none"),
            0);

  struct Way {
    std::string name, scanned, scan_partition, repair_source;
    std::vector<std::string> repair_extra;
  };
  const std::vector<Way> ways = {
      {"raw", "disk.img", "1", "disk.img", {}},
      {"qcow2", "disk.qcow2", "1", "disk.qcow2", {}},
      {"extracted", "part.img", "", "disk.img", {"--partition", "1"}},
  };
  std::map<std::string, Bytes> data, report;
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const std::string set = tmp.file("set-" + w.name), out = tmp.file(w.name + ".mdf");
    std::vector<std::string> scan = {"scan", tmp.file(w.scanned), "--out", set};
    if (!w.scan_partition.empty()) scan.insert(scan.end(), {"--partition", w.scan_partition});
    auto sc = test::RunMdfsalvage(scan, tmp.dir());
    ASSERT_EQ(sc.exit_code, 0) << sc.err;
    auto a = test::RunMdfsalvage({"assemble", set, "--head", test::HeadFileIn(set), "--out", out}, tmp.dir());
    ASSERT_NE(a.exit_code, 1) << a.err;
    std::vector<std::string> repair = {"repair", out, "--set", set, "--source", tmp.file(w.repair_source)};
    repair.insert(repair.end(), w.repair_extra.begin(), w.repair_extra.end());
    auto r = test::RunMdfsalvage(repair, tmp.dir());
    ASSERT_NE(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.find("deep repair: 0 of"), std::string::npos) << r.err;  // pages were completed
    data[w.name] = test::ReadWholeFile(out);
    report[w.name] = test::ReadWholeFile(out + ".pages.tsv");
  }
  for (const char* w : {"qcow2", "extracted"}) {
    EXPECT_TRUE(data[w] == data["raw"]) << w;
    EXPECT_TRUE(report[w] == report["raw"]) << w;
  }
  // Every non-zero page of the original still on the image came back.
  const Bytes original = test::ReadWholeFile(original_path);
  const std::int64_t pages = static_cast<std::int64_t>(original.size() / kPageSize);
  int expected = 0, back = 0;
  for (std::int64_t k : PagesOnImage(img, pages)) {
    const auto from = original.begin() + k * 8192;
    if (std::all_of(from, from + 8192, [](std::uint8_t b) { return b == 0; })) continue;
    ++expected;
    back += data["raw"].size() >= static_cast<std::size_t>((k + 1) * 8192) &&
            std::equal(from, from + 8192, data["raw"].begin() + k * 8192);
  }
  EXPECT_EQ(back, expected);

  // A set whose sector base lies outside the partition named is refused.
  auto wrong = test::RunMdfsalvage({"repair", tmp.file("raw.mdf"), "--set", tmp.file("set-raw"), "--source",
                                    tmp.file("disk.img"), "--partition", "2"},
                                   tmp.dir());
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("disk.img: the dos partition table has no partition 2"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace mdfs
