// A file opened for positioned reads and appends, with 64-bit offsets.
//
// Sources are never written: OpenRead opens read-only. Files the program writes
// (fragment sets, data files, bitmap copies) are created with Create (create or
// truncate) or reopened with OpenAppend. The object owns its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace mdfs {

class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  static BinaryFile OpenRead(const std::string& path);
  static BinaryFile Create(const std::string& path);      // create or truncate, read-write
  static BinaryFile OpenAppend(const std::string& path);  // existing file, writes go to its end
  static BinaryFile OpenWrite(const std::string& path);   // existing file, read-write, no truncation

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  void Close();

  // Bytes read at offset: fewer than asked at the end of the file or on an error.
  std::size_t ReadAt(std::int64_t offset, MutableByteSpan out) const;
  // Writes all bytes at offset; false on any failure.
  bool WriteAt(std::int64_t offset, ByteSpan data);
  // Appends all bytes at the end of the file; false on any failure.
  bool Append(ByteSpan data);
  // Size in bytes; -1 when it cannot be found.
  std::int64_t Size() const;
  // True when path names the file open here (the same device and inode), under
  // whatever name it was opened.
  bool IsFile(const std::string& path) const;
  int fd() const { return fd_; }

 private:
  BinaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace mdfs
