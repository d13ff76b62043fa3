// Scanning real file-system images and assembling the lost data file back, and the
// fragment tools on an image whose data file was partly overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "core/page.h"
#include "scan/page_recognition.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

const test::CorpusFile& Corpus(const std::string& name) {
  static const auto files = test::CorpusFiles();
  for (const auto& f : files) {
    if (f.name == name) return f;
  }
  throw std::runtime_error("corpus file missing: " + name);
}

ByteSpan PageSpan(const Bytes& file, std::int64_t k) {
  if ((k + 1) * 8192 > static_cast<std::int64_t>(file.size())) return {};
  return ByteSpan(file).subspan(static_cast<std::size_t>(k) * 8192, 8192);
}

bool AllZero(ByteSpan page) {
  return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
}

bool SamePage(const Bytes& a, const Bytes& b, std::int64_t k) {
  const ByteSpan x = PageSpan(a, k), y = PageSpan(b, k);
  return x.size() == 8192 && y.size() == 8192 && std::equal(x.begin(), x.end(), y.begin());
}

// "A-B,C,..." ranges of the damaged_pages fact ("none": empty).
std::set<std::int64_t> DamagedPages(const test::TestImage& img) {
  std::set<std::int64_t> pages;
  std::stringstream in(img.Text("damaged_pages"));
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty() || part == "none") continue;
    const auto dash = part.find('-');
    const std::int64_t a = std::stoll(part.substr(0, dash));
    const std::int64_t b = dash == std::string::npos ? a : std::stoll(part.substr(dash + 1));
    for (std::int64_t p = a; p <= b; ++p) pages.insert(p);
  }
  return pages;
}

// A block of the data file that a scan can find: a page header of this page.
bool Findable(const Bytes& file, std::int64_t k) {
  const ByteSpan page = PageSpan(file, k);
  return !AllZero(page) && IsExpectedPage(1, static_cast<std::int32_t>(k), page);
}

// Pages the method cannot give back from the disk as it is: blocks of the file
// that hold no page (stale bytes: a scan cannot recognise them); a page spread over
// three or more cluster runs; a page split over two runs whose next page does not
// start in the second run, is all zero or was destroyed (no fragment starts with
// it, so no lead-in block holds the tail); a split page with neither torn bits nor
// a checksum (the validity test cannot see a wrong tail); and destroyed pages.
std::set<std::int64_t> Unrebuildable(const test::TestImage& img, const Bytes& original) {
  const std::set<std::int64_t> damaged = DamagedPages(img);
  std::set<std::int64_t> out = damaged;
  const auto n = static_cast<std::int64_t>(original.size() / 8192);
  auto run_of = [&](std::int64_t offset) {
    for (const auto& r : img.runs) {
      if (offset >= r.file_offset && offset < r.file_offset + r.bytes) return r.index;
    }
    return -1;
  };
  for (std::int64_t p = 0; p < n; ++p) {
    if (AllZero(PageSpan(original, p))) continue;
    if (p > 0 && !Findable(original, p)) {
      out.insert(p);
      continue;
    }
    const int a = run_of(p * 8192), b = run_of(p * 8192 + 8191);
    if (a == b) continue;
    const bool protected_page = ReadPageHeader(PageSpan(original, p)).protection() == 1 ||
                                ReadPageHeader(PageSpan(original, p)).protection() == 2;
    const bool next_found = p + 1 < n && run_of((p + 1) * 8192) == b && Findable(original, p + 1) &&
                            !damaged.count(p + 1);
    if (b - a >= 2 || !next_found || !protected_page) out.insert(p);
  }
  return out;
}

// Pages of the file that lie split over two cluster runs and can be rebuilt: the
// assembly has to complete them from a lead-in block.
std::int64_t SplitRebuildablePages(const test::TestImage& img, const Bytes& original, const std::set<std::int64_t>& unrebuildable) {
  std::int64_t count = 0;
  for (std::int64_t p = 0; p < static_cast<std::int64_t>(original.size() / 8192); ++p) {
    if (unrebuildable.count(p) || AllZero(PageSpan(original, p))) continue;
    for (const auto& r : img.runs) {
      const std::int64_t end = r.file_offset + r.bytes;
      if (end > p * 8192 && end < (p + 1) * 8192) ++count;
    }
  }
  return count;
}

struct Recovered {
  test::TestImage img;
  Bytes original;
  std::string set_dir;
  std::string head;
  std::set<std::int64_t> unrebuildable;
  std::string scan_output;  // stdout and stderr of the scan
};

// Builds the image, scans it into a fragment set; false (after a failure or skip) when that did not work.
bool ScanImage(const test::TempDir& tmp, const std::string& name, const std::string& data,
               const std::vector<std::string>& image_args, Recovered& r) {
  r.img = test::MakeTestImage(tmp.dir(), name + ".img", data, image_args);
  if (r.img.skipped) {
    ADD_FAILURE() << "skipped: " << r.img.skip_reason;
    return false;
  }
  EXPECT_TRUE(r.img.ok()) << r.img.stderr_text;
  if (!r.img.ok()) return false;
  r.original = test::ReadWholeFile(data);
  r.set_dir = tmp.file(name + "-set");
  std::vector<std::string> scan = {"scan", r.img.image, "--out", r.set_dir};
  if (r.img.Text("layout") == "disk") scan.push_back("--whole-disk");
  if (r.img.Text("state") == "formatted") scan.push_back("--format-mode");
  const auto s = test::RunMdfsalvage(scan, tmp.dir());
  EXPECT_EQ(s.exit_code, 0) << s.out << s.err;
  r.scan_output = s.out + s.err;
  r.head = "hmdf" + r.img.Text("page0_sector");
  EXPECT_TRUE(std::filesystem::exists(r.set_dir + "/" + r.head)) << s.out;
  r.unrebuildable = Unrebuildable(r.img, r.original);
  return s.exit_code == 0;
}

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

struct Layout {
  const char* name;
  const char* corpus;
  std::vector<std::string> args;
  bool exact;  // a layout with no unrebuildable page: the whole file comes back
};

TEST(AssembleCli, ScannedImagesGiveBackEveryRebuildablePage) {
  const std::vector<Layout> layouts = {
      {"fat32-deleted-torn", "v539_huarun_liankunyu.mdf",
       {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-r", "8"}, true},
      {"fat32-formatted-checksum", "v611_littleitaly_apress-ecommerce.mdf",
       {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "formatted", "-r", "1"}, false},
      {"disk-fat32-deleted-checksum", "v655_pubs_itsligo.mdf",
       {"-d", "-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-r", "2"}, false},
      {"ntfs-deleted-checksum", "v655_pubs_itsligo.mdf",
       {"-t", "ntfs", "-s", "64M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-r", "3"}, true},
      {"ntfs-formatted-torn", "v539_catalog_ajt13a.mdf",
       {"-t", "ntfs", "-s", "64M", "-c", "8", "-H", "80", "-f", "32", "-S", "formatted", "-r", "1"}, false},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    test::TempDir tmp;
    Recovered r;
    if (!ScanImage(tmp, l.name, Corpus(l.corpus).path, l.args, r)) continue;
    const std::string out = tmp.file("out.mdf");
    std::vector<std::string> args = {"assemble", r.set_dir, "--head", r.head, "--out", out, "--fill-gaps"};
    // A file that comes back whole also loads its catalogue from the new file, as the window does.
    if (l.exact) args.push_back("--tables");
    const auto a = test::RunMdfsalvage(args, tmp.dir());
    // A layout with pages the method cannot rebuild may end "incomplete", naming them.
    EXPECT_TRUE(a.exit_code == 0 || (!l.exact && a.exit_code == 3 && Contains(a.err, "不完整:"))) << a.exit_code << a.err;
    const std::string done = "系统检查完毕,现在可以浏览表结构和数据。\n";
    if (l.exact) {
      EXPECT_LT(a.out.find(done) + done.size(), a.out.size()) << "no user table listed: " << a.out;
    }
    // The size agrees in every layout; only a whole file is called correct.
    EXPECT_TRUE(Contains(a.out, "系统找到文件大小等于文件实际大小")) << a.out;
    EXPECT_EQ(Contains(a.out, "正确,"), a.exit_code == 0) << a.out;
    const Bytes got = test::ReadWholeFile(out);
    ASSERT_EQ(got.size(), r.original.size());
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(r.original.size() / 8192); ++p) {
      if (r.unrebuildable.count(p)) continue;
      EXPECT_TRUE(SamePage(got, r.original, p)) << "page " << p;
    }
    std::cout << "[ " << l.name << " ] pages not rebuildable: " << r.unrebuildable.size() << "\n";
    if (l.exact) {
      EXPECT_TRUE(r.unrebuildable.empty());
      EXPECT_GT(SplitRebuildablePages(r.img, r.original, r.unrebuildable), 0) << "no torn page to repair";
      EXPECT_TRUE(got == r.original) << "whole file differs";
    }
  }
}

// Files whose file table row holds a short logical name ending in ".mdf" with no
// blank in front of the physical name (LocalDB, Entity Framework): the scan names
// them, step 3 takes their head file, and they come back whole.
TEST(AssembleCli, FilesNamedWithoutPaddingAreFoundAndComeBackWhole) {
  const std::vector<std::pair<const char*, const char*>> files = {
      {"v706_contosouniversity_williwambu.mdf", "\\ContosoUniversity.mdf"},
      {"v706_mvcmusicstore_asdeoz.mdf", "\\MvcMusicStore.mdf"},
      {"v782_mvcmusicstore_hrizimohamed.mdf", "\\MvcMusicStore.mdf"},
      {"v782_wingtiptoys_davidrue.mdf", "\\wingtiptoys.mdf"},
      {"v851_aspnetidentity_leandroamore.mdf", "\\aspnet-WingtipToys-20140821031535.mdf"},
      {"v852_aspnetidentity_naukmari.mdf", "\\aspnet-WingtipToys-20140821031535.mdf"},
      {"v852_wingtiptoys_davidrue.mdf", "\\wingtiptoys.mdf"},
  };
  for (const auto& [corpus, name] : files) {
    SCOPED_TRACE(corpus);
    test::TempDir tmp;
    Recovered r;
    const std::vector<std::string> args = {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "deleted", "-r", "8"};
    if (!ScanImage(tmp, "fat32-deleted", Corpus(corpus).path, args, r)) continue;
    EXPECT_TRUE(Contains(r.scan_output, "找到MDF文件") && Contains(r.scan_output, name)) << r.scan_output;
    const std::string out = tmp.file("out.mdf");
    // Pages of zeros in the file leave gaps no scan can find: zero pages fill them.
    const auto a = test::RunMdfsalvage({"assemble", r.set_dir, "--head", r.head, "--out", out, "--fill-gaps", "--tables"}, tmp.dir());
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_TRUE(Contains(a.out + a.err, std::string("对应数据文件名:")) && Contains(a.out + a.err, name)) << a.out << a.err;
    EXPECT_FALSE(Contains(a.out + a.err, "无效文件")) << a.out << a.err;
    EXPECT_TRUE(test::ReadWholeFile(out) == r.original) << "whole file differs";
  }
}

TEST(AssembleCli, OverwrittenClusterZeroPages) {
  test::TempDir tmp;
  Recovered r;
  if (!ScanImage(tmp, "overwritten", Corpus("v539_huarun_liankunyu.mdf").path,
                 {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-f", "32", "-S", "overwritten", "-r", "3"}, r)) {
    return;
  }
  ASSERT_FALSE(DamagedPages(r.img).empty());
  const auto n = static_cast<std::int64_t>(r.original.size() / 8192);

  // The strict automatic mode stops at the first page no fragment holds and says the size differs.
  const auto plain = test::RunMdfsalvage(
      {"assemble", r.set_dir, "--head", r.head, "--out", tmp.file("plain.mdf"), "--no-fill-gaps"}, tmp.dir());
  const Bytes short_file = test::ReadWholeFile(tmp.file("plain.mdf"));
  EXPECT_LT(short_file.size(), r.original.size());
  EXPECT_EQ(plain.exit_code, 3);
  EXPECT_TRUE(Contains(plain.err, "不完整:写入" + std::to_string(short_file.size() / 8192) + "/" + std::to_string(n) + "页"))
      << plain.err;
  EXPECT_TRUE(Contains(plain.out, "警告,系统找到文件大小与文件实际大小有出入,实际字节数:" + std::to_string(r.original.size())))
      << plain.out;

  // With gap filling (the default) every surviving page stands at its own offset, the lost ones are zero pages.
  const auto filled =
      test::RunMdfsalvage({"assemble", r.set_dir, "--head", r.head, "--out", tmp.file("filled.mdf")}, tmp.dir());
  EXPECT_EQ(filled.exit_code, 3) << filled.err;
  EXPECT_TRUE(Contains(filled.out, "系统找到文件大小等于文件实际大小")) << filled.out;
  EXPECT_FALSE(Contains(filled.out, "正确,")) << filled.out;
  const Bytes got = test::ReadWholeFile(tmp.file("filled.mdf"));
  ASSERT_EQ(got.size(), r.original.size());
  for (std::int64_t p = 0; p < n; ++p) {
    if (!r.unrebuildable.count(p)) {
      EXPECT_TRUE(SamePage(got, r.original, p)) << "page " << p;
    } else if (DamagedPages(r.img).count(p)) {
      // A destroyed page is either missing (zero) or kept with its surviving first half.
      const ByteSpan g = PageSpan(got, p), o = PageSpan(r.original, p);
      EXPECT_TRUE(AllZero(g) || std::equal(g.begin(), g.begin() + 4096, o.begin())) << "page " << p;
    }
  }

  // The manual mode asks where the automatic one ends; scripted answers end it at once.
  const auto manual = test::RunMdfsalvage(
      {"assemble", r.set_dir, "--head", r.head, "--out", tmp.file("manual.mdf"), "--manual", "--answer", "00000"},
      tmp.dir());
  EXPECT_EQ(manual.exit_code, 3) << manual.err;
  EXPECT_TRUE(Contains(manual.err, "不完整:写入")) << manual.err;
  EXPECT_TRUE(Contains(manual.out, "没找到满足条件的后续碎片,请选择") || Contains(manual.err, "下一个行号")) << manual.out;
  // An incomplete file is never announced as ready to browse.
  EXPECT_FALSE(Contains(manual.out, "系统检查完毕,现在可以浏览表结构和数据。"));
}

TEST(FragmentToolsCli, CombineAfterTheSecondSearchAndThePageCheck) {
  test::TempDir tmp;
  Recovered r;
  if (!ScanImage(tmp, "tools", Corpus("v539_huarun_liankunyu.mdf").path,
                 {"-t", "fat32", "-s", "257M", "-c", "8", "-H", "80", "-S", "overwritten", "-r", "3"}, r)) {
    return;
  }
  const std::set<std::int64_t> damaged = DamagedPages(r.img);
  ASSERT_FALSE(damaged.empty());
  const auto n = static_cast<std::int64_t>(r.original.size() / 8192);
  const std::string out = tmp.file("combined.mdf");
  const auto c = test::RunMdfsalvage({"combine", r.set_dir, "--head", r.head, "--out", out}, tmp.dir());
  EXPECT_EQ(c.exit_code, 3) << c.out << c.err;
  EXPECT_TRUE(Contains(c.out, "组合完毕")) << c.out;
  const Bytes got = test::ReadWholeFile(out);
  ASSERT_EQ(got.size(), r.original.size());
  std::set<std::int64_t> missing_allocated;
  // Allocation as the file's first PFS page records it (torn bits put back first).
  const ByteSpan pfs_raw = PageSpan(r.original, 1);
  Bytes pfs(pfs_raw.begin(), pfs_raw.end());
  RestoreTornBits(pfs);
  const std::size_t pfs_bytes = SlotOffset(pfs, 0) + 4;
  for (std::int64_t p = 0; p < n; ++p) {
    if (!r.unrebuildable.count(p)) {
      EXPECT_TRUE(SamePage(got, r.original, p)) << "page " << p;
    } else if (damaged.count(p) && AllZero(PageSpan(got, p)) && (le8(pfs, pfs_bytes + static_cast<std::size_t>(p)) & 0x40)) {
      missing_allocated.insert(p);
    }
  }
  ASSERT_FALSE(missing_allocated.empty());
  EXPECT_TRUE(Contains(c.err, std::to_string(missing_allocated.size()) + "页补零,但文件的PFS页标记为已使用")) << c.err;

  const auto check = test::RunMdfsalvage({"check-set", r.set_dir, "--head", r.head}, tmp.dir());
  EXPECT_EQ(check.exit_code, 0) << check.err;
  std::set<std::int64_t> named;
  std::istringstream lines(check.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("缺少页面", 0) == 0) named.insert(std::stoll(line.substr(std::string("缺少页面").size())));
  }
  EXPECT_EQ(named, missing_allocated) << check.out;
  EXPECT_TRUE(Contains(check.out, "检测完毕"));

  const auto set = test::RunMdfsalvage({"set", r.set_dir}, tmp.dir());
  EXPECT_EQ(set.exit_code, 0);
  EXPECT_TRUE(Contains(set.out, r.head));
  EXPECT_TRUE(Contains(set.out, "recorded size " + std::to_string(n) + " pages"));
  const auto next = test::RunMdfsalvage({"next-fragment", r.set_dir, "--after-page", "0"}, tmp.dir());
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_TRUE(Contains(next.out, ",行")) << next.out;
}

}  // namespace
}  // namespace mdfs
