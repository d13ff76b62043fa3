// Where a QCOW image keeps each cluster of the disk it holds: its header, its L1
// table, and its L2 tables read on demand (a few kept, so that a sequential read
// loads each once). Used to find clusters that a cut-short file no longer holds,
// and to read the clusters of a plain QCOW2/3 image straight from the file instead
// of through the library's per-cluster copies.
//
// Every offset the tables give is checked before it is used: a damaged table makes
// a cluster Unusual, never a read outside a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_file.h"

namespace mdfs {

struct QcowLayout {
  int version = 0;
  int cluster_bits = 0;
  std::uint64_t media_bytes = 0;
  std::uint64_t l1_offset = 0;
  std::uint64_t l1_entries = 0;
  std::uint64_t l2_entries = 0;
  std::uint64_t table_mask = 0;      // offset bits of an L1 entry
  std::uint64_t data_mask = 0;       // offset bits of an L2 entry
  std::uint64_t compressed_bit = 0;  // set in an L2 entry of a compressed cluster
  // A QCOW2/3 image whose clusters can be read from this file alone: no backing
  // file, no encryption, and no incompatible feature other than the "dirty" mark
  // (which concerns only the reference counts).
  bool self_contained = false;
};

// The layout from the header of file; false when it is no QCOW header this code
// understands (the library then judges the file).
bool ReadQcowLayout(const BinaryFile& file, QcowLayout& layout);

class QcowClusterMap {
 public:
  enum class Kind {
    Zero,        // not allocated, or marked as reading as zeros
    Data,        // stored whole and uncompressed at host
    Compressed,  // deflated at host, compressed_bytes long (at most; the file may end first)
    Unusual,     // a table entry this map does not trust
  };
  struct Cluster {
    Kind kind = Kind::Unusual;
    std::uint64_t host = 0;
    std::uint64_t compressed_bytes = 0;
  };

  // The map of the image in file (which must outlive the map). False when the header
  // is not understood or the L1 table cannot be read whole.
  bool Open(const BinaryFile& file);
  const QcowLayout& layout() const { return layout_; }
  std::uint64_t file_bytes() const { return file_bytes_; }

  // The guest cluster with the given index.
  Cluster Find(std::uint64_t guest_cluster);

  // Host offset of the L2 table of L1 entry i; 0 when none.
  std::uint64_t L2Offset(std::uint64_t i) const;
  // The raw L2 table of L1 entry i (l2_entries entries, big-endian), or null when
  // the entry names none or its table lies outside the file.
  const std::uint8_t* L2Table(std::uint64_t i);

 private:
  struct CachedTable {
    std::uint64_t l1_index = ~std::uint64_t{0};
    std::uint64_t last_use = 0;
    std::vector<std::uint8_t> bytes;
  };
  const BinaryFile* file_ = nullptr;
  QcowLayout layout_;
  std::uint64_t file_bytes_ = 0;
  std::vector<std::uint8_t> l1_;
  std::vector<CachedTable> cache_;
  std::uint64_t clock_ = 0;
};

}  // namespace mdfs
