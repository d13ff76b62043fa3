#include "scan/container_media.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace mdfs {

MediaReader::~MediaReader() = default;

namespace {
bool HasAt(ByteSpan b, std::size_t off, const char* sig, std::size_t n) {
  return InBounds(b, off, n) && std::memcmp(b.data() + off, sig, n) == 0;
}
}  // namespace

const char* ContainerKindName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Ewf: return "E01";
    case ContainerKind::Vhd: return "VHD/VHDX";
    case ContainerKind::Vmdk: return "VMDK";
    case ContainerKind::Qcow: return "QCOW";
    case ContainerKind::Raw: break;
  }
  return "raw";
}

ContainerKind RecogniseContainer(ByteSpan first, ByteSpan last) {
  if (HasAt(first, 0, "EVF\x09\x0d\x0a\xff\x00", 8) || HasAt(first, 0, "EVF2\x0d\x0a\x81\x00", 8)) {
    return ContainerKind::Ewf;
  }
  if (HasAt(first, 0, "vhdxfile", 8) || HasAt(first, 0, "conectix", 8)) return ContainerKind::Vhd;
  if (HasAt(first, 0, "KDMV", 4) || HasAt(first, 0, "COWD", 4) || HasAt(first, 0, "# Disk DescriptorFile", 21)) {
    return ContainerKind::Vmdk;
  }
  if (HasAt(first, 0, "QFI\xfb", 4)) return ContainerKind::Qcow;
  // A fixed VHD is the raw disk followed by a one-sector footer.
  if (HasAt(last, 0, "conectix", 8)) return ContainerKind::Vhd;
  return ContainerKind::Raw;
}

namespace {
Result<std::unique_ptr<MediaReader>> OpenOfKind(const std::string& path, ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Ewf: return OpenEwfMedia(path);
    case ContainerKind::Vhd: return OpenVhdiMedia(path);
    case ContainerKind::Vmdk: return OpenVmdkMedia(path);
    case ContainerKind::Qcow: return OpenQcowMedia(path);
    case ContainerKind::Raw: break;
  }
  return Error{path + ": not a container"};
}
}  // namespace

Result<std::unique_ptr<MediaReader>> OpenContainerMedia(const std::string& path, ContainerKind kind) {
  Result<std::unique_ptr<MediaReader>> media = OpenOfKind(path, kind);
  // A damaged header can state any media size: one whose sector numbers or byte
  // offsets would overflow is no disk to read.
  if (media && ((*media)->MediaBytes() < 0 || (*media)->MediaBytes() > kMaxMediaBytes)) {
    return Error{path + ": corrupt " + ContainerKindName(kind) + " header: media size " +
                 std::to_string(static_cast<std::uint64_t>((*media)->MediaBytes())) + " bytes is beyond any disk"};
  }
  return media;
}

std::string FileBesideContainer(const std::string& container_path, const std::string& named) {
  std::string name = named;
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  const std::filesystem::path dir = std::filesystem::path(container_path).parent_path();
  return (dir / name).string();
}

std::string OneLine(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
    at = nl + 1;
  }
  return out;
}

}  // namespace mdfs
