// A scanned fragment set read on the command line as the data file it makes: its
// tables and rows are those of the assembled file, its head file may be as short
// as the run that starts with page 0, and a head file of another set is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

std::string CorpusPath(const std::string& name) {
  if (std::string path = test::CorpusPath(name); !path.empty()) return path;
  throw std::runtime_error("corpus file missing: " + name);
}

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// judge-evidence: no page that differs from the original is reported proved, and
// an output that differs comes with status 3.
int JudgeEvidence(const std::string& original, const std::string& recovered, int exit_code) {
  const std::string cmd = std::string(MDFS_TOOLS_DIR) + "/judge-evidence '" + original + "' '" + recovered + "' " +
                          std::to_string(exit_code) + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct ScannedImage {
  std::string set;   // the fragment set folder
  std::string head;  // hmdf<sector of page 0>
};

ScannedImage ScanImage(const test::TempDir& tmp, const std::string& name, const std::string& original,
                       const std::vector<std::string>& image_args) {
  const test::TestImage img = test::MakeTestImage(tmp.dir(), name + ".img", original, image_args);
  if (img.skipped) return {};
  EXPECT_TRUE(img.ok()) << img.stderr_text;
  ScannedImage s{tmp.file(name + "-set"), "hmdf" + img.Text("page0_sector")};
  const auto scan = test::RunMdfsalvage({"scan", img.image, "--out", s.set}, tmp.dir());
  EXPECT_EQ(scan.exit_code, 0) << scan.err;
  fs::remove(img.image);
  return s;
}

TEST(SetBrowseCli, BrowsesAndAssemblesLikeTheFileItMakes) {
  test::TempDir tmp;
  struct Case {
    const char* name;
    std::vector<std::string> image;  // make-test-image options
    std::string corpus;
    std::string table;               // a table whose rows are compared
    std::size_t head_pages_below;    // the head file holds fewer pages than this (0: any)
  };
  const std::vector<Case> cases = {
      // 4 KiB clusters: pages torn across clusters, their tails in the next run's lead-in.
      {"fat32 4K", {"-t", "fat32", "-s", "257M", "-c", "8", "-S", "deleted"}, "v655_pubs_itsligo.mdf", "titles", 0},
      // A head file of pages 0-12 and one of 28 pages, the rest in fragments.
      {"ntfs 8K short head", {"-t", "ntfs", "-s", "12M", "-c", "16", "-H", "8", "-r", "2", "-S", "deleted"},
       "v655_pubs_itsligo.mdf", "authors", 33},
      {"ntfs 1K short head", {"-t", "ntfs", "-s", "12M", "-c", "2", "-H", "200", "-r", "3", "-S", "deleted"},
       "v655_pubs_itsligo.mdf", "stores", 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = CorpusPath(c.corpus);
    const ScannedImage s = ScanImage(tmp, std::string("img") + std::to_string(&c - cases.data()), original, c.image);
    if (s.set.empty()) GTEST_SKIP() << "no FUSE for NTFS images";
    const std::string head = s.set + "/" + s.head;
    ASSERT_TRUE(fs::exists(head));
    if (c.head_pages_below > 0) ASSERT_LT(fs::file_size(head) / 8196, c.head_pages_below);

    const std::string out = tmp.file(std::string("r") + std::to_string(&c - cases.data()) + ".mdf");
    const auto assembled = test::RunMdfsalvage({"assemble", s.set, "--head", s.head, "--out", out}, tmp.dir());
    ASSERT_TRUE(assembled.exit_code == 0 || assembled.exit_code == 3) << assembled.err;
    EXPECT_EQ(JudgeEvidence(original, out, assembled.exit_code), 0);
    if (assembled.exit_code == 0) EXPECT_EQ(test::ReadWholeFile(out), test::ReadWholeFile(original));
    EXPECT_EQ(test::RunMdfsalvage({"check-set", s.set, "--head", s.head}, tmp.dir()).exit_code, 0);
    const auto combined = test::RunMdfsalvage({"combine", s.set, "--head", s.head, "--out", out + ".c"}, tmp.dir());
    EXPECT_TRUE(combined.exit_code == 0 || combined.exit_code == 3) << combined.err;

    // The set lists and reads what the assembled file does; it is incomplete
    // whenever the assembly or the file's own listing is.
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"tables"}, {"tables", "--all"}, {"rows", c.table}}) {
      std::vector<std::string> on_set = {verb[0], s.set, "--head", s.head}, on_file = {verb[0], out};
      on_set.insert(on_set.end(), verb.begin() + 1, verb.end());
      on_file.insert(on_file.end(), verb.begin() + 1, verb.end());
      const auto from_set = test::RunMdfsalvage(on_set, tmp.dir());
      const auto from_file = test::RunMdfsalvage(on_file, tmp.dir());
      EXPECT_EQ(from_set.out, from_file.out) << verb[0] << "\n" << from_set.err;
      EXPECT_EQ(from_set.exit_code, std::max(from_file.exit_code, assembled.exit_code)) << from_set.err;
    }
    const auto listed = test::RunMdfsalvage({"tables", out}, tmp.dir());
    EXPECT_GT(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
  }
}

TEST(SetBrowseCli, AHeadFileOfAnotherSetIsRefused) {
  test::TempDir tmp;
  const ScannedImage a = ScanImage(tmp, "a", CorpusPath("v655_pubs_itsligo.mdf"),
                                   {"-t", "ntfs", "-s", "12M", "-c", "16", "-H", "8", "-r", "2", "-S", "deleted"});
  const ScannedImage b = ScanImage(tmp, "b", CorpusPath("v611_pubs_anhnbt-it.mdf"),
                                   {"-t", "ntfs", "-s", "12M", "-c", "16", "-S", "deleted"});
  if (a.set.empty() || b.set.empty()) GTEST_SKIP() << "no FUSE for NTFS images";
  const std::string other = b.set + "/" + b.head;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"assemble", a.set, "--head", other, "--out", tmp.file("mixed.mdf")},
        {"combine", a.set, "--head", other, "--out", tmp.file("mixed2.mdf")},
        {"tables", a.set, "--head", other}}) {
    SCOPED_TRACE(args[0]);
    const auto r = test::RunMdfsalvage(args, tmp.dir());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Contains(r.err, "头文件不属于打开的碎片集: " + other)) << r.err;
    EXPECT_FALSE(fs::exists(tmp.file("mixed.mdf")));
  }
  const auto english = test::RunMdfsalvage({"tables", a.set, "--head", other}, tmp.dir(), "C");
  EXPECT_TRUE(Contains(english.err, "the head file does not belong to the open fragment set")) << english.err;
}

}  // namespace
}  // namespace mdfs
