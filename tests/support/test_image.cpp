/*
 * Runs the external tools through std::system, with stdout and stderr sent to files that are read
 * back afterward. MakeTestImage turns the tool's key=value output into a TestImage through
 * ParseImageFacts: run= lines become ImageRun entries and other lines become facts. RunMdfsalvage
 * clears the locale variables that would override LANG, so the tool's language follows the locale
 * argument.
 */
#include "support/test_image.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mdfs::test {

namespace {
// Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen).
// Example: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives -1 for empty text or text with trailing characters, such as "12x". A stored -1 therefore
// looks the same as a missing value.
std::int64_t ToNumber(const std::string& s) {
  if (s.empty()) return -1;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  return (end && *end == '\0') ? v : -1;
}
}  // namespace

std::string TestImage::Text(const std::string& key) const {
  auto it = facts.find(key);
  return it == facts.end() ? std::string() : it->second;
}

std::int64_t TestImage::Number(const std::string& key) const { return ToNumber(Text(key)); }

std::string LocaleAssignments(const std::string& locale) {
  return "LC_ALL= LC_MESSAGES= LANGUAGE= LANG=" + Quote(locale) + " ";
}

CommandResult RunMdfsalvage(const std::vector<std::string>& args, const std::string& work_dir, const std::string& locale,
                            const std::string& shell_prefix) {
  // The counter gives each call in the process its own .out and .err names, so runs sharing a
  // work_dir do not overwrite each other.
  static int serial = 0;
  const std::string sep = (!work_dir.empty() && work_dir.back() == '/') ? "" : "/";
  const std::string base = work_dir + sep + "mdfsalvage-run" + std::to_string(++serial);
  std::string cmd = shell_prefix + LocaleAssignments(locale) + Quote(std::string(MDFS_BINARY_DIR) + "/mdfsalvage");
  for (const auto& a : args) cmd += " " + Quote(a);
  // stdin comes from /dev/null, so a prompt in the tool reads end of file instead of blocking the
  // test.
  cmd += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") + " </dev/null";
  CommandResult r;
  int status = std::system(cmd.c_str());
  // The code is -1 when the shell could not start or the command did not exit normally, for
  // example when a timeout prefix kills it.
  r.exit_code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  return r;
}

void ParseImageFacts(const std::string& text, TestImage& image) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Fields are split on whitespace. Fields without '=' and unknown keys are ignored, and a value
    // that is not a number is stored as -1.
    if (line.rfind("run=", 0) == 0) {
      ImageRun run;
      std::istringstream fields(line);
      std::string field;
      while (fields >> field) {
        auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        std::string k = field.substr(0, eq);
        std::int64_t v = ToNumber(field.substr(eq + 1));
        if (k == "run") run.index = static_cast<int>(v);
        else if (k == "file_offset") run.file_offset = v;
        else if (k == "bytes") run.bytes = v;
        else if (k == "cluster") run.cluster = v;
        else if (k == "clusters") run.clusters = v;
        else if (k == "sector") run.sector = v;
        else if (k == "sectors") run.sectors = v;
      }
      image.runs.push_back(run);
      continue;
    }
    // The line is split at its first '=', so later '=' signs stay in the value. A repeated key
    // keeps its last value.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    image.facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

TestImage MakeTestImage(const std::string& dir, const std::string& image_name, const std::string& data_file,
                        const std::vector<std::string>& args) {
  TestImage image;
  const std::string sep = (!dir.empty() && dir.back() == '/') ? "" : "/";
  image.image = dir + sep + image_name;
  const std::string out = dir + sep + image_name + ".facts";
  const std::string err = dir + sep + image_name + ".err";
  std::string cmd = Quote(std::string(MDFS_TOOLS_DIR) + "/make-test-image");
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " " + Quote(data_file) + " " + Quote(image.image) + " >" + Quote(out) + " 2>" + Quote(err);
  int status = std::system(cmd.c_str());
  image.exit_code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  image.stderr_text = Slurp(err);
  ParseImageFacts(Slurp(out), image);
  // Exit code 3 is treated as a skip, with the tool's stderr text kept as the reason.
  if (image.exit_code == 3) {
    image.skipped = true;
    image.skip_reason = "make-test-image cannot mount NTFS through FUSE here: " + image.stderr_text;
  }
  return image;
}

std::vector<std::string> ListedTableNames(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream in(listing);
  std::string line;
  std::getline(in, line);  // the version
  // Reading stops at the first line starting with "-- ". Empty lines are left out, and the loop
  // ends with the input if no such line exists.
  while (std::getline(in, line) && line.rfind("-- ", 0) != 0)
    if (!line.empty()) names.push_back(line);
  return names;
}

}  // namespace mdfs::test
