// Deep repair: bringing back pages of a written data file that the fragments
// alone could not give, from sectors of the source that no fragment holds.
//
// A page split over clusters has its head in a fragment and its tail wherever the
// file system put the next clusters of the file: the scanner finds only runs that
// start with a page header, so a tail in a short run, or a page over three or more
// runs, never reaches the fragment set. The bytes are still on the disk.
//
// For every page of the written file that is damaged (its checksum or torn bits
// fail), implausible (no protection and a layout that does not hold), ambiguous,
// or zero-filled where the file's own PFS page says it is in use, the source is searched
// for the sectors that complete it:
//   - candidates are sectors that no proved page of the file holds and, where the
//     file system is known (FAT32, NTFS with the set's bitmap copy), that it marks
//     free; pieces start at cluster boundaries;
//   - one pass over the candidates keeps each sector's 32-bit xor sum and its
//     sector-end bits: the page checksum of any arrangement of sectors is the
//     xor of those sums rotated by position, so a two-piece page (head piece and one
//     contiguous tail anywhere on the source) is tried against every cluster with
//     a sliding sum, and torn bits reject sectors one by one;
//   - pages in three or more pieces follow the file system's allocation order (the
//     next free clusters after each piece), with a bounded number of variants.
// A page is taken only when it verifies: its checksum matches, or its torn bits
// agree and its layout holds (several distinct such pages: the first is taken and
// the page marked ambiguous, every place named), or, without protection, its
// layout holds (marked unverified). A torn-bit text page whose tail was found
// anywhere on the disk stays unverified too: its bytes are values no layout test
// reads. A sector given to one page is no later page's. The written file is changed in place and its
// evidence report rewritten. The source is opened read-only, and narrowed to the
// part of it the set was scanned from (its sector base, or the named partition), so
// the set's sector numbers and the report's address the same sectors.
#pragma once

#include <cstdint>
#include <string>

#include "assemble/page_evidence.h"
#include "core/operator.h"
#include "core/shortfall.h"

namespace mdfs {

struct DeepRepairInput {
  std::string data_path;      // the written data file (its report beside it)
  std::string source_path;    // the disk, image or container the set was scanned from
  std::string set_directory;  // its sector base and NTFS bitmap copy; may be empty
  int source_partition = 0;   // > 0: the set came from this partition of the source
  int cluster_sectors = 1;    // of the scan; 0 or less counts as 1
  int file_id = 1;            // the wanted file id
};

struct DeepRepairResult {
  bool ran = false;          // false: nothing changed, error says why
  std::string error;
  std::int64_t targets = 0;   // pages searched for
  std::int64_t repaired = 0;  // pages taken that prove what their protection can prove
  std::int64_t ambiguous = 0; // of those, with more than one candidate
  std::int64_t unresolved_zero = 0;     // zero pages in use left as they were
  PageCounts counts;                    // the report's counts after the repair
  // Replaces what a shortfall said about torn tails and zero pages in use with
  // what is still wrong after the repair.
  void UpdateShortfall(Shortfall& shortfall) const;
};

// Memo lines go to memo; progress to the gauge.
DeepRepairResult DeepRepairDataFile(const DeepRepairInput& input, MemoId memo, Operator& op);

}  // namespace mdfs
