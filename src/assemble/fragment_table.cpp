/*
 * Serves the fragment table's 1-based rows, throwing ConvertError for an empty or absent row, and
 * swaps in a whole table on load, counting each load in the revision.
 */
#include "assemble/fragment_table.h"

#include <string>

#include "core/convert.h"

namespace mdfs {

const Fragment& FragmentTable::At(int row) const {
  if (!Holds(row)) throw ConvertError(std::string());
  return *rows_[static_cast<std::size_t>(row - 1)];
}

std::int64_t FragmentTable::ColumnNumber(int row, int column) const {
  const Fragment& f = At(row);
  switch (column) {
    // Column 0 shows the row number.
    case 0: return row;
    case 1: return f.end_record;
    case 2: return f.length;
    case 3: return f.first_page;
    case 4: return f.start_sector;
    default: return 0;
  }
}

void FragmentTable::Assign(std::vector<std::optional<Fragment>> rows) {
  rows_ = std::move(rows);
  loaded_ = true;
  ++revision_;
}

}  // namespace mdfs
