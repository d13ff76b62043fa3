// The real data files of ../shared/corpus and their manifest facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs::test {

struct CorpusFile {
  std::string name;    // file name in the corpus folder
  std::string path;    // full path
  int version = 0;     // boot page version from the manifest
  std::int64_t size = 0;
  std::string sha256;
  std::string truth;   // full path of the .truth.sql, empty when none
};

std::vector<CorpusFile> CorpusFiles();
// The full path of the corpus file of that name; "" when the corpus lacks it.
std::string CorpusPath(const std::string& name);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

}  // namespace mdfs::test
