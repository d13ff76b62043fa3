// VHD and VHDX virtual disks through libvhdi: fixed, dynamic and differencing. A
// differencing disk reads the blocks it does not hold from its parent, which is
// looked for beside it under the file name the child records (a chain of parents
// is followed the same way).
#include <libvhdi.h>

#include <string>

#include "scan/container_library.h"

namespace mdfs {
namespace {

constexpr int kMaxParentDepth = 16;

struct Vhdi {
  using Handle = libvhdi_file_t;
  using Error = libvhdi_error_t;
  static int Initialize(Handle** h, Error** e) { return libvhdi_file_initialize(h, e); }
  static int Open(Handle* h, const char* path, Error** e) { return libvhdi_file_open(h, path, LIBVHDI_OPEN_READ, e); }
  static void Close(Handle* h) { libvhdi_file_close(h, nullptr); }
  static void Free(Handle** h) { libvhdi_file_free(h, nullptr); }
  static ssize_t Read(Handle* h, std::uint8_t* out, std::size_t size, std::int64_t offset, Error** e) {
    return libvhdi_file_read_buffer_at_offset(h, out, size, static_cast<off64_t>(offset), e);
  }
  static void Sprint(Error* e, char* text, std::size_t size) { libvhdi_error_sprint(e, text, size); }
  static void FreeError(Error** e) { libvhdi_error_free(e); }
};
using VhdiMedia = ChainedMedia<Vhdi>;
using Lib = ContainerLibrary<Vhdi>;
constexpr const char* kRefused = "corrupt or unsupported VHD/VHDX header";

}  // namespace

Result<std::unique_ptr<MediaReader>> OpenVhdiMedia(const std::string& path) {
  auto media = std::make_unique<VhdiMedia>();
  if (Status opened = media->Append(path, kRefused); !opened) return opened.error();
  libvhdi_error_t* e = nullptr;
  // Follow the differencing chain: each disk names its parent.
  for (int depth = 0;; ++depth) {
    libvhdi_file_t* child = media->chain_.back();
    const std::string child_path = media->files_.back();
    uint32_t type = 0;
    if (libvhdi_file_get_disk_type(child, &type, &e) != 1) {
      return Error{child_path + ": corrupt VHD/VHDX header: " + Lib::Take(e)};
    }
    if (type != LIBVHDI_DISK_TYPE_DIFFERENTIAL) break;
    if (depth >= kMaxParentDepth) {
      return Error{child_path + ": more than " + std::to_string(kMaxParentDepth) + " parent disks"};
    }
    size_t size = 0;
    if (libvhdi_file_get_utf8_parent_filename_size(child, &size, &e) != 1 || size == 0 || size > 65536) {
      return Error{child_path + ": differencing disk without a parent file name" + (e ? ": " + Lib::Take(e) : "")};
    }
    auto get_name = [child](std::uint8_t* name, std::size_t n, libvhdi_error_t** err) {
      return libvhdi_file_get_utf8_parent_filename(child, name, n, err);
    };
    const Result<std::string> parent = ParentBeside<Vhdi>(child_path, size, get_name, "parent", "disk");
    if (!parent) return parent.error();
    if (Status opened = media->Append(*parent, kRefused); !opened) return opened.error();
    if (libvhdi_file_set_parent_file(child, media->chain_.back(), &e) != 1) {
      return Error{child_path + ": the parent disk " + *parent + " does not belong to it: " + Lib::Take(e)};
    }
  }
  size64_t bytes = 0;
  if (libvhdi_file_get_media_size(media->chain_.front(), &bytes, &e) != 1) {
    return Error{path + ": corrupt VHD/VHDX header (no media size): " + Lib::Take(e)};
  }
  // The formats' own limits: a VHD holds at most 2040 GiB, a VHDX 64 TiB. A header
  // that states more is damaged or forged; believing it would scan air for days.
  std::uint16_t major = 0, minor = 0;
  if (libvhdi_file_get_format_version(media->chain_.front(), &major, &minor, &e) != 1 && e != nullptr)
    Lib::Drop(e);
  const bool vhdx = major == 2;
  const std::uint64_t limit = vhdx ? std::uint64_t{64} << 40 : std::uint64_t{2040} << 30;
  if (major != 0 && bytes > limit) {
    return Error{path + ": corrupt " + (vhdx ? "VHDX" : "VHD") + " header: media size " + std::to_string(bytes) +
            " bytes is beyond what the format holds (" + std::to_string(limit) + ")"};
  }
  media->bytes_ = static_cast<std::int64_t>(bytes);
  return std::unique_ptr<MediaReader>(std::move(media));
}

}  // namespace mdfs
