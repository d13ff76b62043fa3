// Real-world scans: images made by the real file-system tools with a real data
// file laid out fragmented, then deleted, formatted or overwritten; scanned with
// the command line; the fragment set checked against the original file and the
// tool's facts (where each cluster run of the file lay).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_set>

#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"
#include "scan/page_recognition.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The data file copied onto the images: SQL Server 2005, 256 pages, torn-page
// protection, a few non-page blocks.
const test::CorpusFile& DataFile() {
  static const test::CorpusFile file = [] {
    for (const auto& f : test::CorpusFiles())
      if (f.name == "v611_pubs_anhnbt-it.mdf") return f;
    return test::CorpusFiles().front();
  }();
  return file;
}

bool AllZero(ByteSpan b) {
  for (auto x : b)
    if (x) return false;
  return true;
}

struct Set {
  std::vector<Bytes> records;  // every page record's page, head files and page file
  std::vector<FragmentRecord> fragments;
  std::vector<std::string> head_files;
};

Set ReadSet(const std::string& dir) {
  Set set;
  auto read_records = [&](const std::string& path) {
    auto b = test::ReadWholeFile(path);
    for (std::size_t at = 0; at + kPageRecordSize <= b.size(); at += kPageRecordSize)
      set.records.emplace_back(b.begin() + at, b.begin() + at + kPageSize);
  };
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("hmdf", 0) == 0) {
      set.head_files.push_back(e.path().string());
      read_records(e.path().string());
    }
  }
  read_records(dir + "/allmdf");
  auto t = test::ReadWholeFile(dir + "/ctlinfo1");
  for (std::size_t at = 0; at + kFragmentRecordSize <= t.size(); at += kFragmentRecordSize)
    set.fragments.push_back(DecodeFragmentRecord(ByteSpan(t.data() + at, kFragmentRecordSize)));
  return set;
}

// Pages given as damaged by the facts: "none" or ranges "a-b,c".
std::unordered_set<int> DamagedPages(const std::string& text) {
  std::unordered_set<int> out;
  if (text.empty() || text == "none") return out;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    auto dash = part.find('-');
    int a = std::stoi(part.substr(0, dash));
    int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
    for (int i = a; i <= b; ++i) out.insert(i);
  }
  return out;
}

// Which cluster run holds byte offset o of the file (-1 when none).
int RunOf(const test::TestImage& img, std::int64_t o) {
  for (std::size_t r = 0; r < img.runs.size(); ++r)
    if (o >= img.runs[r].file_offset && o < img.runs[r].file_offset + img.runs[r].bytes) return static_cast<int>(r);
  return -1;
}

// Checks the set against the original: the head file holds the leading pages byte
// for byte, and every non-zero page is in some page record or, torn across two
// runs, its first sectors in a record and the rest at the end of the lead-in block
// of the fragment that starts with the next page. Returns how many pages could not
// be rebuilt by the nature of the method (listed from the facts).
int CheckRecovery(const test::TestImage& img, const std::string& dir, const std::string& memo) {
  const Bytes original = test::ReadWholeFile(DataFile().path);
  const int pages = static_cast<int>(original.size() / kPageSize);
  auto page = [&](int i) { return ByteSpan(original.data() + static_cast<std::size_t>(i) * kPageSize, kPageSize); };
  const Set set = ReadSet(dir);
  const auto damaged = DamagedPages(img.Text("damaged_pages"));

  // The memo names the file and its size.
  Bytes p0(page(0).begin(), page(0).end()), p32(page(32).begin(), page(32).end());
  RestoreTornBits(p0);
  RestoreTornBits(p32);
  std::int32_t size = 0;
  std::string name;
  EXPECT_EQ(FindFileSizeInPages(p0, size), 0);
  EXPECT_EQ(ExtractDataFileName(p32, name), 0);
  EXPECT_NE(memo.find("找到MDF文件" + name + ",大小" + std::to_string(8 * size) + "KB"), std::string::npos) << memo;

  // The head file of page 0.
  const std::string head_path = dir + "/hmdf" + img.Text("page0_sector");
  auto head = test::ReadWholeFile(head_path);
  const std::size_t head_records = head.size() / kPageRecordSize;
  EXPECT_GT(head_records, 32u);
  for (std::size_t i = 0; i < head_records && i < static_cast<std::size_t>(pages); ++i) {
    if (damaged.count(static_cast<int>(i))) continue;
    EXPECT_EQ(0, std::memcmp(head.data() + i * kPageRecordSize, page(static_cast<int>(i)).data(), kPageSize))
        << "head record " << i;
  }

  std::unordered_set<std::string> whole;
  for (const auto& r : set.records) whole.emplace(reinterpret_cast<const char*>(r.data()), kPageSize);
  auto has_header = [&](int i) {
    ByteSpan p = page(i);
    return IsPageHeader(p, 1) || IsFileHeaderPage(p, 1) || IsFirstPfsPage(p, 1);
  };

  int unrebuildable = 0;
  for (int i = 0; i < pages; ++i) {
    ByteSpan p = page(i);
    if (AllZero(p) || !has_header(i)) continue;  // not a page the scanner can recognise
    if (damaged.count(i)) {
      ++unrebuildable;
      continue;
    }
    if (whole.count(std::string(reinterpret_cast<const char*>(p.data()), kPageSize))) continue;
    // Where its 16 sectors lay: sectors k.. of a page in a second run are torn off.
    const std::int64_t off = static_cast<std::int64_t>(i) * kPageSize;
    const int first_run = RunOf(img, off);
    int k = 0;
    while (k < 16 && RunOf(img, off + 512 * k) == first_run) ++k;
    const int tail_run = RunOf(img, off + 512 * k);
    bool three_runs = false;
    for (int j = k; j < 16; ++j) three_runs |= RunOf(img, off + 512 * j) != tail_run;
    const bool next_usable = i + 1 < pages && !damaged.count(i + 1) && !AllZero(page(i + 1)) && has_header(i + 1) &&
                             RunOf(img, off + kPageSize) == tail_run;
    if (k == 16 || three_runs || !next_usable) {
      // Wholly in one run but not found (only when the run was cut), or torn beyond
      // what one lead-in block can mend.
      EXPECT_LT(k, 16) << "page " << i << " lies in one run and was not found";
      ++unrebuildable;
      continue;
    }
    bool head_ok = false;
    for (const auto& r : set.records)
      if (std::memcmp(r.data(), p.data(), 512 * k) == 0) { head_ok = true; break; }
    bool tail_ok = false;
    const std::size_t tail = 512 * (16 - k);
    for (const auto& f : set.fragments)
      if (f.pageid == i + 1 && std::memcmp(f.lead_in.data() + kLeadInSize - tail, p.data() + 512 * k, tail) == 0)
        tail_ok = true;
    EXPECT_TRUE(head_ok && tail_ok) << "torn page " << i << ": first " << k << " sectors found " << head_ok
                                    << ", tail in a lead-in block " << tail_ok;
  }
  return unrebuildable;
}

struct Scenario {
  const char* name;
  std::vector<std::string> image_args;
  std::vector<std::string> scan_args;
};

// The test log names a scenario by its name, not by its bytes.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class ScanScenario : public testing::TestWithParam<Scenario> {};

TEST_P(ScanScenario, RecoversReachablePages) {
  const Scenario& sc = GetParam();
  test::TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", DataFile().path, sc.image_args);
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  std::vector<std::string> args = {"scan", img.image, "--out", tmp.file("set")};
  args.insert(args.end(), sc.scan_args.begin(), sc.scan_args.end());
  auto r = test::RunMdfsalvage(args, tmp.dir());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("正在扫描,请等候.....\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("扫描完成\nMDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件\n"),
            std::string::npos)
      << r.out;
  const int lost = CheckRecovery(img, tmp.file("set"), r.out);
  if (img.Text("fs") == "ntfs") {
    // The copy of $Bitmap: the boot cluster in use, every cluster of the deleted file free.
    auto bitmap = test::ReadWholeFile(tmp.file("set/bitmap"));
    ASSERT_FALSE(bitmap.empty());
    EXPECT_EQ(bitmap.size() % static_cast<std::size_t>(img.Number("cluster_bytes")), 0u);
    EXPECT_EQ(bitmap[0] & 1, 1);
    for (const auto& run : img.runs)
      for (std::int64_t c = run.cluster; c < run.cluster + run.clusters; ++c)
        ASSERT_EQ((bitmap.at(static_cast<std::size_t>(c / 8)) >> (c % 8)) & 1, 0) << "cluster " << c;
  }
  std::cout << "[ " << sc.name << " ] runs=" << img.runs.size() << " pages not rebuildable by the method: " << lost
            << " (damaged " << img.Text("damaged_pages") << ")\n";
}

INSTANTIATE_TEST_SUITE_P(
    Images, ScanScenario,
    testing::Values(
        Scenario{"fat32_c8_deleted", {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted"}, {}},
        Scenario{"fat32_c1_deleted", {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"}, {}},
        Scenario{"fat32_formatted", {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "formatted"},
                 {"--format-mode"}},
        Scenario{"ntfs_c8_deleted", {"-t", "ntfs", "-s", "300M", "-c", "8", "-H", "80", "-S", "deleted"}, {}},
        Scenario{"whole_disk", {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-d"},
                 {"--whole-disk"}},
        Scenario{"fat32_overwritten",
                 {"-t", "fat32", "-s", "300M", "-c", "8", "-H", "80", "-f", "32", "-S", "overwritten", "--overwrite-clusters", "4"},
                 {}}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A whole disk is probed at every sector. A FAT32 volume of 512-byte clusters puts
// page 0 at an odd sector; behind a partition start at sector 63 or 1 with no
// partition table left, the same pages are found. A disk holding pages of the file
// but not its start says so and exits 3.
TEST(WholeDiskScan, FindsTheFileAtAnySectorAlignment) {
  test::TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "vol.img", DataFile().path,
                                 {"-t", "fat32", "-s", "40M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"});
  if (img.skipped) GTEST_SKIP() << img.skip_reason;
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  const std::int64_t page0 = img.Number("page0_sector");
  ASSERT_NE(page0 % 8, 0) << "the layout should put page 0 off the 8-sector grid";
  const Bytes volume = test::ReadWholeFile(img.image);
  struct Case {
    const char* name;
    std::int64_t prefix;  // zero sectors in front of the volume
    bool start_overwritten;
    int exit_code;
  } cases[] = {
      {"volume alone", 0, false, 0},
      {"partition at sector 63, table wiped", 63, false, 0},
      {"partition at sector 1", 1, false, 0},
      {"start of the file overwritten", 63, true, 3},
  };
  Set want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes disk(static_cast<std::size_t>(c.prefix) * 512, 0);
    disk.insert(disk.end(), volume.begin(), volume.end());
    if (c.start_overwritten)
      std::fill_n(disk.begin() + (c.prefix + page0) * 512, kPageSize, std::uint8_t{0xA5});
    const std::string name = "disk" + std::to_string(&c - cases);
    std::ofstream(tmp.file(name + ".img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
    const std::string dir = tmp.file(name);
    auto r = test::RunMdfsalvage({"scan", tmp.file(name + ".img"), "--whole-disk", "--out", dir}, tmp.dir(),
                                 c.start_overwritten ? "C" : test::kChineseLocale);
    ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const Set set = ReadSet(dir);
    if (c.start_overwritten) {
      EXPECT_TRUE(set.head_files.empty());
      EXPECT_FALSE(set.records.empty());
      // The pages are still a database: one without its file header, to be assembled by page number.
      EXPECT_NE((r.out + r.err).find("page(s) of the file found, but not its start (pages 0 and 1)"), std::string::npos)
          << r.out << r.err;
      EXPECT_NE(r.err.find("assemble it with --head nohead1"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(set.head_files, std::vector<std::string>{dir + "/hmdf" + std::to_string(c.prefix + page0)});
    if (c.prefix == 0) {
      // Every page the method can rebuild is in the set (torn pages in a lead-in).
      CheckRecovery(img, dir, r.out);
      want = set;
    } else {
      EXPECT_TRUE(set.records == want.records) << "the pages differ from those of the volume alone";
    }
  }
}

TEST(ScanEdges, NoDataFileAndZeroLengthSource) {
  test::TempDir tmp;
  // The file id of no file on the image: nothing found.
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", DataFile().path, {"-t", "fat32", "-s", "64M", "-c", "1"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  auto none = test::RunMdfsalvage({"scan", img.image, "--out", tmp.file("none"), "--file-id", "7"}, tmp.dir());
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "正在扫描,请等候.....\n扫描完成\n未找到MDF文件\n");
  EXPECT_TRUE(fs::exists(tmp.file("none/ctlinfo7")));

  std::ofstream(tmp.file("empty.img")).close();
  auto whole = test::RunMdfsalvage({"scan", tmp.file("empty.img"), "--out", tmp.file("e1"), "--whole-disk"}, tmp.dir());
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_EQ(whole.out, "正在扫描,请等候.....\n扫描完成\n未找到MDF文件\n");
  auto part = test::RunMdfsalvage({"scan", tmp.file("empty.img"), "--out", tmp.file("e2")}, tmp.dir());
  EXPECT_NE(part.exit_code, 0);
  EXPECT_EQ(part.out, "512error3sec0\n");
  auto missing = test::RunMdfsalvage({"scan", tmp.file("missing.img"), "--out", tmp.file("e3")}, tmp.dir());
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("error,打开失败"), std::string::npos);
}

// Free space full of random bytes and partial page headers (some that pass every
// header test, a file header page with its PFS page and nothing after) must not
// disturb the recovery of the real file, nor crash the scan.
TEST(ScanEdges, RandomBytesAndPartialHeadersInFreeSpace) {
  test::TempDir tmp;
  auto img = test::MakeTestImage(tmp.dir(), "disk.img", DataFile().path,
                                 {"-t", "fat32", "-s", "64M", "-c", "1", "-H", "640", "-f", "64", "-S", "deleted"});
  ASSERT_TRUE(img.ok()) << img.stderr_text;
  // The last 16 MB of the volume hold the ballast, far from the data file: fill
  // it and scan every cluster.
  const Bytes original = test::ReadWholeFile(DataFile().path);
  std::fstream f(img.image, std::ios::in | std::ios::out | std::ios::binary);
  std::mt19937 rng(7);
  const std::int64_t total = img.Number("partition_sectors");
  const std::int64_t from = total - 32768;
  for (const auto& run : img.runs) ASSERT_LT(run.sector + run.sectors, from);
  Bytes noise(512);
  for (std::int64_t s = from; s < total; ++s) {
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const int kind = static_cast<int>(s % 97);
    const bool pfs_place = (s - 16) % 97 == 0;
    if (kind < 6 || pfs_place) {
      // A header of the real file (page 0 with page 1 16 sectors on, or a later
      // page) over random bytes, sometimes cut off after a few header bytes.
      const int pageno = kind == 0 ? 0 : pfs_place ? 1 : static_cast<int>(2 + rng() % 254);
      const std::size_t keep = kind == 5 ? 40 : 96;
      std::memcpy(noise.data(), original.data() + static_cast<std::size_t>(pageno) * kPageSize, keep);
    }
    f.seekp(s * 512);
    f.write(reinterpret_cast<const char*>(noise.data()), 512);
  }
  f.close();
  auto r = test::RunMdfsalvage({"scan", img.image, "--out", tmp.file("set"), "--all-clusters"}, tmp.dir());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const int lost = CheckRecovery(img, tmp.file("set"), r.out);
  EXPECT_GT(ReadSet(tmp.file("set")).head_files.size(), 1u);  // planted file header pages gave head files too
  std::cout << "[ random free space ] pages not rebuildable by the method: " << lost << "\n";
}

}  // namespace
}  // namespace mdfs
