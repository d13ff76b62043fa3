#include "scan/sector_source.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "core/page.h"
#include "core/rounding.h"

namespace mdfs {

SectorSource::~SectorSource() { Close(); }

void SectorSource::Close() {
  media_.reset();
  file_ = BinaryFile();
  block_device_ = false;
  container_ = ContainerKind::Raw;
  ClearView();
}

bool SectorSource::Open(const std::string& path_given) {
  // A copy: the caller may pass path() of this very source, which Close() frees.
  const std::string path = path_given;
  Close();
  open_error_.clear();
  BinaryFile file = BinaryFile::OpenRead(path);
  if (!file.is_open()) return false;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    return false;  // directories, pipes and character devices are no sector source
  }
  if (S_ISREG(st.st_mode)) {
    // A container names itself in its first sector (a fixed VHD in its last).
    std::array<std::uint8_t, kSectorSize> first{}, last{};
    const std::size_t got = file.ReadAt(0, first);
    const std::int64_t size = file.Size();
    std::size_t got_last = 0;
    if (size >= 2 * static_cast<std::int64_t>(kSectorSize)) got_last = file.ReadAt(size - kSectorSize, last);
    container_ = RecogniseContainer(ByteSpan(first.data(), got), ByteSpan(last.data(), got_last));
    if (container_ != ContainerKind::Raw) {
      Result<std::unique_ptr<MediaReader>> media = OpenContainerMedia(path, container_);
      if (!media) {
        open_error_ = media.error().message;
        container_ = ContainerKind::Raw;
        return false;
      }
      media_ = std::move(*media);
    }
  }
  file_ = std::move(file);
  block_device_ = S_ISBLK(st.st_mode);
  return true;
}

bool SectorSource::IsFile(const std::string& path) const {
  struct stat mine {}, other {};
  if (!file_.is_open() || ::stat(path.c_str(), &other) != 0) return false;
  if (::fstat(file_.fd(), &mine) == 0 && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino) return true;
  if (media_) {
    for (const std::string& f : media_->Files()) {
      if (::stat(f.c_str(), &mine) == 0 && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino) return true;
    }
  }
  return false;
}

std::int64_t SectorSource::WholeSizeInSectors() const {
  if (!file_.is_open()) return -1;
  if (media_) return RoundedQuotient(static_cast<std::uint64_t>(media_->MediaBytes()), kSectorSize);
  if (block_device_) {
    std::uint64_t bytes = 0;
    if (::ioctl(file_.fd(), BLKGETSIZE64, &bytes) != 0) return -1;
    return static_cast<std::int64_t>(bytes / kSectorSize);
  }
  const std::int64_t size = file_.Size();
  if (size < 0) return -1;
  return RoundedQuotient(static_cast<std::uint64_t>(size), kSectorSize);
}

std::int64_t SectorSource::SizeInSectors() const {
  if (!file_.is_open()) return -1;
  if (view_sectors_ >= 0) return view_sectors_;
  return WholeSizeInSectors();
}

bool SectorSource::SetView(std::int64_t first, std::int64_t sectors) {
  const std::int64_t whole = WholeSizeInSectors();
  if (first < 0 || sectors < 0 || whole < 0 || first > whole || sectors > whole - first) return false;
  view_first_ = first;
  view_sectors_ = sectors;
  return true;
}

bool SectorSource::ReadWholeBytes(std::int64_t offset, MutableByteSpan out) {
  if (!file_.is_open() || offset < 0) return false;
  if (media_) {
    if (offset > media_->MediaBytes() || static_cast<std::int64_t>(out.size()) > media_->MediaBytes() - offset) {
      return false;
    }
    return media_->ReadAt(offset, out);
  }
  return file_.ReadAt(offset, out) == out.size();
}

void SectorSource::NextDataRun(std::int64_t s, std::int64_t& first, std::int64_t& end) const {
  const std::int64_t size = std::max<std::int64_t>(SizeInSectors(), 0);
  first = std::clamp<std::int64_t>(s, 0, size);
  end = size;
  if (media_ && first < size) {
    // A container that knows where it holds nothing: its next run that may hold data.
    constexpr auto kSector = static_cast<std::int64_t>(kSectorSize);
    const MediaReader::DataRun run = media_->NextDataRun((view_first_ + first) * kSector);
    first = std::clamp<std::int64_t>(run.first / kSector - view_first_, first, size);
    end = std::clamp<std::int64_t>((run.end + kSector - 1) / kSector - view_first_, first, size);
    if (end <= first && first < size) end = size;  // never report an empty run before the end
    return;
  }
  if (media_ || block_device_ || !file_.is_open() || first >= size) return;
  // A sparse image file: ask the file system where its next data lies.
  const off_t at = static_cast<off_t>((view_first_ + first) * static_cast<std::int64_t>(kSectorSize));
  const off_t data = ::lseek(file_.fd(), at, SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) first = end = size;  // only a hole follows
    return;
  }
  const off_t hole = ::lseek(file_.fd(), data, SEEK_HOLE);
  const std::int64_t data_sector = data / static_cast<off_t>(kSectorSize) - view_first_;
  first = std::clamp<std::int64_t>(data_sector, first, size);
  if (hole > data) {
    const std::int64_t hole_sector = (hole + static_cast<off_t>(kSectorSize) - 1) / static_cast<off_t>(kSectorSize);
    end = std::clamp<std::int64_t>(hole_sector - view_first_, first, size);
  }
  if (end <= first && first < size) end = size;  // never report an empty run before the end
}

int SectorSource::ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count) {
  constexpr std::int64_t kMaxStart = std::numeric_limits<std::int64_t>::max() / 512;
  if (!file_.is_open() || start < 0 || start > kMaxStart - view_first_) return kReadSeekFailed;
  if (TotalSectors > 0 && count > TotalSectors - start) count = TotalSectors - start;
  // A read starting past the end of the source asks for a negative count: nothing
  // can arrive, and nothing is written into the caller's buffer.
  if (count < 0) return kReadShort;
  // A view ends where its part of the source ends: what lies beyond is not read.
  std::int64_t avail = count;
  if (view_sectors_ >= 0) avail = std::clamp<std::int64_t>(view_sectors_ - start, 0, count);
  const std::int64_t offset = (view_first_ + start) * static_cast<std::int64_t>(kSectorSize);
  if (media_) {
    const std::int64_t media_bytes = media_->MediaBytes();
    std::int64_t want = avail * static_cast<std::int64_t>(kSectorSize);
    if (offset >= media_bytes) want = 0;
    else want = std::min(want, media_bytes - offset);
    if (want > 0 && !media_->ReadAt(offset, MutableByteSpan(buffer, static_cast<std::size_t>(want)))) return kReadShort;
    return want == count * static_cast<std::int64_t>(kSectorSize) ? kReadOk : kReadShort;
  }
  const std::size_t want = static_cast<std::size_t>(avail) * kSectorSize;
  const std::size_t got = file_.ReadAt(offset, MutableByteSpan(buffer, want));
  return got == want && avail == count ? kReadOk : kReadShort;
}

}  // namespace mdfs
