#include "core/diagnostic_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>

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

int WriteLog(std::string_view message, const std::tm& time) {
  char stamp[32];
  char month[16];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &time) == 0) return 1;
  if (std::strftime(month, sizeof month, "%Y%m", &time) == 0) return 1;
  const std::string dir = LogDirectory();
  const std::string path = dir + "/Log" + month + ".txt";
  std::string line;
  line.reserve(std::strlen(stamp) + message.size() + 16);
  line.append(stamp).append("\r信息:").append(message).append("\r\n");
  // The row readers write a line per page: the folder is made only when the file
  // cannot be opened without it, not looked up at every line.
  std::FILE* out = std::fopen(path.c_str(), "ab");
  if (!out) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return 1;
    out = std::fopen(path.c_str(), "ab");
    if (!out) return 1;
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}

int WriteLog(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return WriteLog(message, local);
}

}  // namespace mdfs
