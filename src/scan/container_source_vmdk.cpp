// VMDK virtual disks through libvmdk: monolithic or split, sparse or flat. The
// descriptor names its extent files, which are looked for beside it; a snapshot
// disk reads what it does not hold from its parent, also looked for beside it.
//
// Each descriptor (of the disk and of every parent) is read and checked by our own
// reader before the library opens the file: libvmdk trusts the extent lines, and
// overruns its buffers on some names (see vmdk_descriptor.h).
#include <libvmdk.h>

#include <filesystem>
#include <string>

#include "scan/container_library.h"
#include "scan/vmdk_descriptor.h"

namespace mdfs {
namespace {

constexpr int kMaxParentDepth = 16;

struct Vmdk {
  using Handle = libvmdk_handle_t;
  using Error = libvmdk_error_t;
  static int Initialize(Handle** h, Error** e) { return libvmdk_handle_initialize(h, e); }
  static int Open(Handle* h, const char* path, Error** e) { return libvmdk_handle_open(h, path, LIBVMDK_OPEN_READ, e); }
  static void Close(Handle* h) { libvmdk_handle_close(h, nullptr); }
  static void Free(Handle** h) { libvmdk_handle_free(h, nullptr); }
  static ssize_t Read(Handle* h, std::uint8_t* out, std::size_t size, std::int64_t offset, Error** e) {
    return libvmdk_handle_read_buffer_at_offset(h, out, size, static_cast<off64_t>(offset), e);
  }
  static void Sprint(Error* e, char* text, std::size_t size) { libvmdk_error_sprint(e, text, size); }
  static void FreeError(Error** e) { libvmdk_error_free(e); }
};
using VmdkMedia = ChainedMedia<Vmdk>;
using Lib = ContainerLibrary<Vmdk>;

// Checks the descriptor with our own reader, then opens path and its extent files
// and puts it at the end of the chain.
Status OpenOne(VmdkMedia& media, const std::string& path) {
  const Result<std::optional<VmdkDescriptor>> descriptor = ReadVmdkDescriptor(path);
  if (!descriptor) {
    return descriptor.error();
  }
  if (Status appended = media.Append(path, "corrupt or unsupported VMDK descriptor or header"); !appended) {
    return appended;
  }
  libvmdk_handle_t* h = media.chain_.back();
  libvmdk_error_t* e = nullptr;
  // Extent files lie beside the descriptor, whatever directory the scan runs in.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  if (libvmdk_handle_set_extent_data_files_path(h, dir.c_str(), dir.size(), &e) != 1 ||
      libvmdk_handle_open_extent_data_files(h, &e) != 1) {
    return Error{path + ": an extent file of the VMDK is missing or unreadable: " + Lib::Take(e)};
  }
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<MediaReader>> OpenVmdkMedia(const std::string& path) {
  auto media = std::make_unique<VmdkMedia>();
  if (Status opened = OpenOne(*media, path); !opened) return opened.error();
  libvmdk_error_t* e = nullptr;
  for (int depth = 0;; ++depth) {
    libvmdk_handle_t* child = media->chain_.back();
    const std::string child_path = media->files_.back();
    size_t size = 0;
    const int has = libvmdk_handle_get_utf8_parent_filename_size(child, &size, &e);
    Lib::Drop(e);
    if (has != 1 || size <= 1) break;
    if (depth >= kMaxParentDepth || size > 65536) {
      return Error{child_path + ": parent chain too long or parent name too long"};
    }
    auto get_name = [child](std::uint8_t* name, std::size_t n, libvmdk_error_t** err) {
      return libvmdk_handle_get_utf8_parent_filename(child, name, n, err);
    };
    const Result<std::string> parent = ParentBeside<Vmdk>(child_path, size, get_name, "parent", "disk");
    if (!parent) return parent.error();
    if (Status opened = OpenOne(*media, *parent); !opened) return opened.error();
    if (libvmdk_handle_set_parent_handle(child, media->chain_.back(), &e) != 1) {
      return Error{child_path + ": the parent disk " + *parent + " does not belong to it: " + Lib::Take(e)};
    }
  }
  size64_t bytes = 0;
  if (libvmdk_handle_get_media_size(media->chain_.front(), &bytes, &e) != 1) {
    return Error{path + ": corrupt VMDK (no media size): " + Lib::Take(e)};
  }
  media->bytes_ = static_cast<std::int64_t>(bytes);
  return std::unique_ptr<MediaReader>(std::move(media));
}

}  // namespace mdfs
