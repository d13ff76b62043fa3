// A text file written through a large buffer; every failure is kept, so the
// caller checks once at Close. It is written as "<name>.incomplete" and takes its
// name at Close only when every byte was written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mdfs {

class TextOutput {
 public:
  TextOutput() = default;
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Creates or truncates path; false (with the system's reason in error) when it cannot.
  bool Open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  // The buffer is appended to directly and written out past a threshold.
  std::string& buffer() { return buffer_; }
  void Write(std::string_view text) { buffer_.append(text); }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes out the buffer and closes; false when any write failed.
  bool Close(std::string& error);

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
