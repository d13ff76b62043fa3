// Runs make-test-image (real FAT32/NTFS/whole-disk images with a data file laid
// out fragmented, then deleted, formatted or overwritten) and reads back its facts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mdfs::test {

// One cluster run of the data file before it was lost: run=I file_offset=B bytes=B
// cluster=C clusters=N sector=S sectors=N.
struct ImageRun {
  int index = 0;
  std::int64_t file_offset = 0;
  std::int64_t bytes = 0;
  std::int64_t cluster = 0;
  std::int64_t clusters = 0;
  std::int64_t sector = 0;  // absolute in the image
  std::int64_t sectors = 0;
};

struct TestImage {
  int exit_code = -1;
  bool skipped = false;      // exit code 3: no FUSE for an NTFS image
  std::string skip_reason;   // what the tool said on stderr, for GTEST_SKIP
  std::string image;         // path of the image
  std::string stderr_text;
  std::map<std::string, std::string> facts;  // every key=value line except run=
  std::vector<ImageRun> runs;

  bool ok() const { return exit_code == 0; }
  // A fact as text ("" when absent) or as a number (-1 when absent or not a number).
  std::string Text(const std::string& key) const;
  std::int64_t Number(const std::string& key) const;
};

// Runs MDFS_TOOLS_DIR/make-test-image with args, data_file and dir/image_name.
TestImage MakeTestImage(const std::string& dir, const std::string& image_name, const std::string& data_file,
                        const std::vector<std::string>& args);

// Runs build/mdfsalvage with args; its exit code, stdout and stderr. The tool's
// messages follow the locale: a run is Chinese (the texts tests look for) unless
// it names another locale, e.g. "C".
struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
inline constexpr const char* kChineseLocale = "zh_CN.UTF-8";
// shell_prefix runs before the command in the same shell ("ulimit -f 8; ", "timeout -s KILL 0.2 ").
CommandResult RunMdfsalvage(const std::vector<std::string>& args, const std::string& work_dir,
                            const std::string& locale = kChineseLocale, const std::string& shell_prefix = "");

// The user tables of a `tables` listing: the lines after the version line, up to the
// line that opens the dropped tables' section.
std::vector<std::string> ListedTableNames(const std::string& listing);

// The environment assignments that give a command the locale: LANG set, every
// variable that would override it cleared ("LC_ALL= LC_MESSAGES= LANGUAGE= LANG=...").
std::string LocaleAssignments(const std::string& locale);

// Parses the tool's stdout (exposed for its own test).
void ParseImageFacts(const std::string& text, TestImage& image);

}  // namespace mdfs::test
