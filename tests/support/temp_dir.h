// A fresh folder under the system temp directory, removed with its content at the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace mdfs::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing '/', ready for appending file names.
  std::string dir() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace mdfs::test
