#include "scan/qcow_extent_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/binary_file.h"

namespace mdfs {
namespace {

std::uint64_t Be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Larger tables than these are left to the library: no real image has them.
constexpr std::uint64_t kMaxL1Bytes = 64ULL << 20;
constexpr int kMinClusterBits = 9;
constexpr int kMaxClusterBits = 21;

struct Layout {
  int cluster_bits = 0;
  std::uint64_t l1_offset = 0;
  std::uint64_t l1_entries = 0;
  std::uint64_t l2_entries = 0;
  std::uint64_t table_mask = 0;       // offset bits of an L1 entry
  std::uint64_t data_mask = 0;        // offset bits of an L2 entry
  std::uint64_t compressed_bit = 0;   // set in an L2 entry of a compressed cluster
};

bool ReadLayout(const BinaryFile& file, Layout& l) {
  std::array<std::uint8_t, 72> h{};
  if (file.ReadAt(0, h) != h.size() || Be(h.data(), 4) != 0x514649fbULL) return false;
  const std::uint64_t version = Be(h.data() + 4, 4);
  if (version == 1) {
    l.cluster_bits = h[32];
    const int l2_bits = h[33];
    if (l.cluster_bits < kMinClusterBits || l.cluster_bits > kMaxClusterBits || l2_bits < 1 || l2_bits > kMaxClusterBits) {
      return false;
    }
    const std::uint64_t size = Be(h.data() + 24, 8);
    const int span_bits = l.cluster_bits + l2_bits;
    if (span_bits >= 63) return false;
    l.l1_entries = (size >> span_bits) + ((size & ((1ULL << span_bits) - 1)) != 0);
    l.l1_offset = Be(h.data() + 40, 8);
    l.l2_entries = 1ULL << l2_bits;
    l.table_mask = l.data_mask = ~(1ULL << 63);
    l.compressed_bit = 1ULL << 63;
  } else if (version == 2 || version == 3) {
    const std::uint64_t bits = Be(h.data() + 20, 4);
    if (bits < kMinClusterBits || bits > kMaxClusterBits) return false;
    l.cluster_bits = static_cast<int>(bits);
    l.l1_entries = Be(h.data() + 36, 4);
    l.l1_offset = Be(h.data() + 40, 8);
    l.l2_entries = (1ULL << l.cluster_bits) / 8;
    l.table_mask = l.data_mask = 0x00fffffffffffe00ULL;
    l.compressed_bit = 1ULL << 62;
  } else {
    return false;
  }
  return l.l1_entries <= kMaxL1Bytes / 8;
}

}  // namespace

std::string QcowExtentPastEnd(const std::string& path) {
  const BinaryFile file = BinaryFile::OpenRead(path);
  Layout l;
  if (!file.is_open() || !ReadLayout(file, l)) return "";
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
  std::vector<std::uint8_t> l1(l.l1_entries * 8);
  if (file.ReadAt(static_cast<std::int64_t>(l.l1_offset), l1) != l1.size()) return "";
  std::vector<std::uint8_t> l2(l.l2_entries * 8);
  for (std::uint64_t i = 0; i < l.l1_entries; ++i) {
    const std::uint64_t table = Be(&l1[i * 8], 8) & l.table_mask;
    if (table == 0) continue;
    if (past_end(table, l2.size())) return cut_short("an L2 table", table);
    if (file.ReadAt(static_cast<std::int64_t>(table), l2) != l2.size()) return "";
    for (std::uint64_t j = 0; j < l.l2_entries; ++j) {
      const std::uint64_t entry = Be(&l2[j * 8], 8);
      if (entry & l.compressed_bit) continue;  // read by its own stored size
      const std::uint64_t data = entry & l.data_mask;
      if (data != 0 && past_end(data, cluster)) return cut_short("a data cluster", data);
    }
  }
  return "";
}

}  // namespace mdfs
