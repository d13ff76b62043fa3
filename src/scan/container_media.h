// Disk containers: forensic evidence files and virtual-machine disks whose media
// (the disk they hold) is read through the library made for each format.
//
//   format          recognised by (first sector, or the footer in the last)   library
//   E01 / Ex01      "EVF\t\r\n\xff\0" / "EVF2\r\n\x81\0"                       libewf  (segments .E02... beside it)
//   VHD             "conectix" at byte 0 (dynamic, differencing) or in the      libvhdi
//                   last sector (fixed)
//   VHDX            "vhdxfile"                                                 libvhdi (parent beside the child)
//   VMDK            "KDMV" / "COWD" sparse extent, or "# Disk DescriptorFile"   libvmdk (extents beside the descriptor)
//   QCOW / QCOW2    "QFI\xfb"                                                  libqcow (backing file beside it)
//
// Each format has one small adapter (container_source_<library>.cpp) that turns the
// library's handle into a MediaReader: the media's size and reads at byte offsets.
// The sector source reads through it; nothing above the sector source knows the
// container. Unallocated areas of a sparse container read as zeros from the library
// without touching the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"

namespace mdfs {

enum class ContainerKind { Raw, Ewf, Vhd, Vmdk, Qcow };

// The format's name as shown to the operator: "raw", "E01", "VHD/VHDX", "VMDK", "QCOW".
const char* ContainerKindName(ContainerKind kind);

// The container a file is, from its first sector and its last sector (an empty span
// when the file is shorter than two sectors). Raw when no signature matches.
ContainerKind RecogniseContainer(ByteSpan first_sector, ByteSpan last_sector);

// The media of an opened container.
class MediaReader {
 public:
  virtual ~MediaReader();
  // Size of the media in bytes.
  virtual std::int64_t MediaBytes() const = 0;
  // Reads out.size() bytes at offset (0 <= offset, offset + size <= MediaBytes()).
  // False when the library reports an error or fewer bytes arrive.
  virtual bool ReadAt(std::int64_t offset, MutableByteSpan out) = 0;
  // The next run of bytes at or after offset that may hold data, [first, end);
  // first = end = MediaBytes() when none does. Media that know where they hold
  // nothing (a QCOW image's unallocated tables) let a scan skip it; the others
  // answer everything from offset to the end.
  struct DataRun {
    std::int64_t first = 0, end = 0;
  };
  virtual DataRun NextDataRun(std::int64_t offset) { return {offset, MediaBytes()}; }
  // Every file the media is read from (segments, extents, parents), the opened one first.
  const std::vector<std::string>& Files() const { return files_; }

 protected:
  std::vector<std::string> files_;
};

// The largest media a container may hold: 2^56 bytes (64 PiB), far beyond any
// format's real limit, so that sector numbers and byte offsets never overflow.
inline constexpr std::int64_t kMaxMediaBytes = std::int64_t{1} << 56;

// Opens path as a container of the given kind (not Raw). The error names the file
// and the reason (a missing segment,
// extent or parent file, a corrupt header, an encrypted image, a media size beyond
// kMaxMediaBytes).
Result<std::unique_ptr<MediaReader>> OpenContainerMedia(const std::string& path, ContainerKind kind);

// One opener per library (used by OpenContainerMedia).
Result<std::unique_ptr<MediaReader>> OpenEwfMedia(const std::string& path);
Result<std::unique_ptr<MediaReader>> OpenVhdiMedia(const std::string& path);
Result<std::unique_ptr<MediaReader>> OpenVmdkMedia(const std::string& path);
Result<std::unique_ptr<MediaReader>> OpenQcowMedia(const std::string& path);

// A file named in a container (a parent, backing or extent file, often written as a
// Windows or absolute path of the machine that made it), looked for beside the
// container: dir_of(container) + the name's last path component.
std::string FileBesideContainer(const std::string& container_path, const std::string& named);

// The library's error text on one line (its messages joined by "; "), for messages.
std::string OneLine(const std::string& library_text);

}  // namespace mdfs
