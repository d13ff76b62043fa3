/*
 * Reads the 64-byte little-endian "KDMV" header of a sparse extent into its fields, and checks
 * that the grain directory the header implies lies inside the file. ParseVmdkSparseHeader returns
 * nullopt for any other magic, so callers can tell "not sparse" from "damaged".
 * VmdkGrainDirectoryRefused first swaps in the footer header when the directory sector says so. It
 * then derives the directory size from the capacity and tests the primary directory, and the
 * redundant one when flagged, against the file size.
 */
#include "scan/vmdk_sparse_header.h"

#include <cstring>

#include "core/binary_file.h"
#include "scan/container_media.h"

namespace mdfs {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kDirectoryInFooter = ~std::uint64_t{0};
constexpr std::uint64_t kFooterFromEnd = 1024;
constexpr std::uint32_t kRedundantDirectoryUsed = 1u << 1;
constexpr std::uint64_t kMaxDiskSectors = static_cast<std::uint64_t>(kMaxMediaBytes) / kSectorBytes;

// Why a directory of `bytes` bytes at `sector` does not lie inside the file, or "".
std::string PastEnd(const char* what, std::uint64_t sector, std::uint64_t bytes, std::uint64_t file_bytes) {
  // Comparing the sector with file_bytes / 512 first keeps sector * 512 from overflowing; for a
  // 4096-byte file, sector 8 passes only with 0 bytes.
  if (sector <= file_bytes / kSectorBytes && bytes <= file_bytes - sector * kSectorBytes) return "";
  return std::string("the ") + what + " at sector " + std::to_string(sector) + " (" + std::to_string(bytes) +
         " bytes) reaches past the end of the file (" + std::to_string(file_bytes) + " bytes)";
}

}  // namespace

Result<std::optional<VmdkSparseHeader>> ParseVmdkSparseHeader(ByteSpan bytes) {
  using Found = std::optional<VmdkSparseHeader>;
  // Fewer than four bytes or another magic is not an error: the caller treats the file as some
  // other kind.
  if (!InBounds(bytes, 0, 4) || std::memcmp(bytes.data(), "KDMV", 4) != 0) return Found();
  if (bytes.size() < kVmdkSparseHeaderBytes) return Error{"the sparse VMDK header is cut short", 0};
  VmdkSparseHeader h;
  h.flags = le32(bytes, 8);
  h.capacity = le64(bytes, 12);
  h.grain_sectors = le64(bytes, 20);
  h.descriptor_sector = le64(bytes, 28);
  h.descriptor_sectors = le64(bytes, 36);
  h.entries_per_table = le32(bytes, 44);
  h.redundant_directory_sector = le64(bytes, 48);
  h.directory_sector = le64(bytes, 56);
  return Found(h);
}

std::string VmdkGrainDirectoryRefused(const std::string& path, const VmdkSparseHeader& given, std::uint64_t file_bytes) {
  VmdkSparseHeader h = given;
  if (h.directory_sector == kDirectoryInFooter) {
    // A file too short to hold a footer is left to the library.
    if (file_bytes < kFooterFromEnd) return "";
    std::uint8_t footer[kVmdkSparseHeaderBytes] = {};
    const BinaryFile file = BinaryFile::OpenRead(path);
    const std::size_t got = file.ReadAt(static_cast<std::int64_t>(file_bytes - kFooterFromEnd), footer);
    const Result<std::optional<VmdkSparseHeader>> parsed = ParseVmdkSparseHeader(ByteSpan(footer, got));
    // A footer that cannot be read, lacks "KDMV" or again points to the footer is left to the
    // library rather than followed.
    if (!parsed || !parsed.value() || parsed.value()->directory_sector == kDirectoryInFooter) return "";
    h = *parsed.value();
  }
  if (h.grain_sectors == 0 || h.entries_per_table == 0) {
    return "the sparse extent header gives a grain of " + std::to_string(h.grain_sectors) + " sectors and " +
           std::to_string(h.entries_per_table) + " entries per grain table";
  }
  if (h.capacity > kMaxDiskSectors || h.grain_sectors > kMaxDiskSectors) {
    return "the sparse extent header gives a capacity of " + std::to_string(h.capacity) +
           " sectors and grains of " + std::to_string(h.grain_sectors) + " sectors, beyond any disk";
  }
  // A grain table spanning more than any disk counts as spanning the largest one:
  // the product cannot overflow.
  const std::uint64_t per_table = h.grain_sectors > kMaxDiskSectors / h.entries_per_table
                                      ? kMaxDiskSectors
                                      : h.grain_sectors * h.entries_per_table;
  // Rounds up: capacity 16384, grain 128 and 512 entries give per_table 65536, so 1 table and a
  // 4-byte directory.
  const std::uint64_t tables = h.capacity / per_table + (h.capacity % per_table != 0 ? 1 : 0);
  // tables never exceeds capacity (at most 2^47), so times 4 cannot overflow.
  const std::uint64_t directory_bytes = tables * 4;
  std::string refused = PastEnd("grain directory", h.directory_sector, directory_bytes, file_bytes);
  // The redundant directory is checked only when flag bit 1 is set and the primary fits.
  if (refused.empty() && (h.flags & kRedundantDirectoryUsed) != 0) {
    refused = PastEnd("redundant grain directory", h.redundant_directory_sector, directory_bytes, file_bytes);
  }
  return refused;
}

}  // namespace mdfs
