/*
 * CommitOutput fsyncs the incomplete file, renames it over the final name, then fsyncs the folder
 * so the rename reaches the disk. SameFile and IsInsideFolder compare files by device and inode
 * and folders by resolved path components. CheckOutputTarget uses them to refuse a path that is a
 * file the run reads or a folder. It also refuses an existing file inside a folder the run reads,
 * even with force, and any other existing file without force.
 */
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mdfs {

namespace fs = std::filesystem;

namespace {

// Flushes a file's data (or a folder's entries) to the disk; false with errno set.
bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
  // close may change errno, so the fsync error is saved and restored for the caller's strerror.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

Status CommitOutput(const std::string& incomplete, const std::string& final_path) {
  if (!SyncPath(incomplete, O_RDONLY)) return Error{final_path + ": " + std::strerror(errno)};
  if (::rename(incomplete.c_str(), final_path.c_str()) != 0) return Error{final_path + ": " + std::strerror(errno)};
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(final_path), ec).parent_path();
  // A failed folder sync is ignored: the file itself was already synced and renamed.
  if (!ec) SyncPath(folder.string(), O_RDONLY | O_DIRECTORY);  // the rename itself; best effort
  return Status::Ok();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path where = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const fs::path dir = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || dir.empty()) return false;
  auto w = where.begin();
  // Components are compared in order, so /a/set/x lies inside /a/set but /a/settings does not.
  for (auto d = dir.begin(); d != dir.end(); ++d, ++w) {
    if (d->empty()) continue;  // the trailing separator of "set/"
    if (w == where.end() || *d != *w) return false;
  }
  return true;
}

std::string CheckOutputTarget(const std::string& path, const RunInputs& inputs, bool force) {
  if (path.empty()) return "没有给出输出路径";
  for (const std::string& f : inputs.files)
    if (!f.empty() && SameFile(path, f)) return path + "是本次读取的文件(" + f + "),请换一个输出";
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_directory(st)) return path + "是文件夹,请给出文件名";
  for (const std::string& d : inputs.folders)
    if (!d.empty() && fs::exists(st) && IsInsideFolder(path, d))
      return path + "是正在读取的碎片集(" + d + ")中的文件,请换一个名字或文件夹";
  if (fs::exists(st) && !force) return path + "已存在,请换一个名字,或加--force替换它";
  return {};
}

}  // namespace mdfs
