// The truth file tools/mdfgen writes with --truth: one line per row that is no longer
// live (deleted, overwritten, moved or on a deallocated page), saying where its bytes
// lie and what its values were, so a test can hold what the tool brings back against
// what the file really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mdfs::test {

struct GeneratedTruthRow {
  std::string table;
  std::string state;  // ghost, free-space, partial, overwritten, old-image, deallocated
  std::int64_t page = 0;
  int slot = -1;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::size_t intact = 0;  // partial: the bytes at its end that are still its own
  int status = 0;          // status byte A
  std::string values;      // the row as `rows --csv` prints it
};

// The rows of a truth file (its header line skipped); a line with fewer fields fails
// the read with an exception naming the line.
std::vector<GeneratedTruthRow> ReadGeneratedTruth(const std::string& path);

}  // namespace mdfs::test
