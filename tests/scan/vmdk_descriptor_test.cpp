/*
 * Tests ReadVmdkDescriptor by writing descriptor bytes into a temporary folder as disk.vmdk, next
 * to prepared extent files, and checking what comes back. Descriptor builds text in the qemu-img
 * layout, and SparseExtent builds a sparse extent image whose header fields are set byte by byte.
 * The VmdkFolder fixture creates the extent files once per test, and its Read rewrites disk.vmdk
 * before each parse. A result is either an error whose message names the file, line and reason, or
 * an empty optional when the bytes are not a descriptor, or the parsed extents with their line
 * numbers.
 */
#include "scan/vmdk_descriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

// The header lines of a descriptor as qemu-img writes it; its extent lines follow
// from line 8 on.
std::string Descriptor(const std::string& extent_lines, const std::string& create_type = "monolithicFlat") {
  return "# Disk DescriptorFile\nversion=1\nCID=82bd9960\nparentCID=ffffffff\ncreateType=\"" + create_type +
         "\"\n\n# Extent description\n" + extent_lines + "\n# The Disk Data Base\n#DDB\n\nddb.adapterType = \"ide\"\n";
}

// A sparse extent of 64 KiB holding 16384 sectors: header, a grain directory of
// one entry at sector 30, and a descriptor where the caller places one.
std::string SparseExtent(std::uint64_t descriptor_sector = 0, std::uint64_t descriptor_sectors = 0,
                         const std::string& text = "", std::size_t file_bytes = 64 * 1024) {
  // The image starts as file_bytes zero bytes, so every header field not set below reads as zero.
  std::string file(file_bytes, '\0');
  // Writes v little-endian in `bytes` bytes, dropping any byte that would fall past the end, so a
  // short file_bytes truncates fields instead of growing the file.
  const auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes && at + i < file.size(); ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file.replace(0, 4, "KDMV");
  put(4, 1, 4);
  put(12, 16384, 8);  // capacity
  put(20, 128, 8);    // grain
  // A descriptor sector of 0 leaves the header naming no embedded descriptor, which is the shape
  // of an extent of a split disk.
  put(28, descriptor_sector, 8);
  put(36, descriptor_sectors, 8);
  put(44, 512, 4);    // entries per grain table
  // The grain directory sits at sector 30, after the 20-sector descriptor area placed at sector 1
  // (sectors 1 to 20), so the two do not overlap.
  put(56, 30, 8);     // grain directory
  // The sector test comes first so that a huge descriptor_sector such as 0xffffffffffffff never
  // reaches the multiplication by 512, which would wrap; the header still claims that out-of-range
  // area.
  if (descriptor_sector < file_bytes / 512 && descriptor_sector * 512 + text.size() <= file.size()) {
    file.replace(descriptor_sector * 512, text.size(), text);
  }
  return file;
}

// Truncates any earlier content and writes the bytes unchanged in binary mode.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A folder holding a descriptor's extent files: disk-flat.vmdk of 2048 sectors,
// two sparse extents without descriptor, and a folder where
// a file is expected.
class VmdkFolder : public ::testing::Test {
 protected:
  // disk-flat.vmdk is 2048 zero sectors made by resizing, the two sparse extents carry no
  // descriptor, and folder.vmdk is a directory so that a line naming it hits the
  // not-a-regular-file check.
  void SetUp() override {
    WriteFile(tmp.file("disk-flat.vmdk"), "");
    std::filesystem::resize_file(tmp.file("disk-flat.vmdk"), 2048 * 512);
    WriteFile(tmp.file("disk-s001.vmdk"), SparseExtent());
    WriteFile(tmp.file("disk-s002.vmdk"), SparseExtent());
    std::filesystem::create_directory(tmp.file("folder.vmdk"));
  }
  // Each call replaces disk.vmdk, so the extent files from SetUp stay shared across cases within
  // one test.
  Result<std::optional<VmdkDescriptor>> Read(const std::string& bytes) {
    WriteFile(tmp.file("disk.vmdk"), bytes);
    return ReadVmdkDescriptor(tmp.file("disk.vmdk"));
  }
  test::TempDir tmp;
};

TEST_F(VmdkFolder, ReadsTheExtentsOfFlatAndSplitSparseDisks) {
  const auto flat = Read(Descriptor("RW 2048 FLAT \"disk-flat.vmdk\" 0"));
  ASSERT_TRUE(flat) << flat.error().message;
  ASSERT_TRUE(flat.value().has_value());
  const VmdkDescriptor& f = *flat.value();
  EXPECT_EQ(f.create_type, "monolithicFlat");
  EXPECT_EQ(f.parent_file_name_hint, "");
  ASSERT_EQ(f.extents.size(), 1u);
  EXPECT_EQ(f.extents[0].access, VmdkExtent::Access::ReadWrite);
  EXPECT_EQ(f.extents[0].type, VmdkExtent::Type::Flat);
  EXPECT_EQ(f.extents[0].sectors, 2048u);
  EXPECT_EQ(f.extents[0].file_name, "disk-flat.vmdk");
  EXPECT_EQ(f.extents[0].line, 8);

  // CR LF line ends, a parent, a zero extent without a file, an offset that ends
  // exactly at the end of the flat file, and NUL padding after the text.
  const std::string split =
      "# Disk DescriptorFile\r\nversion=1\r\ncreateType=\"twoGbMaxExtentSparse\"\r\n"
      "parentFileNameHint=\"C:\\VMs\\base.vmdk\"\r\n# Extent description\r\n"
      "RW 4194304 SPARSE \"disk-s001.vmdk\"\r\nRDONLY 100 SPARSE \"disk-s002.vmdk\"\r\nNOACCESS 8 ZERO\r\n"
      "RW 1024 FLAT 'disk-flat.vmdk' 1024\r\n" + std::string(300, '\0');
  const auto s = Read(split);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(s.value().has_value());
  const VmdkDescriptor& d = *s.value();
  EXPECT_EQ(d.create_type, "twoGbMaxExtentSparse");
  EXPECT_EQ(d.parent_file_name_hint, "C:\\VMs\\base.vmdk");
  ASSERT_EQ(d.extents.size(), 4u);
  EXPECT_EQ(d.extents[1].access, VmdkExtent::Access::ReadOnly);
  EXPECT_EQ(d.extents[1].type, VmdkExtent::Type::Sparse);
  EXPECT_EQ(d.extents[1].file_name, "disk-s002.vmdk");
  EXPECT_EQ(d.extents[2].type, VmdkExtent::Type::Zero);
  EXPECT_EQ(d.extents[2].file_name, "");
  EXPECT_EQ(d.extents[3].offset, 1024u);
  EXPECT_EQ(d.extents[3].line, 9);

  // VirtualBox writes its headings in another case; a line of text that is no
  // setting is left alone outside the extent section, as the library leaves it.
  const auto vbox = Read(
      "# Disk DescriptorFile\nversion=1\ncreateType=\"monolithicFlat\"\n\n# Extent description\n"
      "RW 2048 FLAT \"disk-flat.vmdk\" 0\n\n# The disk Data Base \n#DDB\n\nddb.virtualHWVersion = \"4\"\nnot a setting\n");
  // The heading "# The disk Data Base " differs in case and has a trailing space, yet it still
  // ends the extent section, and the stray text after it is not an error.
  ASSERT_TRUE(vbox) << vbox.error().message;
  EXPECT_EQ(vbox.value()->extents.size(), 1u);

  // ESXi with changed block tracking: a settings section closes the extents.
  const auto esxi = Read(
      "# Disk DescriptorFile\nversion=3\nencoding=\"UTF-8\"\ncreateType=\"vmfs\"\n\n# Extent description\n"
      "RW 2048 VMFS \"disk-flat.vmdk\"\n\n# Change Tracking File\nchangeTrackPath=\"disk-ctk.vmdk\"\n\n"
      "# The Disk Data Base\n#DDB\n\nddb.adapterType = \"lsilogic\"\n");
  // The change tracking heading closes the extent section, so the changeTrackPath setting is not
  // read as an extent line, and the VMFS extent type is accepted.
  ASSERT_TRUE(esxi) << esxi.error().message;
  ASSERT_EQ(esxi.value()->extents.size(), 1u);
  EXPECT_EQ(esxi.value()->extents[0].type, VmdkExtent::Type::Vmfs);
}

// Each refused descriptor names the file, the line and the reason.
TEST_F(VmdkFolder, RefusesWhatTheLibraryMishandlesNamingTheLine) {
  struct Case {
    std::string extent_line;  // line 8
    std::string reason;
  } cases[] = {
      {"RW 2048 FLAT \"disk-flat.vmdk/\" 0", "line 8: extent file name ends in a slash"},
      {"RW 2048 FLAT \"\" 0", "line 8: extent file name is empty"},
      {"RW 2048 FLAT \"disk\x01-flat.vmdk\" 0", "line 8: extent file name holds a control character (0x01)"},
      {"RW 2048 FLAT \"disk\t-flat.vmdk\" 0", "line 8: extent file name holds a control character (0x09)"},
      {"RW 2048 FLAT \"../disk-flat.vmdk\" 0", "line 8: extent file name climbs out of the descriptor's folder"},
      {"RW 2048 FLAT \"sub/../disk-flat.vmdk\" 0", "line 8: extent file name climbs out of the descriptor's folder"},
      {"RW 2048 FLAT \"/etc/disk-flat.vmdk\" 0", "line 8: extent file name is an absolute path"},
      {"RW 2048 FLAT \"C:\\VMs\\disk-flat.vmdk\" 0", "line 8: extent file name is an absolute path"},
      // Any folder part: the library cuts the name at the slash with a wrong length.
      {"RW 2048 FLAT \"a-long-folder-name/disk-flat.vmdk\" 0", "line 8: extent file name lies in another folder"},
      {"RW 2048 FLAT \"disk\"flat.vmdk\" 0", "line 8: extent file name holds a quote"},
      {"RW 2048 FLAT \"disk-flat.vmdk 0", "line 8: extent file name has no closing quote"},
      {"RW 2048 FLAT", "line 8: extent line without a file name"},
      {"RW 2049 FLAT \"disk-flat.vmdk\" 0",
       "line 8: extent of 2049 sectors at sector 0 reaches past the end of disk-flat.vmdk (2048 sectors)"},
      {"RW 1024 FLAT \"disk-flat.vmdk\" 1025", "line 8: extent of 1024 sectors at sector 1025 reaches past the end"},
      {"RW 10 FLAT \"disk-flat.vmdk\" 18446744073709551615", "line 8: extent offset is not a number of sectors"},
      {"RW 99999999999999999999 ZERO", "line 8: extent size is not a number of sectors"},
      {"RW 0 ZERO", "line 8: extent of 0 sectors"},
      {"RW 2048 SPARSE \"disk-s009.vmdk\"", "line 8: extent file disk-s009.vmdk is missing"},
      {"RW 2048 SPARSE \"folder.vmdk\"", "line 8: extent file folder.vmdk is not a regular file"},
      {"RW 2048 VMFSRDM \"disk-rdm.vmdk\"", "line 8: the extent maps a raw device"},
      {"RW 2048 BIG \"disk-flat.vmdk\"", "line 8: unknown extent type (BIG)"},
      {"RW 2048 FLAT \"disk-flat.vmdk\" 0 extra", "line 8: extent line has more fields"},
      {"RW 1024 ZERO\nRW 2048 FLAT \"disk-flat.vmdk/\" 0", "line 9: extent file name ends in a slash"},
      {"RW 140737488355329 ZERO", "line 8: extent size is not a number of sectors up to 2^47"},
      {"RW 140737488355328 ZERO\nRW 1 ZERO", "line 9: the extents add up to more than any disk"},
      {"", "disk.vmdk: the descriptor names no extent"},
  };
  // Only substrings are compared, so a reason may stop short of the sizes; for the 2^47 limit,
  // 140737488355329 is 2^47 + 1 and is refused on its own line, while 2^47 followed by 1 more
  // sector is refused at the line whose sum first passes it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent_line);
    const auto result = Read(Descriptor(c.extent_line));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("disk.vmdk: "), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
  }
}

TEST_F(VmdkFolder, RefusesDescriptorsThatAreNotTextOrOutOfShape) {
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"# Disk DescriptorFile\n\x7f" "ELF\x02\x01\x01", "descriptor line 2: holds a control character (0x7f): not a text descriptor"},
      {Descriptor("RW 2048 FLAT \"disk-flat.vmdk\" 0") + std::string(4, '\0') + "\x13\x37",
       "holds binary data after its text"},
      {"# Disk DescriptorFile\n", "the descriptor names no extent"},
      // The library reads extents only between the two section lines.
      {"# Disk DescriptorFile\nRW 1 ZERO\n", "descriptor line 2: extent line outside the extent section"},
      {Descriptor("") + "RW 1 ZERO\n", "descriptor line 13: extent line outside the extent section"},
      {Descriptor("RW 1 ZERO\n# Change Tracking File\nRW 1 ZERO"), "descriptor line 10: extent line outside the extent section"},
      {Descriptor("RW 1 ZERO\nversion=1"), "descriptor line 9: neither an extent nor a comment in the extent section"},
      {"# Disk DescriptorFile extra\nRW 1 ZERO\n", "descriptor line 1: the descriptor does not begin with"},
  };
  // Line numbers here are counted in the whole file, including the header lines that Descriptor
  // adds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto result = Read(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
  }
  // A file that starts with neither signature is not a descriptor: left to the library.
  const auto other = Read("COWD\x01\x00\x00\x00");
  // Bytes that begin with neither the descriptor header line nor the sparse signature give success
  // with an empty optional rather than an error.
  ASSERT_TRUE(other);
  EXPECT_FALSE(other.value().has_value());
}

TEST_F(VmdkFolder, CapsTheNumberOfExtents) {
  // Each line is a one-sector ZERO extent, so only the count of extents grows, never the total
  // size.
  const auto zero_lines = [](std::size_t n) {
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) lines += "RW 1 ZERO\n";
    return lines;
  };
  const auto most = Read(Descriptor(zero_lines(kMaxVmdkExtents)));
  ASSERT_TRUE(most) << most.error().message;
  EXPECT_EQ(most.value()->extents.size(), kMaxVmdkExtents);
  const auto one_more = Read(Descriptor(zero_lines(kMaxVmdkExtents + 1)));
  ASSERT_FALSE(one_more);
  EXPECT_NE(one_more.error().message.find("line " + std::to_string(8 + kMaxVmdkExtents) + ": more than 4096 extents"),
            std::string::npos)
      << one_more.error().message;
}

TEST_F(VmdkFolder, ReadsTheDescriptorInsideASparseExtent) {
  // The descriptor names its own file as one 16384-sector sparse extent, matching the capacity in
  // the header, so the reader checks that file as an extent too.
  const std::string self = Descriptor("RW 16384 SPARSE \"disk.vmdk\"", "monolithicSparse");
  // The descriptor area runs from byte 512 to byte 10752 of a 65536-byte file.
  const auto whole = Read(SparseExtent(1, 20, self, 64 * 1024));
  ASSERT_TRUE(whole) << whole.error().message;
  ASSERT_TRUE(whole.value().has_value());
  EXPECT_EQ(whole.value()->create_type, "monolithicSparse");
  EXPECT_EQ(whole.value()->extents.at(0).file_name, "disk.vmdk");

  // An extent of a split disk carries no descriptor: left to the library.
  const auto split_part = Read(SparseExtent());
  ASSERT_TRUE(split_part);
  EXPECT_FALSE(split_part.value().has_value());

  // An 8 KiB file has 16 sectors, too few for sectors 1 to 20; a file of 30*512 + 2 bytes holds
  // only 2 of the grain directory's 4 bytes; and the 6-byte file ends inside the header fields.
  struct Case {
    std::string file;
    std::string reason;
  } cases[] = {
      {SparseExtent(1, 20, Descriptor("RW 16384 SPARSE \"disk.vmdk/\""), 64 * 1024),
       "disk.vmdk: descriptor line 8: extent file name ends in a slash"},
      {SparseExtent(1, 20, self, 8 * 1024), "the descriptor area at sector 1 (20 sectors) reaches past the end of the file"},
      {SparseExtent(0xffffffffffffff, 20, self, 64 * 1024), "reaches past the end of the file"},
      {SparseExtent(1, 0x80000000000000, self, 64 * 1024), "is larger than any descriptor"},
      {SparseExtent(1, 20, "\x01\x02\x03", 64 * 1024), "descriptor line 1: holds a control character"},
      {std::string("KDMV\x01\x00", 6), "the sparse VMDK header is cut short"},
      // Its own grain directory is checked as that of any sparse extent it names.
      {SparseExtent(1, 20, self, 30 * 512 + 2), "disk.vmdk: descriptor line 8: extent file disk.vmdk: the grain directory at sector 30 (4 bytes) reaches past the end of the file"},
  };
  // Only the reason is required as a substring, since some reasons already begin with the file
  // name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto result = Read(c.file);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << result.error().message;
  }
}

}  // namespace
}  // namespace mdfs
