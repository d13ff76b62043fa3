// VHD and VHDX virtual disks through libvhdi: fixed, dynamic and differencing. A
// differencing disk reads the blocks it does not hold from its parent, which is
// looked for beside it under the file name the child records (a chain of parents
// is followed the same way).
#include <libvhdi.h>

#include <filesystem>
#include <vector>

#include "scan/container_media.h"

namespace mdfs {
namespace {

constexpr int kMaxParentDepth = 16;

std::string Take(libvhdi_error_t*& e) {
  if (e == nullptr) return "unknown error";
  char text[2048] = {};
  libvhdi_error_sprint(e, text, sizeof text);
  libvhdi_error_free(&e);
  return OneLine(text);
}

class VhdiMedia final : public MediaReader {
 public:
  ~VhdiMedia() override {
    // The child first: it refers to its parent.
    for (libvhdi_file_t*& f : chain_) {
      libvhdi_file_close(f, nullptr);
      libvhdi_file_free(&f, nullptr);
    }
  }
  std::int64_t MediaBytes() const override { return bytes_; }
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      libvhdi_error_t* e = nullptr;
      const ssize_t n = libvhdi_file_read_buffer_at_offset(chain_.front(), out.data() + done, out.size() - done,
                                                           static_cast<off64_t>(offset + done), &e);
      if (e != nullptr) libvhdi_error_free(&e);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<libvhdi_file_t*> chain_;  // the opened disk, then its parents
  std::int64_t bytes_ = 0;
  using MediaReader::files_;
};

// Opens path and appends it to the media's chain. False with error set.
bool OpenOne(VhdiMedia& media, const std::string& path, std::string& error) {
  libvhdi_error_t* e = nullptr;
  libvhdi_file_t* f = nullptr;
  if (libvhdi_file_initialize(&f, &e) != 1) {
    error = path + ": " + Take(e);
    return false;
  }
  if (libvhdi_file_open(f, path.c_str(), LIBVHDI_OPEN_READ, &e) != 1) {
    libvhdi_file_free(&f, nullptr);
    error = path + ": corrupt or unsupported VHD/VHDX header: " + Take(e);
    return false;
  }
  media.chain_.push_back(f);
  media.files_.push_back(path);
  return true;
}

}  // namespace

std::unique_ptr<MediaReader> OpenVhdiMedia(const std::string& path, std::string& error) {
  auto media = std::make_unique<VhdiMedia>();
  if (!OpenOne(*media, path, error)) return nullptr;
  libvhdi_error_t* e = nullptr;
  // Follow the differencing chain: each disk names its parent.
  for (int depth = 0;; ++depth) {
    libvhdi_file_t* child = media->chain_.back();
    const std::string child_path = media->files_.back();
    uint32_t type = 0;
    if (libvhdi_file_get_disk_type(child, &type, &e) != 1) {
      error = child_path + ": corrupt VHD/VHDX header: " + Take(e);
      return nullptr;
    }
    if (type != LIBVHDI_DISK_TYPE_DIFFERENTIAL) break;
    if (depth >= kMaxParentDepth) {
      error = child_path + ": more than " + std::to_string(kMaxParentDepth) + " parent disks";
      return nullptr;
    }
    size_t size = 0;
    if (libvhdi_file_get_utf8_parent_filename_size(child, &size, &e) != 1 || size == 0 || size > 65536) {
      error = child_path + ": differencing disk without a parent file name" + (e ? ": " + Take(e) : "");
      return nullptr;
    }
    std::vector<uint8_t> name(size, 0);
    if (libvhdi_file_get_utf8_parent_filename(child, name.data(), size, &e) != 1) {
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
    if (libvhdi_file_set_parent_file(child, media->chain_.back(), &e) != 1) {
      error = child_path + ": the parent disk " + parent + " does not belong to it: " + Take(e);
      return nullptr;
    }
  }
  size64_t bytes = 0;
  if (libvhdi_file_get_media_size(media->chain_.front(), &bytes, &e) != 1) {
    error = path + ": corrupt VHD/VHDX header (no media size): " + Take(e);
    return nullptr;
  }
  // The formats' own limits: a VHD holds at most 2040 GiB, a VHDX 64 TiB. A header
  // that states more is damaged or forged; believing it would scan air for days.
  std::uint16_t major = 0, minor = 0;
  if (libvhdi_file_get_format_version(media->chain_.front(), &major, &minor, &e) != 1 && e != nullptr)
    libvhdi_error_free(&e);
  const bool vhdx = major == 2;
  const std::uint64_t limit = vhdx ? std::uint64_t{64} << 40 : std::uint64_t{2040} << 30;
  if (major != 0 && bytes > limit) {
    error = path + ": corrupt " + (vhdx ? "VHDX" : "VHD") + " header: media size " + std::to_string(bytes) +
            " bytes is beyond what the format holds (" + std::to_string(limit) + ")";
    return nullptr;
  }
  media->bytes_ = static_cast<std::int64_t>(bytes);
  return media;
}

}  // namespace mdfs
