#include "scan/scan_windows.h"

#include <algorithm>
#include <filesystem>

#include "scan/fragment_set_files.h"

namespace mdfs {

std::string WindowSetDirectory(const std::string& set_dir, std::int64_t k) {
  if (k == 0) return set_dir;
  std::string base = set_dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "." + std::to_string(k + 1);
}

std::vector<ScanWindow> PlanScanWindows(std::int64_t size, const std::string& set_dir, std::int64_t window) {
  std::vector<ScanWindow> out;
  if (window <= 0) return out;
  for (std::int64_t k = 0, first = 0; first < size; ++k, first += window) {
    out.push_back({first, std::min(window, size - first), WindowSetDirectory(set_dir, k)});
  }
  return out;
}

std::vector<std::string> ExistingWindowSets(const std::string& set_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::int64_t k = 0;; ++k) {
    const std::string dir = WindowSetDirectory(set_dir, k);
    if (!std::filesystem::is_directory(dir, ec)) break;
    // A later window's set counts from its window's first sector: a folder without
    // that file is not part of the scan.
    if (k > 0 && !std::filesystem::exists(std::filesystem::path(dir) / "sectorbase", ec)) break;
    out.push_back(dir);
  }
  return out;
}

ScanOutcome RunScanInWindows(const ScanOptions& options, ScannerState& state, Operator& op) {
  SectorSource& src = *state.SourceHandle;
  const std::int64_t size = src.SizeInSectors();
  state.read_error_lines = 0;
  if (!options.whole_disk_image || options.source_kind == "DRIVER" || size <= kScanWindowSectors) {
    return RunScan(options, state, op);
  }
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
  const std::filesystem::path first_page_file(result.page_file_path);
  for (std::size_t k = 1; k < windows.size() && last.status == ScanStatus::Completed; ++k) {
    std::string dir = first_page_file.parent_path().string();
    if (dir.empty()) dir = ".";
    dir = WindowSetDirectory(dir, static_cast<std::int64_t>(k));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
      op.tell("error,无法创建文件" + dir);
      last.status = ScanStatus::Stopped;
      break;
    }
    ScanOptions o = options;
    o.fixed_page_file = (std::filesystem::path(dir) / first_page_file.filename()).string();
    memo(k);
    src.SetView(windows[k].first, windows[k].sectors);
    last = RunScan(o, state, op);
    read_errors += last.read_errors;
    if (!result.open_set && last.open_set) result = last;
  }
  src.ClearView();
  if (!result.open_set) result = last;
  result.status = last.status;  // a window that did not complete fails the scan
  result.read_errors = read_errors;
  return result;
}

}  // namespace mdfs
