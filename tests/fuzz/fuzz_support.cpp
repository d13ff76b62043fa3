/*
 * Gives the fuzz targets one scratch folder per process, made on the first ScratchDir() call along
 * with the file-size cap and log folder, and removed when the process ends. Targets empty it with
 * ClearScratch() at the start of each input, then write and append files there. InputReader reads
 * little-endian fields from the front of the input, and ScriptedAnswers pops its queued answers in
 * order.
 */
#include "fuzz_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mdfs::fuzz {

namespace {

std::string MakeScratchDir() {
  std::string base = "/dev/shm";
  // When /dev/shm cannot be written to, the folder goes under TMPDIR, or under /tmp if TMPDIR is
  // unset or empty.
  if (::access(base.c_str(), W_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = base + "/mdfs-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  // A write past the cap fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{static_cast<rlim_t>(kScratchFileLimit), static_cast<rlim_t>(kScratchFileLimit)};
  rlimit old{};
  // An existing finite hard limit below the cap wins, because an unprivileged process cannot raise
  // its hard limit and setrlimit would fail.
  if (::getrlimit(RLIMIT_FSIZE, &old) == 0 && old.rlim_max != RLIM_INFINITY && old.rlim_max < limit.rlim_max)
    limit.rlim_cur = limit.rlim_max = old.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // The diagnostic log goes into the scratch folder and is emptied with it.
  ::setenv("MDFSALVAGE_LOG_DIR", (pattern + "/log").c_str(), 1);
  return pattern + "/";
}

struct ScratchHolder {
  std::string dir = MakeScratchDir();
  ~ScratchHolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string& ScratchDir() {
  // As a function-local static, the folder is made on first use and its destructor removes it at
  // process exit.
  static ScratchHolder holder;
  return holder.dir;
}

void ClearScratch() {
  std::error_code ec;
  // The error_code overloads keep a failed listing or removal from throwing; such failures are
  // ignored.
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), ec)) std::filesystem::remove_all(entry.path(), ec);
}

bool WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // With size 0 this only creates or truncates the file, which is how the fragment-set target
  // starts each file before appending to it.
  std::ofstream out(ScratchDir() + name, std::ios::binary | std::ios::trunc);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool AppendScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(ScratchDir() + name, std::ios::binary | std::ios::app);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Past the end, it returns 0 without moving pos_.
std::uint8_t InputReader::U8() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint16_t InputReader::U16() {
  const std::uint16_t lo = U8();
  // The low byte is read first, in its own statement, so bytes 0x34 0x12 give 0x1234.
  return static_cast<std::uint16_t>(lo | (U8() << 8));
}

std::uint32_t InputReader::U32() {
  const std::uint32_t lo = U16();
  return lo | (static_cast<std::uint32_t>(U16()) << 16);
}

std::vector<std::uint8_t> InputReader::Bytes(std::size_t n) {
  n = std::min(n, Remaining());
  std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return out;
}

namespace {
const bool kVerbose = std::getenv("MDFS_FUZZ_VERBOSE") != nullptr;
}  // namespace

void ScriptedAnswers::tell(std::string_view text, std::string_view) {
  if (kVerbose) std::fprintf(stderr, "tell: %.*s\n", static_cast<int>(text.size()), text.data());
}

void ScriptedAnswers::memo_line(MemoId, std::string_view line) {
  if (kVerbose) std::fprintf(stderr, "memo: %.*s\n", static_cast<int>(line.size()), line.data());
}

bool ScriptedAnswers::ask(std::string_view, std::string_view) {
  // An empty queue answers No.
  if (answers.empty()) return false;
  const bool a = answers.front();
  answers.pop_front();
  return a;
}

std::string ScriptedAnswers::input_text(std::string_view, std::string_view, std::string_view default_text) {
  if (inputs.empty()) return std::string(default_text);
  std::string a = std::move(inputs.front());
  inputs.pop_front();
  return a;
}

}  // namespace mdfs::fuzz
