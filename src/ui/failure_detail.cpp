#include "ui/failure_detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mdfs::ui {

namespace {

// Why path cannot be opened for reading now: the system's text, or "" when it opens.
std::string OpenReason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  return std::strerror(errno);
}

// Why a file cannot be created at path: its folder missing or not writable, the
// path a folder, or the file itself not writable.
std::string CreateReason(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::strerror(EISDIR);
  const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  if (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
  return {};
}

std::string Detail(const std::string& path, const std::string& reason) {
  return ": " + path + (reason.empty() ? std::string() : ": " + reason);
}

}  // namespace

std::string WithFailureDetail(std::string_view text, const ChosenPaths& paths) {
  std::string out(text);
  if (text == "error,无法创建文件") {
    if (!paths.saved.empty()) out += Detail(paths.saved, CreateReason(paths.saved));
  } else if (text == "error,打开失败" || text == "文件打开失败" || text == "碎片文件打开失败") {
    if (!paths.opened.empty()) out += Detail(paths.opened, OpenReason(paths.opened));
  } else if (text == "系统信息文件打开失败") {
    // The set's internal file, named with the set's folder.
    if (!paths.opened.empty()) {
      const std::string sysinfo = (std::filesystem::path(paths.opened).parent_path() / "sysinfo").string();
      out += Detail(sysinfo, OpenReason(sysinfo));
    }
  }
  return out;
}

}  // namespace mdfs::ui
