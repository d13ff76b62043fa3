// The sector source: the one volume, disk or image file the program reads raw.
//
// Everything below the page level reads the source through ReadSectors, in whole
// 512-byte sectors addressed from the start of the source. The source is always
// opened read-only; opening another one replaces the previous one.
//
// Result codes of ReadSectors:
//   0  the requested sectors (after clamping at TotalSectors) are in the buffer
//   2  the start sector cannot be positioned (negative, or its byte offset overflows)
//   3  fewer bytes arrived than the clamped count asks for
#pragma once

#include <cstdint>
#include <string>

#include "core/binary_file.h"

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

  // Opens path read-only (an image file or a block device), replacing the source
  // open before. False when it cannot be opened; the previous source is closed then.
  virtual bool Open(const std::string& path);
  void Close();
  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return file_.path(); }
  bool IsBlockDevice() const { return block_device_; }
  // True when path names the open source (the same device and inode).
  bool IsFile(const std::string& path) const;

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
};

}  // namespace mdfs
