// Test databases written by tools/mdfgen: a data file with one table "t" of mixed
// column types, and the same rows as CSV.
#pragma once

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace mdfs::test {

struct GeneratedDatabase {
  std::string mdf;
  std::string csv;
};

// version: the boot page's version number, 539 (SQL Server 2000 catalogue), 611
// (2005) or 655/661 (2008 catalogue through allocation units).
inline GeneratedDatabase Generate(const TempDir& dir, long long rows, unsigned seed = 1, int version = 539) {
  GeneratedDatabase g{dir.file("gen" + std::to_string(version) + ".mdf"), dir.file("gen" + std::to_string(version) + ".csv")};
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(rows) + " --seed " +
                          std::to_string(seed) + " --version " + std::to_string(version) + " --out " + g.mdf +
                          " --csv " + g.csv;
  if (std::system(cmd.c_str()) != 0) return {};
  return g;
}

}  // namespace mdfs::test
