#include "export/text_output.h"

#include <cerrno>
#include <cstring>

namespace mdfs {

TextOutput::~TextOutput() {
  if (file_) std::fclose(file_);
}

bool TextOutput::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  buffer_.reserve(kFlushAt * 2);
  return true;
}

void TextOutput::Flush() {
  if (file_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  buffer_.clear();
}

bool TextOutput::Close(std::string& error) {
  if (!file_) return false;
  Flush();
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) error = path_ + ": writing failed (" + std::strerror(errno) + ")";
  return !failed_;
}

}  // namespace mdfs
