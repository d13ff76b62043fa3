/*
 * Parses a QCOW image header into a layout and maps guest clusters to host bytes through the
 * two-level L1/L2 tables. Open reads the header, checks that the L1 table lies inside the file and
 * loads it whole. Find splits a guest cluster into an L1 and an L2 index, checks the L1 entry and
 * fetches the L2 table through a small least-recently-used cache. The answer is Data, Zero or
 * Compressed with a host offset; a default result marks an entry that is not interpreted, which
 * includes every version 1 image.
 */
#include "scan/qcow_cluster_map.h"

#include <algorithm>
#include <array>

namespace mdfs {
namespace {

// Reads n bytes as a big-endian number.
std::uint64_t Be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Larger tables than these are left to the library: no real image has them.
constexpr std::uint64_t kMaxL1Bytes = 64ULL << 20;
// Cluster sizes from 512 bytes (2^9) to 2 MiB (2^21) are accepted.
constexpr int kMinClusterBits = 9;
constexpr int kMaxClusterBits = 21;
// L2 tables kept in memory; a sequential read needs one, a few cover reads that
// jump back and forth between neighbouring areas.
constexpr std::size_t kCachedTables = 4;

// QCOW2/3 table entries: bits 9-55 hold the offset, bit 63 the "copied" mark, bit
// 62 (L2) the compressed mark and bit 0 (L2, version 3) "reads as zeros". Any
// other bit set is a damaged or unknown entry.
constexpr std::uint64_t kCopiedBit = 1ULL << 63;
constexpr std::uint64_t kZeroBit = 1ULL;
constexpr std::uint64_t kDirtyFeature = 1ULL;  // reference counts may be stale

}  // namespace

bool ReadQcowLayout(const BinaryFile& file, QcowLayout& l) {
  std::array<std::uint8_t, 104> h{};
  const std::size_t got = file.ReadAt(0, h);
  // Fewer than 72 bytes or a wrong signature rejects the file before l is reset.
  if (got < 72 || Be(h.data(), 4) != 0x514649fbULL) return false;
  l = QcowLayout{};
  const std::uint64_t version = Be(h.data() + 4, 4);
  l.version = static_cast<int>(version & 0xff);
  if (version == 1) {
    l.cluster_bits = h[32];
    const int l2_bits = h[33];
    if (l.cluster_bits < kMinClusterBits || l.cluster_bits > kMaxClusterBits || l2_bits < 1 || l2_bits > kMaxClusterBits) {
      return false;
    }
    const std::uint64_t size = Be(h.data() + 24, 8);
    const int span_bits = l.cluster_bits + l2_bits;
    if (span_bits >= 63) return false;
    l.media_bytes = size;
    // L1 entries cover the media size in spans of one L2 table, rounded up: cluster_bits 12 and
    // l2_bits 9 give 2 MiB spans, so 5 MiB needs 3.
    l.l1_entries = (size >> span_bits) + ((size & ((1ULL << span_bits) - 1)) != 0);
    l.l1_offset = Be(h.data() + 40, 8);
    l.l2_entries = 1ULL << l2_bits;
    l.table_mask = l.data_mask = ~(1ULL << 63);
    l.compressed_bit = 1ULL << 63;
  } else if (version == 2 || version == 3) {
    const std::uint64_t bits = Be(h.data() + 20, 4);
    if (bits < kMinClusterBits || bits > kMaxClusterBits) return false;
    l.cluster_bits = static_cast<int>(bits);
    l.media_bytes = Be(h.data() + 24, 8);
    l.l1_entries = Be(h.data() + 36, 4);
    l.l1_offset = Be(h.data() + 40, 8);
    // One L2 table fills one cluster of 8-byte entries: cluster_bits 16 gives 8192 entries.
    l.l2_entries = (1ULL << l.cluster_bits) / 8;
    // Keeps bits 9-55, the offset part of an entry.
    l.table_mask = l.data_mask = 0x00fffffffffffe00ULL;
    l.compressed_bit = 1ULL << 62;
    const bool no_backing = Be(h.data() + 8, 8) == 0;
    const bool no_crypt = Be(h.data() + 32, 4) == 0;
    bool features_known = true;
    if (version == 3) {
      // A short read leaves header_length 0, so the features count as unknown.
      const std::uint64_t header_length = got >= 104 ? Be(h.data() + 100, 4) : 0;
      const std::uint64_t incompatible = Be(h.data() + 72, 8);
      features_known = header_length >= 104 && (incompatible & ~kDirtyFeature) == 0;
    }
    l.self_contained = no_backing && no_crypt && features_known;
  } else {
    return false;
  }
  // An L1 table larger than 64 MiB (8M entries) is refused.
  return l.l1_entries <= kMaxL1Bytes / 8;
}

bool QcowClusterMap::Open(const BinaryFile& file) {
  file_ = &file;
  if (!file.is_open() || !ReadQcowLayout(file, layout_)) return false;
  file_bytes_ = static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size(), 0));
  const std::uint64_t l1_bytes = layout_.l1_entries * 8;
  // Written as a subtraction so l1_offset plus l1_bytes cannot overflow.
  if (layout_.l1_offset > file_bytes_ || l1_bytes > file_bytes_ - layout_.l1_offset) return false;
  l1_.assign(l1_bytes, 0);
  if (file.ReadAt(static_cast<std::int64_t>(layout_.l1_offset), l1_) != l1_.size()) return false;
  cache_.assign(kCachedTables, CachedTable{});
  return true;
}

std::uint64_t QcowClusterMap::L2Offset(std::uint64_t i) const {
  if (i >= layout_.l1_entries) return 0;
  return Be(&l1_[i * 8], 8) & layout_.table_mask;
}

const std::uint8_t* QcowClusterMap::L2Table(std::uint64_t i) {
  const std::uint64_t table = L2Offset(i);
  const std::uint64_t bytes = layout_.l2_entries * 8;
  // A table that is absent or reaches past the file's end yields null.
  if (table == 0 || table > file_bytes_ || bytes > file_bytes_ - table) return nullptr;
  // Each lookup advances clock_; the slot with the lowest last_use is the one reused.
  ++clock_;
  CachedTable* oldest = &cache_.front();
  for (CachedTable& c : cache_) {
    if (c.l1_index == i) {
      c.last_use = clock_;
      return c.bytes.data();
    }
    if (c.last_use < oldest->last_use) oldest = &c;
  }
  oldest->bytes.resize(bytes);
  // Cleared before reading, so a failed read leaves no slot claiming index i with stale bytes.
  oldest->l1_index = ~std::uint64_t{0};
  if (file_->ReadAt(static_cast<std::int64_t>(table), oldest->bytes) != bytes) return nullptr;
  oldest->l1_index = i;
  oldest->last_use = clock_;
  return oldest->bytes.data();
}

QcowClusterMap::Cluster QcowClusterMap::Find(std::uint64_t guest_cluster) {
  // Only QCOW2/3 entries are interpreted here; version 1 images go to the library.
  if (layout_.version != 2 && layout_.version != 3) return {};
  // With 8192 entries per table, guest cluster 10000 gives i 1 and j 1808.
  const std::uint64_t i = guest_cluster / layout_.l2_entries;
  const std::uint64_t j = guest_cluster % layout_.l2_entries;
  if (i >= layout_.l1_entries) return {};
  const std::uint64_t cluster = 1ULL << layout_.cluster_bits;
  const std::uint64_t l1_entry = Be(&l1_[i * 8], 8);
  // Any bit outside the offset and the copied mark marks a damaged or unknown L1 entry.
  if ((l1_entry & ~(layout_.table_mask | kCopiedBit)) != 0) return {};
  const std::uint64_t table = l1_entry & layout_.table_mask;
  // An L1 entry with no table means every cluster it covers reads as zeros.
  if (table == 0) return {Kind::Zero, 0};
  if ((table & (cluster - 1)) != 0) return {};
  const std::uint8_t* l2 = L2Table(i);
  if (l2 == nullptr) return {};
  const std::uint64_t entry = Be(l2 + j * 8, 8);
  if (entry & layout_.compressed_bit) {
    // A QCOW2/3 compressed cluster: bits 0..x-1 its host offset, bits x..61 the
    // 512-byte sectors it spans after the first, x = 62 - (cluster_bits - 8).
    const int x = 62 - (layout_.cluster_bits - 8);
    const std::uint64_t host = entry & ((1ULL << x) - 1);
    const std::uint64_t sectors = ((entry & ((1ULL << 62) - 1)) >> x) + 1;
    if (host >= file_bytes_) return {};
    // Spans from host to the end of its last sector, clipped to the file: host 1000 with 2 sectors
    // gives 1024 - 488 = 536 bytes.
    const std::uint64_t bytes = std::min(sectors * 512 - (host & 511), file_bytes_ - host);
    return {Kind::Compressed, host, bytes};
  }
  // The reads-as-zeros flag exists only in version 3; for version 2 a set bit 0 makes the entry
  // invalid.
  const std::uint64_t zero_bit = layout_.version == 3 ? kZeroBit : 0;
  if ((entry & ~(layout_.data_mask | kCopiedBit | zero_bit)) != 0) return {};
  const std::uint64_t host = entry & layout_.data_mask;
  if ((entry & zero_bit) != 0 || host == 0) return {Kind::Zero, 0};
  // A host offset that is not cluster-aligned, or a cluster running past the file's end, is
  // rejected.
  if ((host & (cluster - 1)) != 0 || host > file_bytes_ || cluster > file_bytes_ - host) return {};
  return {Kind::Data, host};
}

}  // namespace mdfs
