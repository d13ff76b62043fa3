// What the value viewer shows for a grid cell whose value is stored off-row.
//
// The grid keeps "lobdata" in such a cell (a value of up to 2 GB is no use in a
// grid cell); opening the cell reads the whole value and shows it: character types
// as their text, binary types as a hex dump with the bytes kept for "save to file",
// and image data the toolkit can draw (BMP, GIF, JPEG, PNG, also a bitmap wrapped in
// the 78-byte OLE object header that Access-era databases such as Northwind put in
// front of their pictures) as a picture as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rows/code_page.h"
#include "rows/lob_reader.h"

namespace mdfs::ui {

struct OffRowView {
  bool binary = false;             // image, varbinary: shown as hex
  std::string text;                // the text, or the hex dump (both cut, see `cut`)
  bool cut = false;                // text holds only the start; "save to file" has all
  std::vector<std::uint8_t> bytes; // the value as stored, for "save to file"
  // Where a picture starts in bytes (past an OLE header), or npos when none.
  std::size_t picture_offset = std::string::npos;
  std::string status;              // size and, for a damaged value, what is missing
};

// Shown text is cut here; "save to file" writes the whole value.
inline constexpr std::size_t kViewerTextLimit = 16u << 20;

// Offset of picture data in the bytes (0, 78 for an OLE-wrapped bitmap), or npos.
std::size_t PictureOffset(const std::vector<std::uint8_t>& bytes);

// Lines of 16 bytes: offset, hex, printable ASCII.
std::string HexDump(const std::vector<std::uint8_t>& bytes, std::size_t limit);

OffRowView BuildOffRowView(const LobRef& ref, WholeValue value, const CodePageDecoder& decoder);

}  // namespace mdfs::ui
