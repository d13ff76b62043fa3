#include "scan/scan_windows.h"

#include <algorithm>
#include <filesystem>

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

}  // namespace mdfs
