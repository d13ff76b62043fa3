#include "scan/qcow_extent_check.h"

#include <algorithm>
#include <cstdint>

#include "core/binary_file.h"
#include "scan/qcow_cluster_map.h"

namespace mdfs {
namespace {

std::uint64_t Be(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::string QcowExtentPastEnd(const std::string& path) {
  const BinaryFile file = BinaryFile::OpenRead(path);
  QcowLayout l;
  if (!file.is_open() || !ReadQcowLayout(file, l)) return "";
  const std::uint64_t file_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size(), 0));
  const std::uint64_t cluster = 1ULL << l.cluster_bits;
  const auto past_end = [&](std::uint64_t offset, std::uint64_t bytes) {
    return offset > file_bytes || bytes > file_bytes - offset;
  };
  const auto cut_short = [&](const char* what, std::uint64_t offset) {
    return path + ": the QCOW file is cut short: " + what + " at byte " + std::to_string(offset) +
           " reaches past its end (" + std::to_string(file_bytes) + " bytes); a truncated or incompletely copied image";
  };
  if (l.l1_entries == 0) return "";
  if (past_end(l.l1_offset, l.l1_entries * 8)) return cut_short("the L1 table", l.l1_offset);
  QcowClusterMap map;
  if (!map.Open(file)) return "";
  // Tables and uncompressed clusters lie on cluster boundaries in every version of
  // the format; an offset between them is a damaged or forged table, which the
  // library must not be handed (it reads outside its buffers on some).
  // (A version 3 image with an incompatible feature, extended L2 entries say, lays its
  // tables out otherwise: only their ends are checked.)
  std::uint8_t features[8] = {};
  const bool plain_layout =
      l.version != 3 || (file.ReadAt(72, features) == 8 && (Be(features) & ~std::uint64_t{1}) == 0);
  const auto misplaced_at = [&](std::uint64_t offset) { return plain_layout && (offset & (cluster - 1)) != 0; };
  const auto misplaced = [&](const char* what, std::uint64_t offset) {
    return path + ": corrupt QCOW table: " + what + " at byte " + std::to_string(offset) +
           " is not on a cluster boundary (" + std::to_string(cluster) + " bytes)";
  };
  for (std::uint64_t i = 0; i < l.l1_entries; ++i) {
    const std::uint64_t table = map.L2Offset(i);
    if (table == 0) continue;
    if (misplaced_at(table)) return misplaced("an L2 table", table);
    if (past_end(table, l.l2_entries * 8)) return cut_short("an L2 table", table);
    const std::uint8_t* l2 = map.L2Table(i);
    if (l2 == nullptr) return "";
    for (std::uint64_t j = 0; j < l.l2_entries; ++j) {
      const std::uint64_t entry = Be(l2 + j * 8);
      if (entry & l.compressed_bit) continue;  // read by its own stored size
      const std::uint64_t data = entry & l.data_mask;
      if (data != 0 && misplaced_at(data)) return misplaced("a data cluster", data);
      if (data != 0 && past_end(data, cluster)) return cut_short("a data cluster", data);
    }
  }
  return "";
}

}  // namespace mdfs
