/*
 * Adds the bytes statvfs reports as available to unprivileged users to the size of an existing
 * regular file at the path, since that file will be truncated before writing.
 */
#include "core/free_space.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace mdfs {

std::optional<std::int64_t> RoomForOutput(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path where = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  std::int64_t existing = 0;
  if (fs::is_regular_file(where, ec)) {
    const auto size = fs::file_size(where, ec);
    if (!ec) existing = static_cast<std::int64_t>(size);
  }
  // The output's own folder, or the nearest one that exists.
  fs::path folder = where.parent_path();
  while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.root_path()) folder = folder.parent_path();
  struct statvfs st {};
  if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000.
  const auto avail = static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
  return avail + existing;
}

}  // namespace mdfs
