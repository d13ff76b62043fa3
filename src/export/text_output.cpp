#include "export/text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/output_file.h"

namespace mdfs {

TextOutput::~TextOutput() {
  if (file_) std::fclose(file_);  // not closed: stays "<name>.incomplete"
}

Status TextOutput::Open(const std::string& path) {
  file_ = std::fopen(IncompletePath(path).c_str(), "wb");
  if (!file_) return Error{IncompletePath(path) + ": " + std::strerror(errno)};
  path_ = path;
  buffer_.reserve(kFlushAt * 2);
  return Status::Ok();
}

void TextOutput::Flush() {
  if (file_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() && !failed_) {
    failed_ = true;
    reason_ = std::strerror(errno);
  }
  buffer_.clear();
}

Status TextOutput::Close() {
  if (!file_) return Status::Ok();
  Flush();
  if (std::fflush(file_) != 0 && !failed_) {
    failed_ = true;
    reason_ = std::strerror(errno);
  }
  if (std::fclose(file_) != 0 && !failed_) {
    failed_ = true;
    reason_ = std::strerror(errno);
  }
  file_ = nullptr;
  if (failed_) {
    // A file cut short by a failed write is of no use and takes room the
    // operator may need: it goes.
    std::remove(IncompletePath(path_).c_str());
    return Error{path_ + ": writing failed (" + reason_ + ")"};
  }
  return CommitOutput(IncompletePath(path_), path_);
}

}  // namespace mdfs
