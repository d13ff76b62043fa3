#include "scan/sector_source.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <limits>

#include "core/page.h"
#include "core/rounding.h"

namespace mdfs {

SectorSource::~SectorSource() { Close(); }

void SectorSource::Close() {
  file_ = BinaryFile();
  block_device_ = false;
}

bool SectorSource::Open(const std::string& path) {
  Close();
  BinaryFile file = BinaryFile::OpenRead(path);
  if (!file.is_open()) return false;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    return false;  // directories, pipes and character devices are no sector source
  }
  file_ = std::move(file);
  block_device_ = S_ISBLK(st.st_mode);
  return true;
}

bool SectorSource::IsFile(const std::string& path) const {
  struct stat mine {}, other {};
  if (!file_.is_open() || ::fstat(file_.fd(), &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

std::int64_t SectorSource::SizeInSectors() const {
  if (!file_.is_open()) return -1;
  if (block_device_) {
    std::uint64_t bytes = 0;
    if (::ioctl(file_.fd(), BLKGETSIZE64, &bytes) != 0) return -1;
    return static_cast<std::int64_t>(bytes / kSectorSize);
  }
  const std::int64_t size = file_.Size();
  if (size < 0) return -1;
  return RoundedQuotient(static_cast<std::uint64_t>(size), kSectorSize);
}

int SectorSource::ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count) {
  constexpr std::int64_t kMaxStart = std::numeric_limits<std::int64_t>::max() / 512;
  if (!file_.is_open() || start < 0 || start > kMaxStart) return kReadSeekFailed;
  if (TotalSectors > 0 && count > TotalSectors - start) count = TotalSectors - start;
  // A read starting past the end of the source asks for a negative count: nothing
  // can arrive, and nothing is written into the caller's buffer.
  if (count < 0) return kReadShort;
  const std::size_t want = static_cast<std::size_t>(count) * kSectorSize;
  const std::int64_t offset = start * static_cast<std::int64_t>(kSectorSize);
  return file_.ReadAt(offset, MutableByteSpan(buffer, want)) == want ? kReadOk : kReadShort;
}

}  // namespace mdfs
