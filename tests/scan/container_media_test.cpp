#include "scan/container_media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdfs {
namespace {

std::vector<std::uint8_t> Sector(const std::string& head) {
  std::vector<std::uint8_t> s(512, 0);
  std::copy(head.begin(), head.end(), s.begin());
  return s;
}

// Each container by its signature; raw when none matches, including a near miss
// and a file too short for the signature.
TEST(RecogniseContainer, BySignature) {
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
    const auto last = c.last.empty() ? std::vector<std::uint8_t>() : Sector(c.last);
    EXPECT_EQ(RecogniseContainer(first, last), c.kind);
  }
  const std::vector<std::uint8_t> short_file = {'Q', 'F', 'I'};
  EXPECT_EQ(RecogniseContainer(short_file, {}), ContainerKind::Raw);
}

TEST(FileBesideContainer, TakesTheLastComponentOfWindowsAndPosixNames) {
  EXPECT_EQ(FileBesideContainer("/img/child.vhdx", "C:\\VMs\\disk\\parent.vhdx"), "/img/parent.vhdx");
  EXPECT_EQ(FileBesideContainer("/img/child.qcow2", "/old/host/base.qcow2"), "/img/base.qcow2");
  EXPECT_EQ(FileBesideContainer("child.vmdk", "base.vmdk"), "base.vmdk");
}

}  // namespace
}  // namespace mdfs
