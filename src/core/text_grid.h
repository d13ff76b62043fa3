// A grid of texts without a toolkit: the fragment grid and the row grid.
//
// Cells are addressed (column, row) as on the window. Numbers live in the grid as
// decimal text; CellInt() converts back and raises ConvertError on a text that is
// not an integer, as the window's grid would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs {

class TextGrid {
 public:
  TextGrid(int columns = 5, int rows = 5) { SetColCount(columns); SetRowCount(rows); }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColCount() const { return columns_; }
  void SetRowCount(int rows);
  void SetColCount(int columns);

  const std::string& Cell(int column, int row) const;
  void SetCell(int column, int row, std::string text);
  std::int32_t CellInt(int column, int row) const;
  std::int64_t CellInt64(int column, int row) const;

  // Empties every cell, the header row included; sizes stay.
  void ClearCells();
  // Empties the cells of rows first..last.
  void ClearRows(int first, int last);

  // A change counter: views compare it to know when to refresh.
  std::uint64_t revision() const { return revision_; }
  const std::vector<std::string>& Row(int row) const;

 private:
  int columns_ = 0;
  std::vector<std::vector<std::string>> rows_;
  std::uint64_t revision_ = 0;
};

}  // namespace mdfs
