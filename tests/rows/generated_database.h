// Test databases written by tools/mdfgen: a SQL Server 2000-format data file with one
// table "t" of mixed column types, and the same rows as CSV.
#pragma once

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace mdfs::test {

struct GeneratedDatabase {
  std::string mdf;
  std::string csv;
};

inline GeneratedDatabase Generate(const TempDir& dir, long long rows, unsigned seed = 1) {
  GeneratedDatabase g{dir.file("gen.mdf"), dir.file("gen.csv")};
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows " + std::to_string(rows) + " --seed " +
                          std::to_string(seed) + " --out " + g.mdf + " --csv " + g.csv;
  if (std::system(cmd.c_str()) != 0) return {};
  return g;
}

}  // namespace mdfs::test
