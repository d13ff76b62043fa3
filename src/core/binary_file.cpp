/*
 * Wraps one POSIX file descriptor per BinaryFile. The static openers hand the result of open()
 * straight to the private constructor, so a failed open yields an object whose is_open() is false
 * and whose reads and writes then return 0 or false. Reads and writes use pread/pwrite at explicit
 * offsets and never move a shared file position.
 */
#include "core/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mdfs {

BinaryFile::~BinaryFile() { Close(); }

// The moved-from object keeps -1, so its destructor's Close does nothing and the descriptor is
// closed once.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before taking the other's; the self-check keeps a
    // self-move from closing its own.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void BinaryFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

BinaryFile BinaryFile::OpenRead(const std::string& path) {
  return BinaryFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
}
BinaryFile BinaryFile::Create(const std::string& path) {
  return BinaryFile(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), path);
}
BinaryFile BinaryFile::OpenAppend(const std::string& path) {
  return BinaryFile(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC), path);
}
BinaryFile BinaryFile::OpenWrite(const std::string& path) {
  return BinaryFile(::open(path.c_str(), O_RDWR | O_CLOEXEC), path);
}

std::size_t BinaryFile::ReadAt(std::int64_t offset, MutableByteSpan out) const {
  if (fd_ < 0 || offset < 0) return 0;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, offset + static_cast<off_t>(done));
    // An interrupted call is retried; 0 (end of file) or an error ends the loop with the bytes
    // read so far, e.g. 4096 asked 1000 bytes before the end gives 1000.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool BinaryFile::WriteAt(std::int64_t offset, ByteSpan data) {
  if (fd_ < 0 || offset < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write fails the whole call, though bytes already written stay in the file.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool BinaryFile::Append(ByteSpan data) {
  if (fd_ < 0) return false;
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    // With a descriptor from OpenAppend, O_APPEND puts each write at the end of the file.
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool BinaryFile::IsFile(const std::string& path) const {
  struct stat mine {}, other {};
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

std::int64_t BinaryFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

}  // namespace mdfs
