/*
 * Parses a truth file into GeneratedTruthRow records, splitting each line at its first eight tabs
 * so the values keep any tabs of their own.
 */
#include "generated_truth.h"

#include <sstream>
#include <stdexcept>

#include "corpus.h"

namespace mdfs::test {

std::vector<GeneratedTruthRow> ReadGeneratedTruth(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<GeneratedTruthRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    // Eight tab-separated fields, then the values (which may hold tabs of their own).
    std::vector<std::string> f;
    std::size_t at = 0;
    for (int k = 0; k < 8; ++k) {
      const std::size_t tab = line.find('\t', at);
      // Numeric fields that fail to parse also throw, from stoll, stoi or stoul.
      if (tab == std::string::npos) throw std::runtime_error(path + ": a short truth line: " + line);
      f.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    // The status field is parsed as hexadecimal.
    rows.push_back({f[0], f[1], std::stoll(f[2]), std::stoi(f[3]), std::stoul(f[4]), std::stoul(f[5]),
                    std::stoul(f[6]), std::stoi(f[7], nullptr, 16), line.substr(at)});
  }
  return rows;
}

}  // namespace mdfs::test
