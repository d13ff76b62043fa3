// VMDK virtual disks through libvmdk: monolithic or split, sparse or flat. The
// descriptor names its extent files, which are looked for beside it; a snapshot
// disk reads what it does not hold from its parent, also looked for beside it.
//
// Each descriptor (of the disk and of every parent) is read and checked by our own
// reader before the library opens the file: libvmdk trusts the extent lines, and
// overruns its buffers on some names (see vmdk_descriptor.h).
#include <libvmdk.h>

#include <filesystem>
#include <vector>

#include "scan/container_media.h"
#include "scan/vmdk_descriptor.h"

namespace mdfs {
namespace {

constexpr int kMaxParentDepth = 16;

std::string Take(libvmdk_error_t*& e) {
  if (e == nullptr) return "unknown error";
  char text[2048] = {};
  libvmdk_error_sprint(e, text, sizeof text);
  libvmdk_error_free(&e);
  return OneLine(text);
}

class VmdkMedia final : public MediaReader {
 public:
  ~VmdkMedia() override {
    for (libvmdk_handle_t*& h : chain_) {
      libvmdk_handle_close(h, nullptr);
      libvmdk_handle_free(&h, nullptr);
    }
  }
  std::int64_t MediaBytes() const override { return bytes_; }
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      libvmdk_error_t* e = nullptr;
      const ssize_t n = libvmdk_handle_read_buffer_at_offset(chain_.front(), out.data() + done, out.size() - done,
                                                             static_cast<off64_t>(offset + done), &e);
      if (e != nullptr) libvmdk_error_free(&e);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<libvmdk_handle_t*> chain_;  // the opened disk, then its parents
  std::int64_t bytes_ = 0;
  using MediaReader::files_;
};

bool OpenOne(VmdkMedia& media, const std::string& path, std::string& error) {
  const Result<std::optional<VmdkDescriptor>> descriptor = ReadVmdkDescriptor(path);
  if (!descriptor) {
    error = descriptor.error().message;
    return false;
  }
  libvmdk_error_t* e = nullptr;
  libvmdk_handle_t* h = nullptr;
  if (libvmdk_handle_initialize(&h, &e) != 1) {
    error = path + ": " + Take(e);
    return false;
  }
  if (libvmdk_handle_open(h, path.c_str(), LIBVMDK_OPEN_READ, &e) != 1) {
    libvmdk_handle_free(&h, nullptr);
    error = path + ": corrupt or unsupported VMDK descriptor or header: " + Take(e);
    return false;
  }
  media.chain_.push_back(h);
  media.files_.push_back(path);
  // Extent files lie beside the descriptor, whatever directory the scan runs in.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  if (libvmdk_handle_set_extent_data_files_path(h, dir.c_str(), dir.size(), &e) != 1 ||
      libvmdk_handle_open_extent_data_files(h, &e) != 1) {
    error = path + ": an extent file of the VMDK is missing or unreadable: " + Take(e);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<MediaReader> OpenVmdkMedia(const std::string& path, std::string& error) {
  auto media = std::make_unique<VmdkMedia>();
  if (!OpenOne(*media, path, error)) return nullptr;
  libvmdk_error_t* e = nullptr;
  for (int depth = 0;; ++depth) {
    libvmdk_handle_t* child = media->chain_.back();
    const std::string child_path = media->files_.back();
    size_t size = 0;
    const int has = libvmdk_handle_get_utf8_parent_filename_size(child, &size, &e);
    if (e != nullptr) libvmdk_error_free(&e);
    if (has != 1 || size <= 1) break;
    if (depth >= kMaxParentDepth || size > 65536) {
      error = child_path + ": parent chain too long or parent name too long";
      return nullptr;
    }
    std::vector<uint8_t> name(size, 0);
    if (libvmdk_handle_get_utf8_parent_filename(child, name.data(), size, &e) != 1) {
      error = child_path + ": cannot read the parent file name: " + Take(e);
      return nullptr;
    }
    const std::string named(reinterpret_cast<const char*>(name.data()));
    const std::string parent = FileBesideContainer(child_path, named);
    if (!std::filesystem::is_regular_file(parent)) {
      error = child_path + ": the parent disk " + named + " is missing (looked for " + parent + ")";
      return nullptr;
    }
    if (!OpenOne(*media, parent, error)) return nullptr;
    if (libvmdk_handle_set_parent_handle(child, media->chain_.back(), &e) != 1) {
      error = child_path + ": the parent disk " + parent + " does not belong to it: " + Take(e);
      return nullptr;
    }
  }
  size64_t bytes = 0;
  if (libvmdk_handle_get_media_size(media->chain_.front(), &bytes, &e) != 1) {
    error = path + ": corrupt VMDK (no media size): " + Take(e);
    return nullptr;
  }
  media->bytes_ = static_cast<std::int64_t>(bytes);
  return media;
}

}  // namespace mdfs
