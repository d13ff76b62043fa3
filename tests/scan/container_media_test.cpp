/*
 * Tests that RecogniseContainer picks a container kind from a file's first sector and, when one is
 * given, its last sector, and falls back to Raw otherwise. It also tests that FileBesideContainer
 * keeps only the last component of a recorded parent name and places it in the child's directory.
 * Finally it tests that OpenContainerMedia on a VMDK checks the descriptor of the file and of the
 * parent it names, and reports a refused descriptor with its path and line.
 */
#include "scan/container_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mdfs {
namespace {

// Pads the given head bytes with zeros to one 512-byte sector; the head must be at most 512 bytes,
// since it is copied into the sector unchecked.
std::vector<std::uint8_t> Sector(const std::string& head) {
  std::vector<std::uint8_t> s(512, 0);
  std::copy(head.begin(), head.end(), s.begin());
  return s;
}

// Each container by its signature; raw when none matches, including a near miss
// and a file too short for the signature.
TEST(RecogniseContainer, BySignature) {
  // first holds the first sector's leading bytes; last, when not empty, holds the last sector's;
  // kind is the expected result.
  struct Case {
    std::string first, last;
    ContainerKind kind;
  } cases[] = {
      {std::string("EVF\x09\x0d\x0a\xff\x00", 8), "", ContainerKind::Ewf},
      {std::string("EVF2\x0d\x0a\x81\x00", 8), "", ContainerKind::Ewf},
      {"vhdxfile", "", ContainerKind::Vhd},
      {"conectix", "", ContainerKind::Vhd},
      {std::string(8, '\0'), "conectix", ContainerKind::Vhd},  // fixed VHD: footer only
      {"KDMV", "", ContainerKind::Vmdk},
      {"# Disk DescriptorFile\n", "", ContainerKind::Vmdk},
      {"QFI\xfb", "", ContainerKind::Qcow},
      {"QFI\xfa", "", ContainerKind::Raw},
      {std::string("\xeb\x58\x90MSDOS5.0", 11), "", ContainerKind::Raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const auto first = Sector(c.first);
    // An empty last string passes an empty vector, so only the first sector is seen; the fixed-VHD
    // case needs "conectix" in the last sector with an all-zero first one.
    const auto last = c.last.empty() ? std::vector<std::uint8_t>() : Sector(c.last);
    EXPECT_EQ(RecogniseContainer(first, last), c.kind);
  }
  // A three-byte first buffer and no last sector still come back Raw.
  const std::vector<std::uint8_t> short_file = {'Q', 'F', 'I'};
  EXPECT_EQ(RecogniseContainer(short_file, {}), ContainerKind::Raw);
}

TEST(FileBesideContainer, TakesTheLastComponentOfWindowsAndPosixNames) {
  // The backslash-separated Windows name keeps only "parent.vhdx", joined to the child's directory
  // "/img/".
  EXPECT_EQ(FileBesideContainer("/img/child.vhdx", "C:\\VMs\\disk\\parent.vhdx"), "/img/parent.vhdx");
  EXPECT_EQ(FileBesideContainer("/img/child.qcow2", "/old/host/base.qcow2"), "/img/base.qcow2");
  // With no directory in the child's name, the result is the bare parent name.
  EXPECT_EQ(FileBesideContainer("child.vmdk", "base.vmdk"), "base.vmdk");
}

// The descriptor of a VMDK, and of each parent it names, is checked before libvmdk
// reads it: a flat disk opens, a refused extent name comes back with its line.
TEST(OpenVmdkMedia, ChecksEachDescriptorOfTheChainBeforeTheLibrary) {
  test::TempDir tmp;
  // Creates or truncates a file in the temp directory and writes the text unchanged in binary
  // mode.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(tmp.file(name), std::ios::binary) << text;
  };
  const auto descriptor = [](const std::string& parent, const std::string& extent_name) {
    return "# Disk DescriptorFile\nversion=1\nCID=82bd9960\nparentCID=" + std::string(parent.empty() ? "ffffffff" : "6626b993") +
           "\ncreateType=\"monolithicFlat\"\n" + (parent.empty() ? "" : "parentFileNameHint=\"" + parent + "\"\n") +
           "\n# Extent description\nRW 2048 FLAT \"" + extent_name + "\" 0\n\n# The Disk Data Base\n#DDB\n";
  };
  write("disk-flat.vmdk", "");
  // The flat extent is sized to the declared 2048 sectors, 2048 × 512 = 1,048,576 bytes.
  std::filesystem::resize_file(tmp.file("disk-flat.vmdk"), 2048 * 512);
  write("disk.vmdk", descriptor("", "disk-flat.vmdk"));
  // bad.vmdk names its extent with a trailing slash; child.vmdk is well formed itself but names
  // bad.vmdk as its parent.
  write("bad.vmdk", descriptor("", "disk-flat.vmdk/"));
  write("child.vmdk", descriptor("bad.vmdk", "disk-flat.vmdk"));

  const auto media = OpenContainerMedia(tmp.file("disk.vmdk"), ContainerKind::Vmdk);
  ASSERT_TRUE(media) << media.error().message;
  // The media size is the extent's size, not the descriptor file's.
  EXPECT_EQ((*media)->MediaBytes(), 2048 * 512);

  // The message names bad.vmdk even when child.vmdk is opened, because the parent's refusal is
  // passed back unchanged.
  const std::string slash = tmp.file("bad.vmdk") + ": descriptor line 8: extent file name ends in a slash (disk-flat.vmdk/)";
  const auto bad = OpenContainerMedia(tmp.file("bad.vmdk"), ContainerKind::Vmdk);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, slash);
  const auto child = OpenContainerMedia(tmp.file("child.vmdk"), ContainerKind::Vmdk);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message, slash);
}

}  // namespace
}  // namespace mdfs
