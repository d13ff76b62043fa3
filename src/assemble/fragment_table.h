// The fragment table of a set: one row per fragment record the scan wrote, each a
// run of consecutive pages found on the disk.
//
// Rows are numbered as the operator sees them, from 1: row n is record n - 1 of the
// table file. A record that is not whole in the file (a short tail, a failed read)
// leaves its row without a fragment; every other row holds the record's numbers.
//
//   record  offset  size  field
//           0       4     end_record    index in the page file just past the run
//           4       4     length        pages in the run
//           8       4     first_page    page number of the run's first page
//           12      4     start_sector  sector of the disk where the run starts
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mdfs {

struct Fragment {
  std::int32_t end_record = 0;
  std::int32_t length = 0;
  std::int32_t first_page = 0;
  std::int32_t start_sector = 0;

  // Page number after the run's last page.
  std::int64_t EndPage() const { return static_cast<std::int64_t>(first_page) + length; }
  // Page-file record of the run's first page.
  std::int64_t FirstRecord() const { return static_cast<std::int64_t>(end_record) - length; }

  bool operator==(const Fragment&) const = default;
};

// The fragment tables' column captions, for those that show the table.
inline constexpr const char* kFragmentTableCaptions[5] = {"碎片", "filepos", "length", "pageid", "at"};

class FragmentTable {
 public:
  // Before a table is loaded: one row that holds nothing.
  FragmentTable() : rows_(1) {}

  // Rows 1 .. LastRow() exist; any of them may hold nothing.
  int LastRow() const { return static_cast<int>(rows_.size()); }
  bool Holds(int row) const {
    return row >= 1 && row <= LastRow() && rows_[static_cast<std::size_t>(row - 1)].has_value();
  }
  // The fragment of a row; a row that holds none (or does not exist) ends the
  // operator's action as a row number that names no fragment: ConvertError.
  const Fragment& At(int row) const;
  // The number a column of the table shows for a row that holds a fragment, in the
  // captions' order: the row itself, end_record, length, first_page, start_sector.
  std::int64_t ColumnNumber(int row, int column) const;

  // The rows of a freshly read table file (row n = element n - 1).
  void Assign(std::vector<std::optional<Fragment>> rows);
  // A table file was read (even an empty one): its captions are shown.
  bool loaded() const { return loaded_; }

  // A change counter: views compare it to know when to refresh.
  std::uint64_t revision() const { return revision_; }

 private:
  std::vector<std::optional<Fragment>> rows_;
  bool loaded_ = false;
  std::uint64_t revision_ = 0;
};

}  // namespace mdfs
