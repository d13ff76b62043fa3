#include "scan/sector_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/page.h"
#include "core/rounding.h"

namespace mdfs {

SectorSource::~SectorSource() { Close(); }

void SectorSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  block_device_ = false;
  path_.clear();
}

bool SectorSource::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    // Directories, pipes and character devices are no sector source.
    ::close(fd);
    return false;
  }
  fd_ = fd;
  block_device_ = S_ISBLK(st.st_mode);
  path_ = path;
  return true;
}

bool SectorSource::IsFile(const std::string& path) const {
  struct stat mine {}, other {};
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

std::int64_t SectorSource::SizeInSectors() const {
  if (fd_ < 0) return -1;
  if (block_device_) {
    std::uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return -1;
    return static_cast<std::int64_t>(bytes / kSectorSize);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return -1;
  return RoundedQuotient(static_cast<std::uint64_t>(st.st_size), kSectorSize);
}

int SectorSource::ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count) {
  constexpr std::int64_t kMaxStart = std::numeric_limits<std::int64_t>::max() / 512;
  if (fd_ < 0 || start < 0 || start > kMaxStart) return kReadSeekFailed;
  if (TotalSectors > 0 && count > TotalSectors - start) count = TotalSectors - start;
  // A read starting past the end of the source asks for a negative count: nothing
  // can arrive, and nothing is written into the caller's buffer.
  if (count < 0) return kReadShort;
  const std::size_t want = static_cast<std::size_t>(count) * kSectorSize;
  const off_t offset = static_cast<off_t>(start) * static_cast<off_t>(kSectorSize);
  std::size_t done = 0;
  while (done < want) {
    ssize_t n = ::pread(fd_, buffer + done, want - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done == want ? kReadOk : kReadShort;
}

}  // namespace mdfs
