#include "core/diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace mdfs {

std::string LogDirectory() {
  if (const char* dir = std::getenv("MDFSALVAGE_LOG_DIR"); dir && *dir) return dir;
  std::string state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = std::string(home) + "/.local/state";
  } else {
    state = "/tmp";
  }
  return state + "/mdfsalvage/log";
}

namespace {

// The log file of the last entry, kept open: the row readers write a line per page,
// and opening, seeking and closing the file for each cost more than the line. Each
// line still goes to the file with a write() of its own, so every line written is on
// disk even when the program is killed. Another month or folder opens another file.
struct OpenLog {
  std::mutex lock;
  std::string path;
  int fd = -1;
};

OpenLog& TheOpenLog() {
  static OpenLog log;
  return log;
}

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int WriteLog(std::string_view message, const std::tm& time) {
  char stamp[32];
  char month[16];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &time) == 0) return 1;
  if (std::strftime(month, sizeof month, "%Y%m", &time) == 0) return 1;
  const std::string dir = LogDirectory();
  std::string path = dir + "/Log" + month + ".txt";
  std::string line;
  line.reserve(std::strlen(stamp) + message.size() + 16);
  line.append(stamp).append("\r信息:").append(message).append("\r\n");
  OpenLog& log = TheOpenLog();
  const std::lock_guard<std::mutex> held(log.lock);
  // A file removed meanwhile (the operator cleared the log folder) is
  // replaced by a new one under the log's name, as an open per line would do.
  struct stat st{};
  if (log.fd >= 0 && (::fstat(log.fd, &st) != 0 || st.st_nlink == 0)) log.path.clear();
  if (log.fd < 0 || log.path != path) {
    if (log.fd >= 0) ::close(log.fd);
    log.path.clear();
    // The folder is made only when the file cannot be opened without it.
    log.fd = OpenForAppend(path);
    if (log.fd < 0) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec) return 1;
      log.fd = OpenForAppend(path);
      if (log.fd < 0) return 1;
    }
    log.path = std::move(path);
  }
  return WriteWhole(log.fd, line) ? 0 : 1;
}

int WriteLog(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return WriteLog(message, local);
}

}  // namespace mdfs
