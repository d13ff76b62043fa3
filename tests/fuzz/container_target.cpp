// Input layout (the same for every container target): a list of records, each
//   0   1   file: which of the target's file names the bytes go to (modulo their count)
//   1   4   offset in that file (LE); records reaching past kFileLimit are dropped
//   5   2   length (LE)
//   7   ... length bytes
// Every file is zeros where no record writes. So a real container whose metadata
// lies far apart (a VHDX places its tables megabytes into the file) is a small
// input: only its non-zero parts are stored, and the file is written sparse.
//
// The first file is opened as a sector source, as `scan IMAGE` opens it (its
// signature picks the adapter; the other files are the segments, extents, parents
// or backing files that the first one names). Then sectors are read across the
// media (first, last, one crossing the end, a spread between), the data runs are
// asked for, and the partition table is read, each partition's first sector too.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/page.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "scan/partition_table.h"
#include "scan/sector_source.h"
#include "scan/vmdk_sparse_header.h"

namespace mdfs::fuzz {
namespace {

constexpr std::uint32_t kFileLimit = 12u * 1024 * 1024;  // below the scratch cap
constexpr int kSpreadReads = 8;
constexpr std::int64_t kReadSectors = 16;

bool WriteFiles(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& names) {
  std::vector<int> fds(names.size(), -1);
  std::vector<std::uint32_t> ends(names.size(), 0);
  bool ok = true;
  for (std::size_t i = 0; i < names.size() && ok; ++i) {
    fds[i] = ::open((ScratchDir() + names[i]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ok = fds[i] >= 0;
  }
  InputReader in(data, size);
  while (ok && in.Remaining() >= 7) {
    const std::size_t file = in.U8() % names.size();
    const std::uint32_t offset = in.U32();
    const std::vector<std::uint8_t> bytes = in.Bytes(in.U16());
    if (offset > kFileLimit || bytes.size() > kFileLimit - offset) continue;
    if (!bytes.empty() && ::pwrite(fds[file], bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) ok = false;
    ends[file] = std::max<std::uint32_t>(ends[file], offset + static_cast<std::uint32_t>(bytes.size()));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (fds[i] < 0) continue;
    if (ok && ::ftruncate(fds[i], ends[i]) != 0) ok = false;
    ::close(fds[i]);
  }
  // A file no record wrote stays away: the adapter must find it missing.
  for (std::size_t i = 1; i < names.size(); ++i)
    if (ends[i] == 0) ::unlink((ScratchDir() + names[i]).c_str());
  return ok;
}

void ReadAcross(SectorSource& source) {
  const std::int64_t n = source.SizeInSectors();
  if (n <= 0) return;
  std::vector<std::uint8_t> buffer(kReadSectors * kSectorSize);
  std::vector<std::int64_t> starts = {0, n - 1, std::max<std::int64_t>(n - kReadSectors / 2, 0)};
  for (int i = 1; i <= kSpreadReads; ++i) starts.push_back(n / (kSpreadReads + 1) * i);
  for (const std::int64_t s : starts) (void)source.ReadSectors(buffer.data(), s, kReadSectors);
  std::int64_t first = 0, end = 0;
  source.NextDataRun(0, first, end);
}

// libvmdk appends one list entry per grain-directory entry, growing its array by
// realloc: under AddressSanitizer (whose realloc always copies) a large sparse disk,
// 12 TiB say, takes minutes to open, while a build without it takes a fraction of a
// second. The fuzz run keeps its sparse extents to a directory of some thousand
// tables; every check before the library still runs on them.
bool GrainDirectoryFitsTheFuzzRun(const std::string& path) {
  constexpr std::uint64_t kMaxTables = 16384;
  std::uint8_t head[kVmdkSparseHeaderBytes] = {};
  const BinaryFile file = BinaryFile::OpenRead(path);
  const std::size_t got = file.is_open() ? file.ReadAt(0, head) : 0;
  const auto parsed = ParseVmdkSparseHeader(ByteSpan(head, got));
  if (!parsed || !parsed.value()) return true;
  const VmdkSparseHeader& h = *parsed.value();
  if (h.grain_sectors == 0 || h.entries_per_table == 0) return true;
  return h.capacity / h.grain_sectors / h.entries_per_table <= kMaxTables;
}

void FuzzContainer(const std::vector<std::string>& names, const std::uint8_t* data, std::size_t size) {
  ClearScratch();
  if (!WriteFiles(data, size, names)) return;
  if (names.front().ends_with(".vmdk")) {
    for (const std::string& name : names)
      if (!GrainDirectoryFitsTheFuzzRun(ScratchDir() + name)) return;
  }
  SectorSource source;
  if (!source.Open(ScratchDir() + names.front())) return;
  ReadAcross(source);
  const PartitionTable table = ReadPartitionTable(source);
  std::array<std::uint8_t, kSectorSize> sector{};
  for (const PartitionEntry& p : table.partitions) {
    if (!SelectPartition(source, table, p.number)) continue;
    (void)source.ReadSectors(sector.data(), 0, 1);
    source.ClearView();
  }
}

}  // namespace

void FuzzContainerEwf(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = {"disk.E01", "disk.E02", "disk.E03"};
  FuzzContainer(names, data, size);
}

void FuzzContainerVhd(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = {"disk.vhdx", "parent.vhdx", "parent.vhd"};
  FuzzContainer(names, data, size);
}

void FuzzContainerVmdk(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = {"disk.vmdk", "disk-s001.vmdk", "disk-flat.vmdk"};
  FuzzContainer(names, data, size);
}

void FuzzContainerQcow(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = {"disk.qcow2", "base.qcow2", "base.img"};
  FuzzContainer(names, data, size);
}

}  // namespace mdfs::fuzz
