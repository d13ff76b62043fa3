// Scan windows: a source larger than the sector numbers of a fragment set reach
// (signed 32 bits) is scanned in windows, one fragment set per window. Each set
// stores sector numbers relative to its window's first sector (its "sectorbase"
// file), so the set files keep their format.
//
//   window k (0-based)   sectors k*W .. min((k+1)*W, size) - 1    set folder DIR, DIR.2, DIR.3, ...
//
// W is 2^31 - 16: the largest multiple of 16 sectors (one page) below 2^31, so every
// window starts on the page grid and on the 8-sector grid of a whole-disk scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/operator.h"
#include "scan/page_scanner.h"

namespace mdfs {

inline constexpr std::int64_t kScanWindowSectors = 2147483632;

struct ScanWindow {
  std::int64_t first = 0;    // first sector of the window on the source
  std::int64_t sectors = 0;  // its size
  std::string set_dir;       // the folder of its fragment set
};

// The windows of a source of size sectors whose sets go to set_dir (one window,
// set_dir itself, for a source that fits; none for an empty source).
std::vector<ScanWindow> PlanScanWindows(std::int64_t size, const std::string& set_dir,
                                        std::int64_t window = kScanWindowSectors);

// The folder of window k's set: set_dir for k = 0, else set_dir + "." + (k + 1).
std::string WindowSetDirectory(const std::string& set_dir, std::int64_t k);

// The folders of the sets a windowed scan into set_dir left: set_dir, then those of
// set_dir.2, set_dir.3, ... that exist with their sectorbase file, in window order
// (windows that held no data have none).
std::vector<std::string> ExistingWindowSets(const std::string& set_dir);

// The scan of the open source (RunScan) for a whole-disk image larger than one
// window: the first window's set goes where the operator chooses, each later one
// into the folder beside it (DIR.2, ...) under the same page-file name, each with a
// memo line naming its sectors. Stops at the first window that does not complete.
// Returns the outcome of the first window whose set holds a head file (the one to
// open), else that of the last window scanned, with the last window's status. Any other scan is RunScan itself.
ScanOutcome RunScanInWindows(const ScanOptions& options, ScannerState& state, Operator& op);

}  // namespace mdfs
