// The value viewer's model: which bytes are a picture, the hex dump, text of the
// column's type and the damage note.
#include <gtest/gtest.h>

#include "ui/off_row_view.h"

namespace mdfs::ui {
namespace {

// Copies the leading bytes and pads with zeros up to size, so Bytes({'B','M'}, 10) is 'B','M' and
// eight zeros; a size below the head's length leaves the head as is.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> head, std::size_t size = 0) {
  std::vector<std::uint8_t> b(head);
  if (b.size() < size) b.resize(size, 0);
  return b;
}

TEST(OffRowView, PicturesAreFoundAlsoBehindTheOleHeader) {
  // A 78-byte lead-in starting 0x15 0x1C, then "BM", so the picture is expected at offset 78; the
  // 79-byte case below has the same lead-in but no signature, so nothing is found.
  std::vector<std::uint8_t> ole = Bytes({0x15, 0x1C}, 78);
  ole.insert(ole.end(), {'B', 'M', 0, 0});
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {Bytes({'B', 'M'}, 10), 0},       {Bytes({'G', 'I', 'F', '8', '9', 'a'}), 0},
      {Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 0}, {Bytes({0x89, 'P', 'N', 'G'}), 0},
      {ole, 78},                         {Bytes({0x15, 0x1C}, 79), std::string::npos},
      {Bytes({'B'}), std::string::npos}, {{}, std::string::npos},
  };
  // Streaming the index names the failing case.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(PictureOffset(cases[i].bytes), cases[i].offset) << i;
}

TEST(OffRowView, TextHexAndDamage) {
  LobRef ntext;
  ntext.xtype = 99;
  WholeValue v;
  // Two UTF-16LE units, 'a' and U+4E20, which become the three UTF-8 bytes E4 B8 A0 below.
  v.bytes = {'a', 0, 0x20, 0x4E};  // "a丠"
  CodePageDecoder decoder;
  OffRowView text = BuildOffRowView(ntext, v, decoder);
  EXPECT_FALSE(text.binary);
  EXPECT_EQ(text.text, "a\xE4\xB8\xA0");
  // The status counts stored bytes (4), not characters (2).
  EXPECT_EQ(text.status, "4字节");

  LobRef image;
  image.xtype = 34;
  v.bytes = {'A', 0x00, 0xFF};
  v.damaged = true;
  v.missing_bytes = 5;
  v.damage = "page 1:9 is not a text page";
  OffRowView hex = BuildOffRowView(image, v, decoder);
  EXPECT_TRUE(hex.binary);
  // One dump row: offset, the three bytes padded to the full hex width, then the bytes as text
  // with 0x00 and 0xFF shown as dots.
  EXPECT_EQ(hex.text, "00000000  41 00 FF                                         A..\n");
  // A damaged value adds a second line with the missing byte count and the damage note.
  EXPECT_EQ(hex.status, "3字节\n…[缺少5字节] (page 1:9 is not a text page)");
  EXPECT_EQ(hex.bytes, v.bytes);
}

}  // namespace
}  // namespace mdfs::ui
