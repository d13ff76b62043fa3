/*
 * Tests the two ends of writing an output file: CheckOutputTarget vets a path before anything is
 * written, and CommitOutput renames the finished incomplete file onto the final name.
 * CheckOutputTarget returns an empty string to allow a path, otherwise a reason.
 */
#include "core/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

namespace fs = std::filesystem;

TEST(CheckOutputTarget, RefusesInputsSetFilesFoldersAndExistingFilesUnlessForced) {
  test::TempDir tmp;
  fs::create_directories(tmp.file("set"));
  std::ofstream(tmp.file("disk.img")) << "source";
  std::ofstream(tmp.file("set/sysinfo")) << "8";
  std::ofstream(tmp.file("old.mdf")) << "kept";
  fs::create_symlink(tmp.file("disk.img"), tmp.file("link.img"));
  // disk.img is an input file of the run and set/ a folder being read.
  const RunInputs inputs{{tmp.file("disk.img")}, {tmp.file("set/")}};
  struct Case {
    std::string path;
    bool force;
    std::string refused_because;  // a part of the reason; empty: allowed
  };
  // Force only allows overwriting an unrelated existing file; a path reaching an input through a
  // link or "..", a file of the set, a folder and an empty path are refused even when forced.
  const std::vector<Case> cases = {
      {tmp.file("disk.img"), true, "是本次读取的文件"},
      {tmp.file("link.img"), true, "是本次读取的文件"},                 // the same file under a link
      {tmp.file("set/../disk.img"), true, "是本次读取的文件"},
      {tmp.file("set/sysinfo"), true, "是正在读取的碎片集"},           // an existing file of the set
      {tmp.file("set/new.mdf"), false, ""},                            // a new file beside the set's
      {tmp.file("set"), true, "是文件夹"},
      {tmp.file("old.mdf"), false, "已存在"},
      {tmp.file("old.mdf"), true, ""},
      {tmp.file("new.mdf"), false, ""},
      {"", true, "没有给出输出路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.force ? " --force" : ""));
    const std::string why = CheckOutputTarget(c.path, inputs, c.force);
    // A refusal is matched on part of its reason, so the rest of the text may name the path.
    if (c.refused_because.empty()) EXPECT_EQ(why, "");
    else EXPECT_NE(why.find(c.refused_because), std::string::npos) << why;
  }
}

TEST(CommitOutput, RenamesACompleteFileOverTheOldOne) {
  test::TempDir tmp;
  std::ofstream(tmp.file("out.sql")) << "old";
  std::ofstream(IncompletePath(tmp.file("out.sql"))) << "new and whole";
  const Status committed = CommitOutput(IncompletePath(tmp.file("out.sql")), tmp.file("out.sql"));
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_FALSE(fs::exists(IncompletePath(tmp.file("out.sql"))));
  std::ifstream in(tmp.file("out.sql"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "new and whole");
  // A missing incomplete file fails, with the system's reason carried in the message.
  const Status gone = CommitOutput(tmp.file("gone.incomplete"), tmp.file("gone"));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("No such file or directory"), std::string::npos) << gone.error().message;
}

}  // namespace
}  // namespace mdfs
