// The sector source: the one volume, disk or image file the program reads raw.
//
// Everything below the page level reads the source through ReadSectors, in whole
// 512-byte sectors addressed from the start of the source. The source is always
// opened read-only; opening another one replaces the previous one.
//
// An image file that is a disk container (E01, VHD/VHDX, VMDK, QCOW; see
// container_media.h) is read through its library: the sectors are those of the
// disk it holds. A view narrows the source to a part of it (one partition, or one
// scan window of a disk larger than 32-bit sector numbers reach): sector 0 is then
// the view's first sector and the size is the view's.
//
// Result codes of ReadSectors:
//   0  the requested sectors (after clamping at TotalSectors) are in the buffer
//   2  the start sector cannot be positioned (negative, or its byte offset overflows)
//   3  fewer bytes arrived than the clamped count asks for
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/binary_file.h"
#include "scan/container_media.h"

namespace mdfs {

inline constexpr int kReadOk = 0;
inline constexpr int kReadSeekFailed = 2;
inline constexpr int kReadShort = 3;

class SectorSource {
 public:
  SectorSource() = default;
  virtual ~SectorSource();
  SectorSource(const SectorSource&) = delete;
  SectorSource& operator=(const SectorSource&) = delete;

  // Opens path read-only (an image file, a disk container or a block device),
  // replacing the source open before. False when it cannot be opened; the previous
  // source is closed then, and OpenError() says why when the reason is known (a
  // container that cannot be read: missing segment, parent or extent, corrupt header).
  virtual bool Open(const std::string& path);
  void Close();
  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return file_.path(); }
  bool IsBlockDevice() const { return block_device_; }
  const std::string& OpenError() const { return open_error_; }
  ContainerKind Container() const { return container_; }
  // True when path names the open source or a file it reads (a segment, extent or
  // parent of a container): the same device and inode.
  bool IsFile(const std::string& path) const;

  // Narrows the source to sectors first .. first + sectors - 1 of the whole source.
  // False (view unchanged) when that range does not lie inside the source.
  bool SetView(std::int64_t first, std::int64_t sectors);
  void ClearView() { view_first_ = 0, view_sectors_ = -1; }
  // The whole source's sector of the view's sector 0 (0 without a view).
  std::int64_t ViewFirstSector() const { return view_first_; }
  // Size of the whole source in sectors, whatever the view.
  std::int64_t WholeSizeInSectors() const;
  // The descriptor of a raw image or block device (-1 for a container).
  int RawFd() const { return media_ ? -1 : file_.fd(); }
  // Reads bytes of the whole source (view ignored): what partition probing sees.
  bool ReadWholeBytes(std::int64_t offset, MutableByteSpan out);

  // Where data may lie from sector s on: sets first (>= s) and end (> first) to the
  // next run of sectors that may hold data. Holes of a sparse image file hold none
  // and are skipped; other sources report everything from s to the end as data.
  // first = end = SizeInSectors() when no data follows s.
  virtual void NextDataRun(std::int64_t s, std::int64_t& first, std::int64_t& end) const;

  // Size of the open source in sectors: a block device's byte size / 512, an image
  // file's byte size / 512 rounded to the nearest integer (halves to even). -1 when
  // nothing is open or the size cannot be found.
  virtual std::int64_t SizeInSectors() const;

  // Reads count sectors from start into buffer, which must hold count * 512 bytes.
  // When TotalSectors > 0 a read reaching past it is cut at TotalSectors; the part of
  // the buffer that was not read keeps its old content.
  virtual int ReadSectors(std::uint8_t* buffer, std::int64_t start, std::int64_t count);

  // Number of sectors of the source as the last scan set it; 0 = no clamping.
  std::int64_t TotalSectors = 0;

 private:
  BinaryFile file_;
  bool block_device_ = false;
  ContainerKind container_ = ContainerKind::Raw;
  std::unique_ptr<MediaReader> media_;
  std::string open_error_;
  std::int64_t view_first_ = 0;
  std::int64_t view_sectors_ = -1;  // -1: no view
};

}  // namespace mdfs
