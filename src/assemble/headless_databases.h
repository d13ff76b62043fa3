// Pages of more than one database in one fragment set, kept apart.
//
// A disk that held two databases (two copies of one, or two unrelated ones) gives a
// scan the pages of both; without a head file nothing but the pages themselves says
// which database a fragment belongs to, and their page numbers clash: page n is found
// twice, with different contents. Writing such a set by page number alone would
// interleave the two databases. Fragments are joined as "same database" or "other
// database" by what separates them, in the order it is trusted:
//
//   evidence                       joins
//   a clash (same page number,     the two fragments as different databases
//   different used bytes)
//   the owners of the pages        the fragments whose pages carry one table's object
//   (object id / allocation unit)  id (or allocation unit) as one database, unless
//                                  the clashes already put some of them apart
//   where the fragments lie        fragments next to each other on the disk as one
//                                  database (the closest first): a file's clusters
//                                  lie near each other; never against what is known
//
// The file id needs no rule here: each file id has a fragment table of its own. The
// joined set holding the most pages is the two databases; a fragment outside it
// belongs to neither for sure: it is taken by neither and named. When the clashes
// themselves contradict each other (three databases' pages on one page number, or
// a fragment that would lie on both sides) the databases cannot be told apart and
// the set is left as one, with its clashes named.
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
