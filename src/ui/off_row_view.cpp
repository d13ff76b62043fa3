/*
 * Builds what the value viewer shows for an off-row cell. BuildOffRowView takes the whole value
 * and sets a size and damage status line. Binary types get a hex dump and a picture offset from
 * PictureOffset, which probes signatures through IsPicture and StartsWith. Character types are
 * formatted through the code page decoder. In both cases the shown text is cut, and the complete
 * bytes are kept for saving.
 */
#include "ui/off_row_view.h"

#include <cstdio>

#include "rows/value_format.h"

namespace mdfs::ui {

namespace {

bool StartsWith(const std::vector<std::uint8_t>& b, std::size_t at, std::initializer_list<std::uint8_t> magic) {
  // The length check makes a buffer too short for the signature simply not match, so probing
  // offset 78 of a small value never reads past its end.
  if (b.size() < at + magic.size()) return false;
  std::size_t i = at;
  for (std::uint8_t m : magic)
    if (b[i++] != m) return false;
  return true;
}

bool IsPicture(const std::vector<std::uint8_t>& b, std::size_t at) {
  return StartsWith(b, at, {'B', 'M'}) || StartsWith(b, at, {'G', 'I', 'F', '8'}) ||
         StartsWith(b, at, {0xFF, 0xD8, 0xFF}) || StartsWith(b, at, {0x89, 'P', 'N', 'G'});
}

}  // namespace

std::size_t PictureOffset(const std::vector<std::uint8_t>& bytes) {
  if (IsPicture(bytes, 0)) return 0;
  // An OLE object header (it starts 15 1C) of 78 bytes in front of a bitmap.
  if (StartsWith(bytes, 0, {0x15, 0x1C}) && IsPicture(bytes, 78)) return 78;
  // npos means no picture at offset 0 or behind the header, and the viewer shows none.
  return std::string::npos;
}

std::string HexDump(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
  std::string out;
  const std::size_t n = std::min(bytes.size(), limit);
  char line[96];
  // Each pass writes one line for 16 bytes: a 10-character offset field, 48 hex characters, a
  // space, up to 16 ASCII characters and a newline.
  for (std::size_t at = 0; at < n; at += 16) {
    int k = std::snprintf(line, sizeof line, "%08zX  ", at);
    std::string ascii;
    for (std::size_t i = at; i < at + 16; ++i) {
      if (i < n) {
        k += std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), "%02X ", bytes[i]);
        ascii.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.');
      } else {
        // Blank hex cells keep the ASCII column aligned on a short last line. With 20 bytes, the
        // second line shows 4 bytes and then 12 blanks.
        k += std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), "   ");
      }
    }
    out.append(line, static_cast<std::size_t>(k));
    out += ' ' + ascii + '\n';
  }
  return out;
}

OffRowView BuildOffRowView(const LobRef& ref, WholeValue value, const CodePageDecoder& decoder) {
  OffRowView v;
  v.binary = IsSqlType(ref.xtype, SqlType::Image) || IsSqlType(ref.xtype, SqlType::VarBinary);
  v.status = std::to_string(value.bytes.size()) + "字节";
  // The damage on a line of its own: the marker as the row data shows it.
  if (value.damaged) v.status += "\n" + DamageMarker(value) + " (" + value.damage + ")";
  if (v.binary) {
    v.picture_offset = PictureOffset(value.bytes);
    // A dump line is about 80 characters per 16 bytes, so the shown text stays near the limit:
    // 16777216 / 80 = 209715, and × 16 = 3355440 bytes dumped.
    const std::size_t limit = kViewerTextLimit / 80 * 16;  // a dump line shows 16 bytes
    v.text = HexDump(value.bytes, limit);
    v.cut = value.bytes.size() > limit;
  } else {
    ColumnRow c;
    c.xtype = ref.xtype;
    c.xusertype = ref.xusertype;
    const std::size_t shown = std::min(value.bytes.size(), kViewerTextLimit);
    FormatColumnValue(c, false, ByteSpan(value.bytes).first(shown), decoder, v.text);
    v.cut = shown < value.bytes.size();
  }
  // The bytes are moved only after the dump or the formatting has read them.
  v.bytes = std::move(value.bytes);
  return v;
}

}  // namespace mdfs::ui
