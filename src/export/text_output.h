// A text file written through a large buffer; every failure is kept, so the
// caller checks once at Close. It is written as "<name>.incomplete" and takes its
// name at Close only when every byte was written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mdfs {

class TextOutput {
 public:
  TextOutput() = default;
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Creates or truncates path; fails with the system's reason when it cannot.
  Status Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  // The buffer is appended to directly and written out past a threshold.
  std::string& buffer() { return buffer_; }
  void Write(std::string_view text) { buffer_.append(text); }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes out the buffer, closes and gives the file its name; fails with the
  // system's reason of the first write that failed (the file then goes). An output
  // not open has nothing to close.
  Status Close();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void Flush();
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::string path_;
  std::string reason_;  // the system's reason of the first failed write
  bool failed_ = false;
};

}  // namespace mdfs
