// The page scanner: walks a volume, disk or image on a grid of sectors, finds the
// pages of one database file by their headers, follows each found page forward
// while the next 16 sectors hold the next page, and writes every such run into a
// fragment set (see fragment_set_files.h):
//
//   run starting at page 0 (file header page + PFS page 1) -> its own head file hmdf<sector>
//   any other run                                           -> page records in the page file,
//                                                              one fragment record in ctlinfo<id>
//
// A run may bridge a gap of 1..16 pages when the page after the gap sits exactly
// where the run would have put it and every gap page may be the run's page there:
// all zero (never written, or unreadable), or naming that page and file with its
// own checksum or torn bits holding (its other header fields damaged). A gap holding
// anything else (filler, another page) ends the run: the next page starts a run of
// its own, and the pages of the gap are taken from wherever their copies lie.
// The five most recent page-file runs are remembered by their end sectors, so a
// sector on the page grid of a run already written never starts a new one.
//
// Headers are probed through the 6 MB header cache; whole pages are read only for
// pages that are written. The scan runs inside the caller's action and lets the
// window process pending messages once per grid sector (Operator::pump). A
// whole-disk image is probed at every sector (a partition may start at sector 63,
// a FAT32 data area at an odd sector), the sectors of each cached piece whose first
// bytes start no page of the file passed over at once, with one pump per piece.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/operator.h"
#include "core/result.h"
#include "scan/file_system_kind.h"
#include "scan/free_cluster_map.h"
#include "scan/header_cache.h"
#include "scan/sector_source.h"

namespace mdfs {

// What the scan reads.
enum class ScanSource {
  Unchosen,        // nothing chosen: the scan asks the operator for a volume or an image
  Volume,          // the volume device at device_path, read through its file system
  SecondDisk,      // the second whole disk of the system (second_disk_path when set)
  PartitionImage,  // the open image of one volume, read through its file system
  WholeDiskImage,  // the open image of a whole disk (or a disk itself): every sector
};

// What the caller (window or command line) supplies when the scan starts.
struct ScanOptions {
  std::string file_id_text = "1";       // file_id_text; not an integer -> ConvertError
  bool ndf = false;                     // NDF: the file id must then be greater than 1
  bool format_mode = false;             // loss cause format/ghost instead of deleted
  bool free_clusters_only = true;       // scan free clusters only
  bool continuation = true;             // follow-on scanning (always on)
  ScanSource source = ScanSource::Unchosen;
  FileSystemKind file_system = FileSystemKind::Other;  // of a volume or a partition image
  std::string device_path;                             // the device of a Volume
  // The device opened for SecondDisk; empty: the second whole disk of the system.
  std::string second_disk_path;
  // Sectors beyond this count are not scanned (sector numbers are stored as signed
  // 32-bit values); the operator is told when a source is cut.
  std::int64_t sector_limit = 2147483647;
  // The page file of the set the scan writes, chosen by the operator or named on the
  // command line; the later windows of a scan in windows (scan_windows.h) write theirs
  // beside it. Empty: the scan does not start.
  std::string page_file_path;

  // Control changes the scan asks of the window, in the order of the scan:
  std::function<void()> disable_options;                          // loss cause and free-clusters option
  std::function<void(const std::string&)> page_file_chosen;       // page_file_path
  std::function<void()> disable_scan_start;                          // once the set's files exist
};

// Program-wide scanner state; survives between scans (the source stays open, the
// bitmap copy stays open for reading).
struct ScannerState {
  std::unique_ptr<SectorSource> SourceHandle = std::make_unique<SectorSource>();
  HeaderCache cache;
  FreeClusterMap map;
  std::array<std::int64_t, 5> RunEnds{};
  std::int64_t LastRunEnd = 0;
  std::vector<std::string> HeadFileNames;
  std::uint16_t WantedFileId = 1;
  std::int16_t ClusterSectors = 8;
  std::uint64_t MftCluster = 0;
  std::int64_t read_error_lines = 0;  // read failures logged line by line in this scan
  std::int64_t TotalSectors() const { return SourceHandle->TotalSectors; }
};

enum class ScanStatus {
  Stopped,    // a stopping error (message shown); the set may be incomplete
  Completed,  // the loop ran to the end of the source ("扫描完成" shown)
};

struct ScanOutcome {
  ScanStatus status = ScanStatus::Stopped;
  // The failure that stopped the scan (a source not opened, a file of the set not
  // created or written, no room left), for the caller to show; none when the scan
  // completed or stopped on a notice it gave itself.
  std::optional<Error> error;
  // Completed with at least one head file, or with pages but no head file (the set
  // then offers a headless head): the caller sets AutoOpenAfterScan and opens the
  // set at page_file_path.
  bool open_set = false;
  std::string page_file_path;
  std::vector<std::string> head_files;
  // Pages written to the page file (runs that do not start at page 0): with no head
  // file, pages of the file were found but not its start, and nothing can be
  // assembled from them.
  std::int64_t pages_found = 0;
  // Reads of the source that failed: what lies there was not scanned.
  std::int64_t read_errors = 0;
  std::int64_t first_unreadable = -1, last_unreadable = -1;
};

// The whole scan (step 1). Throws ConvertError when the file id is not an integer.
ScanOutcome RunScan(const ScanOptions& options, ScannerState& state, Operator& op);

// The file id the scan searches for. An NDF's id must be above 1, the primary file's:
// refused otherwise before anything is written. A text that is not a number throws
// ConvertError.
Result<std::uint16_t> WantedFileIdOf(const ScanOptions& options);

// Which of the five run ends a new run at sector may take: -1 when sector lies on
// the page grid of a run that reaches past it, -2 when all five runs reach past it,
// else the first slot whose run ended at or before sector (0 = free slot).
int FindRunSlot(std::int64_t sector, const std::array<std::int64_t, 5>& run_ends);

// Whether a page with page number p found at sector s continues the current run
// (first sector J, page count K, first page number N) over a gap of 1..16 pages.
bool ContinuesRun(std::int64_t s, std::int32_t p, std::int64_t J, std::int64_t K, std::int64_t N);

// The line for a scan that found pages of the file (in runs that do not start at
// page 0) but no head file: they can only be written by page number, page 0 rebuilt.
std::string NoStartLine(std::int64_t pages);

// Reports a head file with more than 32 pages in the scan memo ("找到MDF文件<name>,大小<KB>KB").
// True when the line was added.
bool ReportHeadFragment(const std::string& path, Operator& op);

}  // namespace mdfs
