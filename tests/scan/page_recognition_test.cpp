/*
 * Tests the three page-header checks and IsExpectedPage on pages built by PageBuilder. These are a
 * data page (page 7, file 1, three slots), a file header page (type 15, page 0, one slot, object
 * 99) and a first PFS page (type 11, page 1, object 99). Each table case applies one byte edit to
 * all three pages and records which checks must still pass. This shows which header bytes each
 * check reads and which values it allows, such as free data (offset 30) rejected at 95 and 8193
 * but accepted at 8192.
 */
#include "scan/page_recognition.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/page_builder.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Edit = std::function<void(Bytes&)>;

Bytes DataPage() { return test::PageBuilder().PageNumber(7).FileId(1).SlotCount(3).BuildPlain(); }
Bytes FileHeader() {
  return test::PageBuilder().Type(15).PageNumber(0).SlotCount(1).ObjectId(99).FileId(1).BuildPlain();
}
Bytes FirstPfs() {
  return test::PageBuilder().Type(11).PageNumber(1).SlotCount(1).ObjectId(99).FileId(1).BuildPlain();
}
// Writes v little-endian at off.
void Set16(Bytes& p, std::size_t off, std::uint16_t v) { p[off] = v & 0xFF; p[off + 1] = v >> 8; }

TEST(PageRecognition, EachConditionOfTheThreeTests) {
  struct Case {
    const char* what;
    Edit edit;
    // The flags hold the expected result for the data page under IsPageHeader, the file header
    // page under IsFileHeaderPage and the PFS page under IsFirstPfsPage; "flags low 4" fails only
    // the file header check, and "prev page set" or "object id 98" fail only the two system-page
    // checks.
    bool page, file_header, pfs;  // result of IsPageHeader on DataPage, IsFileHeaderPage, IsFirstPfsPage
  } cases[] = {
      {"unchanged", [](Bytes&) {}, true, true, true},
      {"free data 95", [](Bytes& p) { Set16(p, 30, 95); }, false, false, false},
      {"free data 8192", [](Bytes& p) { Set16(p, 30, 8192); }, true, true, true},
      {"free data 8193", [](Bytes& p) { Set16(p, 30, 8193); }, false, false, false},
      {"free count 8097", [](Bytes& p) { Set16(p, 28, 8097); }, false, false, false},
      {"reserved 8193", [](Bytes& p) { Set16(p, 38, 8193); }, false, false, false},
      {"ghost 8097", [](Bytes& p) { Set16(p, 58, 8097); }, false, false, false},
      {"version 2", [](Bytes& p) { p[0] = 2; }, false, false, false},
      {"byte 80 set", [](Bytes& p) { p[80] = 1; }, false, false, false},
      {"byte 95 set", [](Bytes& p) { p[95] = 1; }, false, false, false},
      {"byte 96 set (not header)", [](Bytes& p) { p[96] = 1; }, true, true, true},
      {"other file id", [](Bytes& p) { Set16(p, 36, 2); }, false, false, false},
      {"level 1", [](Bytes& p) { p[3] = 1; }, false, false, false},
      {"flags low 8", [](Bytes& p) { p[4] = 8; }, true, true, true},
      {"flags low 4", [](Bytes& p) { p[4] = 4; }, true, false, true},
      {"prev page set", [](Bytes& p) { p[8] = 1; }, true, false, false},
      {"object id 98", [](Bytes& p) { p[24] = 98; }, true, false, false},
      {"type flags 4", [](Bytes& p) { p[2] = 4; }, true, true, true},
      {"type flags 2 (system pages do not test it)", [](Bytes& p) { p[2] = 2; }, false, true, true},
      {"byte 60..63 and 40..57 ignored", [](Bytes& p) { p[60] = p[63] = p[40] = p[57] = p[5] = 0xFF; }, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh pages are built for each case, so no edit carries over to the next one.
    Bytes d = DataPage(), f = FileHeader(), s = FirstPfs();
    c.edit(d);
    c.edit(f);
    c.edit(s);
    // The 1 is the file id the pages were built with; the "other file id" case writes 2 at bytes
    // 36..37 and all three checks fail.
    EXPECT_EQ(IsPageHeader(d, 1), c.page);
    EXPECT_EQ(IsFileHeaderPage(f, 1), c.file_header);
    EXPECT_EQ(IsFirstPfsPage(s, 1), c.pfs);
  }
}

TEST(PageRecognition, PageNumbersTypesAndShortBuffers) {
  // An index page of type 2 and level 1 passes, although level 1 fails on the table's default-type
  // pages.
  Bytes index = test::PageBuilder().Type(2).Level(1).PageNumber(7).BuildPlain();
  EXPECT_TRUE(IsPageHeader(index, 1));
  Bytes zero = DataPage();
  // Byte 32 is the low byte of page number 7; clearing it gives page 0, which is refused here.
  zero[32] = 0;
  EXPECT_FALSE(IsPageHeader(zero, 1));
  EXPECT_FALSE(IsPageHeader(FileHeader(), 1));  // page 0 only as a file header page
  Bytes negative = DataPage();
  // Setting the top bit of byte 35 makes the 32-bit page number negative.
  negative[35] = 0x80;
  EXPECT_FALSE(IsPageHeader(negative, 1));
  // Byte 1 is the page type: 0 and 20 are refused, while 19 is accepted below.
  for (int type : {0, 20}) {
    Bytes p = DataPage();
    p[1] = static_cast<std::uint8_t>(type);
    EXPECT_FALSE(IsPageHeader(p, 1)) << type;
  }
  Bytes p19 = DataPage();
  p19[1] = 19;
  EXPECT_TRUE(IsPageHeader(p19, 1));
  EXPECT_FALSE(IsFileHeaderPage(FirstPfs(), 1));
  EXPECT_FALSE(IsFirstPfsPage(FileHeader(), 1));
  Bytes two_slots = FileHeader();
  // Byte 22 is the slot count; a file header page with two slots is refused.
  two_slots[22] = 2;
  EXPECT_FALSE(IsFileHeaderPage(two_slots, 1));

  Bytes d = DataPage();
  // A buffer shorter than the 96 header bytes fails, exactly 96 is enough, and an empty one fails.
  EXPECT_FALSE(IsPageHeader(std::span<const std::uint8_t>(d.data(), 95), 1));
  EXPECT_TRUE(IsPageHeader(std::span<const std::uint8_t>(d.data(), 96), 1));
  EXPECT_FALSE(IsFileHeaderPage(std::span<const std::uint8_t>(FileHeader().data(), 0), 1));

  // Arguments are file id, page number and page; the result is true only when both numbers match
  // the page's header.
  EXPECT_TRUE(IsExpectedPage(1, 7, d));
  EXPECT_FALSE(IsExpectedPage(1, 8, d));
  EXPECT_FALSE(IsExpectedPage(3, 7, d));
}

}  // namespace
}  // namespace mdfs
