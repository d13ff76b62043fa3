// The header of a VMDK sparse extent ("KDMV"): the disk sectors it holds, where
// its descriptor lies, and where its grain directory lies. libvmdk builds one list
// element per grain directory entry from the capacity before it reads a byte of
// the directory: a damaged capacity made it append millions of entries (most of a
// minute under the sanitizers) for a file of a few KiB. The directory is therefore
// checked to lie inside the file before the library sees it.
//
// Header (sector 0 of the extent file, little-endian):
//   off size field
//     0   4  "KDMV"
//     4   4  version
//     8   4  flags (bit 1: the redundant grain directory is used)
//    12   8  capacity, in 512-byte sectors
//    20   8  grain size, in sectors
//    28   8  descriptor offset, in sectors (0: none)
//    36   8  descriptor size, in sectors (0: none)
//    44   4  grain table entries per grain table
//    48   8  redundant grain directory offset, in sectors
//    56   8  grain directory offset, in sectors (all ones: in the footer, a copy of
//            this header 1024 bytes before the end of a stream-optimized file)
// The grain directory holds one 4-byte entry per grain table: capacity divided by
// (grain size x entries per table), rounded up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bytes.h"
#include "core/result.h"

namespace mdfs {

inline constexpr std::size_t kVmdkSparseHeaderBytes = 64;

struct VmdkSparseHeader {
  std::uint32_t flags = 0;
  std::uint64_t capacity = 0;
  std::uint64_t grain_sectors = 0;
  std::uint64_t descriptor_sector = 0;
  std::uint64_t descriptor_sectors = 0;
  std::uint32_t entries_per_table = 0;
  std::uint64_t redundant_directory_sector = 0;
  std::uint64_t directory_sector = 0;
};

// The header in the first bytes of a file: nullopt when they do not begin with
// "KDMV" (not this structure); an error when they are cut short.
Result<std::optional<VmdkSparseHeader>> ParseVmdkSparseHeader(ByteSpan bytes);

// Why the grain directories of the sparse extent at path (of file_bytes bytes,
// whose header is given) cannot be read, or "" (the reason does not name the file):
// a grain size or table size of 0,
// a capacity beyond any disk, or a directory that reaches past the end of the file.
// A stream-optimized extent's footer header is read from the file and checked in
// its place; one without a readable footer is left to the library.
std::string VmdkGrainDirectoryRefused(const std::string& path, const VmdkSparseHeader& header, std::uint64_t file_bytes);

}  // namespace mdfs
