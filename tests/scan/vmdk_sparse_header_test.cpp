/*
 * Tests the sparse VMDK header parser and the check that refuses a grain directory the extent file
 * cannot hold. HeaderBytes turns a VmdkSparseHeader into a 512-byte sector. QemuHeader supplies
 * the baseline fields, and each case overrides only some of them. A refusal comes back as a
 * message string that is empty when the header is accepted, so cases match only a fragment of that
 * message.
 */
#include "scan/vmdk_sparse_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

// A sparse extent header as qemu-img writes it for an 8 MiB disk.
VmdkSparseHeader QemuHeader() {
  VmdkSparseHeader h;
  h.flags = 3;
  h.capacity = 16384;
  h.grain_sectors = 128;
  h.descriptor_sector = 1;
  h.descriptor_sectors = 20;
  h.entries_per_table = 512;
  h.redundant_directory_sector = 21;
  h.directory_sector = 26;
  return h;
}

// Writes the magic, a version of 1 and each field at its fixed byte offset; every byte not written
// stays zero.
std::vector<std::uint8_t> HeaderBytes(const VmdkSparseHeader& h) {
  std::vector<std::uint8_t> b(512, 0);
  std::copy_n("KDMV", 4, b.begin());
  put32(b, 4, 1);
  put32(b, 8, h.flags);
  put64(b, 12, h.capacity);
  put64(b, 20, h.grain_sectors);
  put64(b, 28, h.descriptor_sector);
  put64(b, 36, h.descriptor_sectors);
  put32(b, 44, h.entries_per_table);
  put64(b, 48, h.redundant_directory_sector);
  put64(b, 56, h.directory_sector);
  return b;
}

TEST(VmdkSparseHeader, ParsesTheFieldsOrTellsItIsNoSparseHeader) {
  const auto parsed = ParseVmdkSparseHeader(HeaderBytes(QemuHeader()));
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed.value().has_value());
  EXPECT_EQ(parsed.value()->capacity, 16384u);
  EXPECT_EQ(parsed.value()->entries_per_table, 512u);
  EXPECT_EQ(parsed.value()->redundant_directory_sector, 21u);
  EXPECT_EQ(parsed.value()->directory_sector, 26u);

  // A COWD magic is not an error: the parse succeeds but holds no header.
  const std::vector<std::uint8_t> cowd = {'C', 'O', 'W', 'D', 1, 0, 0, 0};
  const auto other = ParseVmdkSparseHeader(cowd);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other.value().has_value());

  // A KDMV sector cut to 8 bytes fails the parse itself, unlike the COWD case.
  const std::vector<std::uint8_t> cut = {'K', 'D', 'M', 'V', 1, 0, 0, 0};
  EXPECT_FALSE(ParseVmdkSparseHeader(cut));
}

// The grain directory (one 4-byte entry per grain table of 128 x 512 sectors) must
// lie inside the file before the library builds its list from the capacity.
TEST(VmdkSparseHeader, RefusesAGrainDirectoryTheFileDoesNotHold) {
  // Every directory must end by byte 65536 to lie inside this file.
  constexpr std::uint64_t kFile = 64 * 1024;  // 128 sectors
  // Worked bound: a grain table covers 128 x 512 = 65536 sectors, so a capacity of 65536 * 512
  // sectors needs 512 entries, which is 2048 bytes. At sector 124 (byte 63488) they end exactly at
  // byte 65536, and one more sector of capacity needs 513 entries, 2052 bytes, which reaches past
  // the end.
  struct Case {
    const char* what;
    std::uint64_t capacity, grain;
    std::uint32_t entries, flags;
    std::uint64_t redundant, directory;
    std::string reason;  // "" = accepted
  } cases[] = {
      {"qemu-img's", 16384, 128, 512, 3, 21, 26, ""},
      {"last entry ends at the end", 65536 * 512, 128, 512, 3, 21, 127 - 3, ""},
      {"one entry too many", 65536 * 512 + 1, 128, 512, 3, 21, 127 - 3,
       "the grain directory at sector 124 (2052 bytes) reaches past the end of the file (65536 bytes)"},
      // The fuzzer's input: a few KiB that stalled the library for most of a minute.
      {"huge capacity", 0x0300000100000800, 128, 512, 3, 21, 26, "beyond any disk"},
      {"directory beyond the file", 16384, 128, 512, 0, 0, std::uint64_t{1} << 40, "the grain directory at sector 1099511627776"},
      {"redundant one used and beyond", 16384, 128, 512, 2, 4096, 26, "the redundant grain directory at sector 4096"},
      {"redundant one unused", 16384, 128, 512, 1, 4096, 26, ""},
      {"grain of 0", 16384, 0, 512, 3, 21, 26, "a grain of 0 sectors"},
      {"no entries per table", 16384, 128, 0, 3, 21, 26, "and 0 entries per grain table"},
      {"grain beyond any disk", 16384, ~std::uint64_t{0}, 512, 3, 21, 26, "beyond any disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VmdkSparseHeader h = QemuHeader();
    // The two redundant-directory cases differ only in flags: the directory at sector 4096 is
    // expected to be refused with flags 2 and accepted with flags 1.
    h.capacity = c.capacity, h.grain_sectors = c.grain, h.entries_per_table = c.entries, h.flags = c.flags;
    h.redundant_directory_sector = c.redundant, h.directory_sector = c.directory;
    const std::string refused = VmdkGrainDirectoryRefused("disk.vmdk", h, kFile);
    // Acceptance must come back as exactly an empty string; a refusal only has to contain the
    // reason, and the whole message is printed when it does not.
    if (c.reason.empty()) {
      EXPECT_EQ(refused, "");
    } else {
      EXPECT_NE(refused.find(c.reason), std::string::npos) << refused;
    }
  }
}

// A stream-optimized extent keeps its directory's place in a footer header 1024
// bytes before its end; that header is the one checked.
TEST(VmdkSparseHeader, ChecksTheFooterOfAStreamOptimizedExtent) {
  test::TempDir tmp;
  const auto write = [&](const VmdkSparseHeader& footer) {
    std::vector<std::uint8_t> file(64 * 1024, 0);
    const std::vector<std::uint8_t> f = HeaderBytes(footer);
    // The footer takes the 512 bytes starting 1024 before the end, so the last sector stays zero.
    std::copy(f.begin(), f.end(), file.end() - 1024);
    std::ofstream(tmp.file("stream.vmdk"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  };
  VmdkSparseHeader header = QemuHeader();
  // With the header's directory sector all ones, the header never changes across both calls, and
  // the verdict follows only the footer written into the file.
  header.directory_sector = ~std::uint64_t{0};
  VmdkSparseHeader footer = QemuHeader();
  write(footer);
  EXPECT_EQ(VmdkGrainDirectoryRefused(tmp.file("stream.vmdk"), header, 64 * 1024), "");
  // The same capacity as the huge-capacity case, now present only in the footer.
  footer.capacity = 0x0300000100000800;
  write(footer);
  EXPECT_NE(VmdkGrainDirectoryRefused(tmp.file("stream.vmdk"), header, 64 * 1024).find("beyond any disk"), std::string::npos);
}

}  // namespace
}  // namespace mdfs
