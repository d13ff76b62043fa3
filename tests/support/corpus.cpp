/*
 * Reads the corpus manifest into CorpusFile records, finds a corpus file by name, and loads whole
 * files into memory.
 */
#include "support/corpus.h"

#include <fstream>
#include <sstream>

namespace mdfs::test {

std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  const std::string dir = MDFS_CORPUS_DIR;
  // A missing manifest makes the first getline fail, so the result is an empty list.
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // Columns used: 0 name, 4 size, 5 sha256, 6 version, 7 truth path. A shorter row is skipped,
    // and a non-numeric size or version throws from stoll or stoi.
    if (f.size() < 8) continue;
    CorpusFile c;
    c.name = f[0];
    c.path = dir + "/" + f[0];
    c.size = std::stoll(f[4]);
    c.sha256 = f[5];
    c.version = std::stoi(f[6]);
    if (!f[7].empty()) c.truth = dir + "/" + f[7];
    files.push_back(c);
  }
  return files;
}

std::string CorpusPath(const std::string& name) {
  // Rereads the whole manifest on every call and returns the first row with that name.
  for (const CorpusFile& f : CorpusFiles())
    if (f.name == name) return f.path;
  return {};
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  // Opening at the end makes tellg the file size; a file that cannot be opened gives an empty
  // vector.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace mdfs::test
