// The text descriptor of a VMDK virtual disk: which files (extents) hold the disk's
// sectors, in disk order, and which disk a snapshot reads the rest from. It is read
// and checked here before libvmdk sees the disk, because the library trusts it: an
// extent file name with a folder part (one ending in a slash among them) makes it
// copy past the end of the name, and it follows what the extent lines say without
// asking whether the files hold it.
//
// Where the descriptor lies:
//   a descriptor file     the whole file, beginning "# Disk DescriptorFile" (the
//                         extents are other files: disk-flat.vmdk, disk-s001.vmdk)
//   a sparse extent       an area the extent's header places (the extent file is both
//                         descriptor and data: monolithicSparse, streamOptimized)
//
// A sparse extent's header (vmdk_sparse_header.h) gives the descriptor area's
// first sector and its size in sectors (0: none; an extent of a split disk has
// none). The area holds the text followed by NUL bytes up to its end; a
// descriptor file may be NUL-padded the same way.
//
// The text, one line at a time (LF or CR LF; leading and trailing blanks ignored;
// blank lines and lines beginning with '#' are comments):
//   # Disk DescriptorFile                      the first line that is not blank
//   version=1                                  settings: key=value, the value
//   CID=6626b993                                 optionally in double quotes
//   parentCID=ffffffff
//   createType="monolithicSparse"              read: the kind of disk
//   parentFileNameHint="base.vmdk"             read: a snapshot's parent disk
//   # Extent description                       the extent section begins
//   RW 16384 SPARSE "disk.vmdk"                one line per extent, in disk order:
//   RW 16384 FLAT "disk-flat.vmdk" 0             ACCESS SECTORS TYPE ["FILE" [OFFSET]]
//   RW 2048 ZERO
//   # Change Tracking File                     the extent section ends (ESXi, with
//   changeTrackPath="disk-ctk.vmdk"              changed block tracking), or at
//   # The Disk Data Base                       the disk database
//   ddb.adapterType = "ide"                    settings, not read
//
// Extent fields:
//   ACCESS   RW | RDONLY | NOACCESS
//   SECTORS  decimal, the extent's size in 512-byte sectors
//   TYPE     FLAT | VMFS (flat data) | SPARSE | VMFSSPARSE (grain tables) | ZERO (no
//            file: reads as zeros) | VMFSRAW | VMFSRDM (a raw device: refused here)
//   FILE     in double (or single) quotes: a file beside the descriptor
//   OFFSET   decimal, the sector of a flat file where the extent's data begins (0)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"

namespace mdfs {

// More extents than this are refused: a disk split into 2 GiB pieces needs 4096 of
// them for 8 TiB, the largest virtual disk VMware's desktop products make; a longer
// list is damage, and libvmdk would open a file handle for each.
inline constexpr std::size_t kMaxVmdkExtents = 4096;
// A descriptor larger than this is refused: a real one is a few KiB, and one with
// kMaxVmdkExtents extent lines stays well below.
inline constexpr std::size_t kMaxVmdkDescriptorBytes = 1024 * 1024;

struct VmdkExtent {
  enum class Access { ReadWrite, ReadOnly, NoAccess };
  enum class Type { Flat, Vmfs, Sparse, VmfsSparse, Zero, VmfsRaw, VmfsRdm };
  Access access = Access::ReadWrite;
  Type type = Type::Flat;
  std::uint64_t sectors = 0;
  std::string file_name;       // as written; "" for a ZERO extent without one
  std::uint64_t offset = 0;    // first sector of the data in a flat file
  int line = 0;                // line of the descriptor, from 1
};

struct VmdkDescriptor {
  std::string create_type;             // "" when the descriptor has none
  std::string parent_file_name_hint;   // "" for a disk without a parent
  std::vector<VmdkExtent> extents;     // at least one, at most kMaxVmdkExtents
};

// Parses descriptor text (NUL padding after it allowed). name starts every error
// message; Error::where is the byte offset of the refused line in text. Refuses
// text that is not text (control characters, binary data after the padding), a
// missing signature line, lines in the extent section that are neither a comment
// nor an extent, extent lines outside that section, malformed extent lines, extent file names that are empty, hold a control
// character or a quote, end in a slash, are absolute, climb out of the folder or
// lie in another folder, sizes beyond any disk, no extent or more than
// kMaxVmdkExtents.
Result<VmdkDescriptor> ParseVmdkDescriptor(ByteSpan text, const std::string& name);

// Reads the descriptor of the VMDK file at path (a descriptor file, or a sparse
// extent with its descriptor inside), opened read-only, and checks its extents
// against the files beside it: a flat extent's file must hold its sectors from its
// offset on, a sparse extent's file must exist, be a regular file and, when it has
// a "KDMV" header, hold its grain directory (see vmdk_sparse_header.h). Three
// outcomes: the descriptor; no descriptor (a value without one: the file starts
// with neither signature, or is a sparse extent that carries no descriptor, and
// the library judges it); or an error naming path, the line or the area, and the
// reason.
Result<std::optional<VmdkDescriptor>> ReadVmdkDescriptor(const std::string& path);

}  // namespace mdfs
