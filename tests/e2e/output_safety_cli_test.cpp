// What the command line writes never makes a loss worse: an output never lands on
// what the run reads or on an existing file it was not told to replace, a run that
// is killed leaves no incomplete file under the final name, and a write that fails
// (a full disk) ends with a non-zero status and the reason on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;
using test::RunMdfsalvage;

// A FAT32 image with a real data file deleted from it, its fragment set, and the
// data file assembled from it: built once for the whole file.
struct Recovery {
  test::TempDir tmp;
  std::string image, set, head, mdf;
  bool ok = false;

  Recovery() {
    const std::string data = test::CorpusPath("v611_pubs_anhnbt-it.mdf");
    if (data.empty()) return;
    const test::TestImage img =
        test::MakeTestImage(tmp.dir(), "disk.img", data, {"-t", "fat32", "-s", "260M", "-c", "8", "-H", "80", "-f", "6", "-r", "2"});
    if (!img.ok()) return;
    image = img.image;
    set = tmp.file("set");
    mdf = tmp.file("recovered.mdf");
    if (RunMdfsalvage({"scan", image, "--out", set}, tmp.dir()).exit_code != 0) return;
    if (test::HeadFileIn(set).empty()) return;
    head = set + "/" + test::HeadFileIn(set);
    // Complete or incomplete (a few torn pages), but written.
    ok = RunMdfsalvage({"assemble", set, "--head", head, "--out", mdf}, tmp.dir()).exit_code != 1 && fs::exists(mdf);
  }
};

const Recovery& Shared() {
  static const Recovery r;
  return r;
}

#define REQUIRE_RECOVERY(r)                                                    \
  const Recovery& r = Shared();                                                \
  if (!r.ok) GTEST_SKIP() << "the corpus file or make-test-image is missing"

std::vector<std::uint8_t> Bytes(const std::string& path) {
  return fs::exists(path) ? test::ReadWholeFile(path) : std::vector<std::uint8_t>{};
}

TEST(OutputSafetyCli, OutputsNeverLandOnInputsOrExistingFiles) {
  REQUIRE_RECOVERY(r);
  test::TempDir tmp;
  const std::string existing = tmp.file("existing.mdf");
  std::ofstream(existing) << "an earlier output the operator keeps";
  const std::string sysinfo = r.set + "/sysinfo";
  const std::string allmdf = r.set + "/allmdf";
  auto assemble = [&](const std::string& out) {
    return std::vector<std::string>{"assemble", r.set, "--head", r.head, "--out", out, "--source", r.image};
  };
  auto combine = [&](const std::string& out) {
    return std::vector<std::string>{"combine", r.set, "--head", r.head, "--out", out, "--source", r.image};
  };
  auto export_to = [&](const std::string& out) {
    return std::vector<std::string>{"export", r.mdf, "--to", out, "--format", "sql"};
  };
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const std::string&)> verb;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"assemble onto the source", assemble, r.image},
      {"assemble onto a set file", assemble, allmdf},
      {"assemble onto the set's sysinfo", assemble, sysinfo},
      {"assemble onto the head file", assemble, r.head},
      {"assemble onto an existing file", assemble, existing},
      {"combine onto the source", combine, r.image},
      {"combine onto a set file", combine, sysinfo},
      {"combine onto an existing file", combine, existing},
      {"export onto the data file it reads", export_to, r.mdf},
      {"export onto an existing file", export_to, existing},
      {"repair of the source", [&](const std::string& out) {
         return std::vector<std::string>{"repair", out, "--set", r.set, "--source", r.image};
       }, r.image},
      {"repair of a set file", [&](const std::string& out) {
         return std::vector<std::string>{"repair", out, "--set", r.set, "--source", r.image};
       }, r.head},
      {"scan into the folder of an earlier set", [&](const std::string& out) {
         return std::vector<std::string>{"scan", r.image, "--out", out};
       }, r.set},
      {"scan onto the image itself", [&](const std::string& out) {
         return std::vector<std::string>{"scan", r.image, "--out", out};
       }, r.image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = fs::is_directory(c.target) ? Bytes(c.target + "/allmdf") : Bytes(c.target);
    const test::CommandResult run = RunMdfsalvage(c.verb(c.target), tmp.dir(), "C");
    EXPECT_TRUE(run.exit_code == 1 || run.exit_code == 2) << run.exit_code << "\n" << run.err;
    EXPECT_NE(run.err.find(c.target), std::string::npos) << run.err;
    const auto after = fs::is_directory(c.target) ? Bytes(c.target + "/allmdf") : Bytes(c.target);
    EXPECT_TRUE(before == after) << c.target << " was changed";
  }
  // With --force an existing output is replaced, and only by a whole one.
  const test::CommandResult forced = RunMdfsalvage(
      {"assemble", r.set, "--head", r.head, "--out", existing, "--force"}, tmp.dir(), "C");
  EXPECT_NE(forced.exit_code, 1) << forced.err;
  EXPECT_EQ(Bytes(existing), Bytes(r.mdf));
  EXPECT_FALSE(fs::exists(existing + ".incomplete"));
}

// Killed at different moments, each writer leaves under the final name nothing
// or the whole output: the one an uninterrupted run writes.
TEST(OutputSafetyCli, AKilledRunLeavesNothingIncompleteUnderTheFinalName) {
  REQUIRE_RECOVERY(r);
  test::TempDir tmp;
  struct Writer {
    const char* name;
    std::vector<std::string> args;  // OUT stands for the output
    const char* extension;          // of the output: the export's format follows it
    bool folder;
  };
  const std::vector<Writer> writers = {
      {"assemble", {"assemble", r.set, "--head", r.head, "--out", "OUT"}, ".mdf", false},
      {"combine", {"combine", r.set, "--head", r.head, "--out", "OUT"}, ".mdf", false},
      {"export sqlite", {"export", r.mdf, "--to", "OUT"}, ".sqlite", false},
      {"export sql", {"export", r.mdf, "--to", "OUT"}, ".sql", false},
      {"export jsonl", {"export", r.mdf, "--to", "OUT"}, ".jsonl", false},
      {"export csv", {"export", r.mdf, "--to", "OUT", "--format", "csv"}, "", true},
  };
  auto with_out = [](std::vector<std::string> args, const std::string& out) {
    for (std::string& a : args)
      if (a == "OUT") a = out;
    return args;
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string whole = tmp.file(std::string(w.name) + "-whole" + w.extension);
    ASSERT_NE(RunMdfsalvage(with_out(w.args, whole), tmp.dir(), "C").exit_code, 1);
    int kills = 0;
    for (const char* after : {"0.01", "0.02", "0.05", "0.15", "0.3", "0.6", "1.2"}) {
      const std::string out = tmp.file(std::string(w.name) + "-killed-" + after + w.extension);
      const test::CommandResult run =
          RunMdfsalvage(with_out(w.args, out), tmp.dir(), "C", std::string("timeout -s KILL ") + after + " env ");
      kills += run.exit_code != 0 && run.exit_code != 3;
      if (w.folder) {
        // Every table file there is whole.
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(out, ec)) {
          const std::string name = e.path().filename().string();
          if (name.ends_with(".incomplete")) continue;
          EXPECT_EQ(Bytes(e.path().string()), Bytes(whole + "/" + name)) << out << "/" << name;
        }
      } else if (fs::exists(out)) {
        if (std::string(w.name) == "export sqlite") {
          const std::string check = "sqlite3 '" + out + "' 'PRAGMA integrity_check' > '" + out + ".check'";
          ASSERT_EQ(std::system(check.c_str()), 0);
          std::ifstream in(out + ".check");
          std::string line;
          std::getline(in, line);
          EXPECT_EQ(line, "ok");
          EXPECT_EQ(fs::file_size(out), fs::file_size(whole));
        } else {
          EXPECT_EQ(Bytes(out), Bytes(whole)) << out << " is under its final name but not whole";
        }
      }
    }
    EXPECT_GT(kills, 0) << "no run was killed before it ended: the moments are too late to test anything";
  }
}

// A full disk (a file-size limit, the same failed writes) ends every writer with a
// non-zero status and the reason on stderr, and leaves nothing under the final name.
TEST(OutputSafetyCli, AFullDiskFailsLoudlyAndLeavesNoCompleteLookingOutput) {
  REQUIRE_RECOVERY(r);
  test::TempDir tmp;
  const std::vector<std::vector<std::string>> writers = {
      {"assemble", r.set, "--head", r.head, "--out", "OUT"},
      {"combine", r.set, "--head", r.head, "--out", "OUT"},
      {"export", r.mdf, "--to", "OUT.sqlite"},
      {"export", r.mdf, "--to", "OUT.sql"},
      {"export", r.mdf, "--to", "OUT.jsonl"},
      {"scan", r.image, "--out", "OUT"},
  };
  int n = 0;
  for (std::vector<std::string> args : writers) {
    const std::string out = tmp.file("full-" + std::to_string(++n));
    for (std::string& a : args)
      if (a.rfind("OUT", 0) == 0) a = out + a.substr(3);
    SCOPED_TRACE(args[0] + " " + args.back());
    // 2 KiB per file: less than the first page of any of these outputs.
    const test::CommandResult run = RunMdfsalvage(args, tmp.dir(), "C", "trap '' XFSZ; ulimit -f 4; ");
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    // SQLite names the failure in its own words, without the system's.
    EXPECT_TRUE(run.err.find("File too large") != std::string::npos ||
                run.err.find(".sqlite.incomplete: disk I/O error") != std::string::npos)
        << run.err;
    // A fragment set is a folder of working files the next step reads and checks.
    if (args[0] == "scan") continue;
    const std::string target = args[0] == "export" ? args[3] : out;
    EXPECT_FALSE(fs::exists(target)) << target;
  }
  // A deep repair whose evidence report cannot be rewritten: the file and its
  // report no longer say the same, which fails the run.
  const std::string copy = tmp.file("repair.mdf");
  fs::copy_file(r.mdf, copy);
  std::vector<std::uint8_t> report = test::ReadWholeFile(r.mdf + ".pages.tsv");
  std::string text(report.begin(), report.end());
  const auto line = text.find("\n40\t");
  ASSERT_NE(line, std::string::npos);
  const auto status = line + 4, end = text.find('\t', status);
  text.replace(status, end - status, "damaged");
  std::ofstream(copy + ".pages.tsv", std::ios::binary) << text;
  const test::CommandResult repair = RunMdfsalvage({"repair", copy, "--set", r.set, "--source", r.image}, tmp.dir(),
                                                   "C", "trap '' XFSZ; ulimit -f 4; ");
  EXPECT_EQ(repair.exit_code, 1) << repair.out << repair.err;
  EXPECT_NE(repair.err.find("File too large"), std::string::npos) << repair.err;
}

// On a real small file system (a tmpfs, where this machine lets the test mount one):
// the scan asks for the room left as its set grows and stops with both figures
// before the disk is full; an assembly that cannot fit is refused before it starts.
TEST(OutputSafetyCli, ASmallFileSystemIsNeverFilled) {
  REQUIRE_RECOVERY(r);
  test::TempDir tmp;
  const std::string mount = tmp.file("small");
  fs::create_directories(mount);
  if (std::system(("mount -t tmpfs -o size=16M tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount '" + at + "'").c_str()); }
  } unmount{mount};
  const test::CommandResult scan = RunMdfsalvage({"scan", r.image, "--out", mount + "/set"}, tmp.dir(), "C");
  EXPECT_EQ(scan.exit_code, 1) << scan.out << scan.err;
  EXPECT_NE(scan.err.find("not enough space: the fragment set holds"), std::string::npos) << scan.err;
  std::ofstream(mount + "/ballast", std::ios::binary) << std::string(15 << 20, 'x');
  const test::CommandResult assemble =
      RunMdfsalvage({"assemble", r.set, "--head", r.head, "--out", mount + "/out.mdf"}, tmp.dir(), "C");
  EXPECT_EQ(assemble.exit_code, 1) << assemble.out << assemble.err;
  EXPECT_NE(assemble.err.find("not enough space"), std::string::npos) << assemble.err;
  EXPECT_FALSE(fs::exists(mount + "/out.mdf"));
}

}  // namespace
}  // namespace mdfs
