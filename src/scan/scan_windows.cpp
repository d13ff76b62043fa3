/*
 * Splits a large source into scan windows and names the folder of each window's fragment set. It
 * also finds the sets that a windowed scan left beside the first one, and runs a whole-disk image
 * scan one window at a time. RunScanInWindows narrows the shared SectorSource to each window with
 * SetView before each RunScan. It clears the view between windows so that data runs are looked up
 * in whole-source sectors, and clears it again at the end. Window k's set goes to the folder
 * WindowSetDirectory gives for k, under the first window's page-file name. Read errors and pages
 * found are summed over all the windows scanned.
 */
#include "scan/scan_windows.h"

#include <algorithm>
#include <filesystem>

#include "scan/fragment_set_files.h"

namespace mdfs {

std::string WindowSetDirectory(const std::string& set_dir, std::int64_t k) {
  if (k == 0) return set_dir;
  // Trailing slashes are dropped so that the suffix joins the folder name and not a path inside
  // it: "out/" with k = 1 gives "out.2". A lone "/" is kept.
  std::string base = set_dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "." + std::to_string(k + 1);
}

std::vector<ScanWindow> PlanScanWindows(std::int64_t size, const std::string& set_dir, std::int64_t window) {
  std::vector<ScanWindow> out;
  if (window <= 0) return out;
  // Each window is `window` sectors long except the last, which takes the rest. A size of
  // 5000000000 with the default gives windows at 0, 2147483632 and 4294967264, the last one
  // 705032736 sectors long. A size of 0 or less gives none.
  for (std::int64_t k = 0, first = 0; first < size; ++k, first += window) {
    out.push_back({first, std::min(window, size - first), WindowSetDirectory(set_dir, k)});
  }
  return out;
}

std::vector<std::string> ExistingWindowSets(const std::string& set_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(set_dir, ec)) return out;
  out.push_back(set_dir);
  // Later windows' sets lie beside it as DIR.2, DIR.3, ...; windows that held no data
  // have none, so the numbers may have gaps. A folder without the "sectorbase" file
  // that a window's set counts from is not part of the scan.
  std::string base = set_dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::filesystem::path base_path(base);
  const std::filesystem::path parent = base_path.has_parent_path() ? base_path.parent_path() : ".";
  const std::string prefix = base_path.filename().string() + ".";
  std::vector<std::pair<std::int64_t, std::string>> later;
  for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = e.path().filename().string();
    // A name must be the folder name of set_dir, a dot, and one to nine digits. The nine-digit
    // limit keeps the number within range for stoll.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name.size() - prefix.size() > 9)
      continue;
    const std::string digits = name.substr(prefix.size());
    // A leading zero is refused, so "DIR.02" is not taken for window 2 and each number matches one
    // folder only.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
    const std::int64_t k = std::stoll(digits);
    // Number k is the folder of window k - 1. It is rebuilt from set_dir so that the path has the
    // caller's form. Number 1 is excluded because window 0 is set_dir itself.
    const std::string dir = WindowSetDirectory(set_dir, k - 1);
    if (k >= 2 && std::filesystem::exists(std::filesystem::path(dir) / "sectorbase", ec)) later.emplace_back(k, dir);
  }
  // Pairs sort by number first, so DIR.10 follows DIR.9 and not DIR.1.
  std::sort(later.begin(), later.end());
  for (auto& [k, dir] : later) out.push_back(std::move(dir));
  return out;
}

ScanOutcome RunScanInWindows(const ScanOptions& options, ScannerState& state, Operator& op) {
  SectorSource& src = *state.SourceHandle;
  const std::int64_t size = src.SizeInSectors();
  state.read_error_lines = 0;
  // Anything other than a whole-disk image larger than one window gets a single ordinary scan.
  if (options.source != ScanSource::WholeDiskImage || size <= kScanWindowSectors) {
    return RunScan(options, state, op);
  }
  // The set_dir of these windows goes unused: each folder is derived below from the first window's
  // page file.
  const std::vector<ScanWindow> windows = PlanScanWindows(size, "");
  auto memo = [&](std::size_t k) {
    op.memo_line(MemoId::ScanLog, "扫描窗口" + std::to_string(k + 1) + "/" + std::to_string(windows.size()) + ": 扇区" +
                                      std::to_string(windows[k].first) + "-" +
                                      std::to_string(windows[k].first + windows[k].sectors - 1));
  };
  memo(0);
  src.SetView(windows[0].first, windows[0].sectors);
  ScanOutcome result = RunScan(options, state, op);
  ScanOutcome last = result;
  std::int64_t read_errors = result.read_errors;
  std::int64_t pages_found = result.pages_found;
  const std::filesystem::path first_page_file(result.page_file_path);
  std::int64_t skipped = 0;
  // Later windows run only while the previous one completed; a window that stops ends the loop.
  for (std::size_t k = 1; k < windows.size() && last.status == ScanStatus::Completed; ++k) {
    // A window the source holds no data in (a hole of a sparse image, unallocated
    // tables of a container) has nothing to find: no set, no scan.
    src.ClearView();
    std::int64_t data = 0, data_end = 0;
    src.NextDataRun(windows[k].first, data, data_end);
    if (data >= windows[k].first + windows[k].sectors) {
      ++skipped;
      continue;
    }
    // The first set's folder gets ".(k+1)" appended: "sets/a" gives "sets/a.2" for k = 1. A page
    // file with no folder uses ".".
    std::string dir = first_page_file.parent_path().string();
    if (dir.empty()) dir = ".";
    dir = WindowSetDirectory(dir, static_cast<std::int64_t>(k));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
      last.error = Error{"无法创建文件" + dir};
      last.status = ScanStatus::Stopped;
      break;
    }
    ScanOptions o = options;
    o.fixed_page_file = (std::filesystem::path(dir) / first_page_file.filename()).string();
    memo(k);
    src.SetView(windows[k].first, windows[k].sectors);
    last = RunScan(o, state, op);
    read_errors += last.read_errors;
    pages_found += last.pages_found;
    // The first window whose set holds a head file becomes the outcome. Later windows that also
    // hold one do not replace it.
    if (!result.open_set && last.open_set) result = last;
  }
  src.ClearView();
  if (skipped > 0)
    op.memo_line(MemoId::ScanLog, std::to_string(skipped) + "个扫描窗口不含数据,没有扫描,也没有为它们写碎片集");
  // When no window has a head file, the last window scanned gives the outcome.
  if (!result.open_set) result = last;
  result.status = last.status;  // a window that did not complete fails the scan
  result.error = last.error;
  // Windows skipped for holding no data add nothing to these totals.
  result.read_errors = read_errors;
  result.pages_found = pages_found;
  return result;
}

}  // namespace mdfs
