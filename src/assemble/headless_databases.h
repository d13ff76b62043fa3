// Pages of more than one database in one fragment set, kept apart.
//
// A disk that held two databases (two copies of one, or two unrelated ones) gives a
// scan the pages of both; without a head file nothing but the pages themselves says
// which database a fragment belongs to, and their page numbers clash: page n is found
// twice, with different contents. Writing such a set by page number alone would
// interleave the two databases. What separates them, in the order it is trusted:
//
//   evidence                       decides
//   a clash (same page number,     the two fragments belong to different databases;
//   different used bytes)          fragments linked by clashes alternate sides
//   the owners of the pages        a fragment whose pages carry a table's object id
//   (object id / allocation unit)  (or allocation unit) joins the side whose other
//                                  fragments carry it; an owner found on both sides
//                                  separates nothing and is not used
//   where the fragment lies        a fragment still undecided that lies on the disk
//                                  between two fragments of one database joins it
//
// The file id needs no rule here: each file id has a fragment table of its own. A
// fragment nothing assigns belongs to neither database for sure: it is taken by
// neither and named. When the clashes themselves contradict each other (a fragment
// would have to lie on both sides, or three databases' pages meet on one page number)
// the databases cannot be told apart and the set is left as one, with its clashes
// named.
#pragma once

#include <cstdint>
#include <vector>

namespace mdfs {

class BinaryFile;
class FragmentTable;

struct DatabaseSeparation {
  // Fragment rows of each database found, the one with the most pages first; one
  // entry holding every row when the pages show a single database or cannot be
  // told apart.
  std::vector<std::vector<int>> databases;
  // Rows that no evidence assigns: left out of every database.
  std::vector<int> untold_rows;
  // Page numbers found twice with different pages.
  std::int64_t clashing_pages = 0;
  // False when pages clash yet no consistent split exists.
  bool told_apart = true;
};

// Separates the given fragment rows (each a readable run of the page file).
DatabaseSeparation SeparateDatabases(const FragmentTable& fragments, const std::vector<int>& rows,
                                     const BinaryFile& page_file);

}  // namespace mdfs
