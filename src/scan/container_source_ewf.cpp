// E01 / Ex01 evidence files through libewf: the segment set is found by name
// (disk.E01, disk.E02, ... beside the first), opened read-only, and its media read
// at byte offsets. Compressed chunks are inflated by the library.
#include <libewf.h>

#include <cctype>
#include <filesystem>

#include "scan/container_media.h"

namespace mdfs {
namespace {

std::string Take(libewf_error_t*& e) {
  if (e == nullptr) return "unknown error";
  char text[2048] = {};
  libewf_error_sprint(e, text, sizeof text);
  libewf_error_free(&e);
  return OneLine(text);
}

class EwfMedia final : public MediaReader {
 public:
  ~EwfMedia() override {
    if (handle_ != nullptr) {
      libewf_handle_close(handle_, nullptr);
      libewf_handle_free(&handle_, nullptr);
    }
  }
  std::int64_t MediaBytes() const override { return bytes_; }
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      libewf_error_t* e = nullptr;
      const ssize_t n = libewf_handle_read_random(handle_, out.data() + done, out.size() - done,
                                                  static_cast<off64_t>(offset + done), &e);
      if (e != nullptr) libewf_error_free(&e);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  libewf_handle_t* handle_ = nullptr;
  std::int64_t bytes_ = 0;
  using MediaReader::files_;
};

// The segment after name (disk.E01 -> disk.E02, disk.E99 -> disk.EAA), for naming
// the first one missing; "" when the name does not end in a segment number.
std::string NextSegmentName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return "";
  std::string next = name;
  char& hi = next[next.size() - 2];
  char& lo = next[next.size() - 1];
  if (!std::isdigit(static_cast<unsigned char>(hi)) || !std::isdigit(static_cast<unsigned char>(lo))) return "";
  const int n = (hi - '0') * 10 + (lo - '0') + 1;
  if (n > 99) return "";
  hi = static_cast<char>('0' + n / 10);
  lo = static_cast<char>('0' + n % 10);
  return next;
}

}  // namespace

std::unique_ptr<MediaReader> OpenEwfMedia(const std::string& path, std::string& error) {
  libewf_error_t* e = nullptr;
  char** names = nullptr;
  int count = 0;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &e) != 1 || count <= 0) {
    error = path + ": cannot find the segment files of the E01 set: " + Take(e);
    return nullptr;
  }
  auto media = std::make_unique<EwfMedia>();
  for (int i = 0; i < count; ++i) media->files_.emplace_back(names[i]);
  bool opened = libewf_handle_initialize(&media->handle_, &e) == 1 &&
                libewf_handle_open(media->handle_, names, count, LIBEWF_OPEN_READ, &e) == 1;
  libewf_glob_free(names, count, nullptr);
  if (!opened) {
    // The usual reason: a segment of the set is missing, and the last one found
    // does not close the set. Name the one that should follow it.
    const std::string next = NextSegmentName(media->files_.back());
    const std::string reason = Take(e);
    if (!next.empty() && !std::filesystem::exists(next)) {
      error = path + ": the E01 set is incomplete: segment " + next + " is missing (" + reason + ")";
    } else {
      error = path + ": cannot open the E01 set (corrupt or unsupported): " + reason;
    }
    return nullptr;
  }
  // The library opens a set cut short after a missing segment without complaint:
  // the media would end early and the rest read as errors. A set whose segments do
  // not close it is refused.
  if (libewf_handle_segment_files_corrupted(media->handle_, &e) != 0) {
    const std::string next = NextSegmentName(media->files_.back());
    error = path + ": the E01 set is incomplete or damaged" +
            (next.empty() ? std::string() : ": segment " + next + " is missing") + (e ? " (" + Take(e) + ")" : "");
    return nullptr;
  }
  size64_t size = 0;
  if (libewf_handle_get_media_size(media->handle_, &size, &e) != 1) {
    error = path + ": the E01 set has no media size: " + Take(e);
    return nullptr;
  }
  media->bytes_ = static_cast<std::int64_t>(size);
  return media;
}

}  // namespace mdfs
