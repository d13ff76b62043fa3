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
// lob_bytes > 0: the table of values stored off-row, lob_bytes each (see mdfgen).
inline GeneratedDatabase Generate(const TempDir& dir, long long rows, unsigned seed = 1, int version = 539,
                                  long long lob_bytes = 0) {
  const std::string stem = "gen" + std::to_string(version) + "_" + std::to_string(lob_bytes);
  GeneratedDatabase g{dir.file(stem + ".mdf"), dir.file(stem + ".csv")};
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(rows) + " --seed " +
                          std::to_string(seed) + " --version " + std::to_string(version) + " --lob-bytes " +
                          std::to_string(lob_bytes) + " --out " + g.mdf + " --csv " + g.csv;
  if (std::system(cmd.c_str()) != 0) return {};
  return g;
}

}  // namespace mdfs::test
