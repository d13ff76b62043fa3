// What every fuzz target shares: a scratch folder for the files a target writes, an
// operator that answers from the input instead of a person, and a reader that takes
// the input apart field by field.
//
// The scratch folder lies in /dev/shm when it can (each input writes a few files;
// tmpfs keeps that quick) and is emptied before every input. Files the code under
// test writes are capped at kScratchFileLimit bytes: a size field taken from damaged
// bytes must not fill the disk, and a write past the cap fails as a full disk would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator.h"

namespace mdfs::fuzz {

inline constexpr std::int64_t kScratchFileLimit = 16LL * 1024 * 1024;

// The scratch folder with its final '/', made (and the file-size cap set) on first
// use; removed when the process ends.
const std::string& ScratchDir();
// Removes everything in the scratch folder.
void ClearScratch();
// Writes bytes to ScratchDir() + name; false when the file cannot be written.
bool WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);
// Appends bytes to ScratchDir() + name.
bool AppendScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Takes the input apart from the front; past its end every read gives zeros.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  // At most n bytes, fewer when the input ends first.
  std::vector<std::uint8_t> Bytes(std::size_t n);
  std::vector<std::uint8_t> Rest() { return Bytes(Remaining()); }
  std::size_t Remaining() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// An operator whose answers are scripted by the target (from the input), so that a
// run is the same every time for the same input. What it is told is dropped, or
// printed on stderr when MDFS_FUZZ_VERBOSE is set (to follow one input by hand).
class ScriptedAnswers : public Operator {
 public:
  std::deque<bool> answers;                   // Yes/No; empty: No
  std::deque<std::string> inputs;             // input boxes; empty: the default text
  std::optional<std::string> open_path;       // every open dialog
  std::optional<std::string> save_path;       // every save dialog

  void tell(std::string_view text, std::string_view = {}) override;
  bool ask(std::string_view, std::string_view) override;
  std::optional<std::string> choose_open_path(std::string_view, std::string_view) override { return open_path; }
  std::optional<std::string> choose_save_path(std::string_view, std::string_view) override { return save_path; }
  std::string input_text(std::string_view, std::string_view, std::string_view default_text) override;
  void memo_line(MemoId, std::string_view line) override;
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int) override {}
  void pump() override {}
};

}  // namespace mdfs::fuzz
