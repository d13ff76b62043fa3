// E01 / Ex01 evidence files through libewf: the segment set is found by name
// (disk.E01, disk.E02, ... beside the first), opened read-only, and its media read
// at byte offsets. Compressed chunks are inflated by the library.
//
// Inflating and checksumming chunks costs more than reading them: a read of several
// chunks (a scan reads 256 KiB at a time) is split at a chunk boundary and its
// second half read on a second handle of the same set by a helper thread, so two
// cores inflate and check.
#include <libewf.h>

#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/container_library.h"

namespace mdfs {
namespace {

struct Ewf {
  using Handle = libewf_handle_t;
  using Error = libewf_error_t;
  static int Initialize(Handle** h, Error** e) { return libewf_handle_initialize(h, e); }
  static void Close(Handle* h) { libewf_handle_close(h, nullptr); }
  static void Free(Handle** h) { libewf_handle_free(h, nullptr); }
  static ssize_t Read(Handle* h, std::uint8_t* out, std::size_t size, std::int64_t offset, Error** e) {
    return libewf_handle_read_random(h, out, size, static_cast<off64_t>(offset), e);
  }
  static void Sprint(Error* e, char* text, std::size_t size) { libewf_error_sprint(e, text, size); }
  static void FreeError(Error** e) { libewf_error_free(e); }
};
using Lib = ContainerLibrary<Ewf>;

// Reads below this size stay on one handle: handing half to the helper would cost
// more than it saves.
constexpr std::size_t kSplitBytes = 64 * 1024;

// The chunks whose checksum failed so far on h (libewf counts them as it reads).
std::uint32_t ChecksumErrors(libewf_handle_t* h) {
  std::uint32_t n = 0;
  libewf_error_t* e = nullptr;
  if (libewf_handle_get_number_of_checksum_errors(h, &n, &e) != 1) {
    Lib::Drop(e);
    return 0;
  }
  return n;
}

// A read that touched a chunk whose checksum failed is a failed read: libewf hands
// back the chunk's bytes (or zeros) all the same, and they are not the disk's.
bool ReadOn(libewf_handle_t* h, std::int64_t offset, std::uint8_t* out, std::size_t size) {
  const std::uint32_t errors_before = ChecksumErrors(h);
  return Lib::ReadFully(h, offset, MutableByteSpan(out, size)) && ChecksumErrors(h) == errors_before;
}

// A thread that reads one piece at a time on its own handle while the caller
// reads another.
class Helper {
 public:
  explicit Helper(libewf_handle_t* handle) : handle_(handle), thread_([this] { Run(); }) {}
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(std::int64_t offset, std::uint8_t* out, std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      offset_ = offset, out_ = out, size_ = size;
      pending_ = true, done_ = false;
    }
    wake_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return done_; });
    return ok_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return pending_ || quit_; });
      if (quit_) return;
      pending_ = false;
      lock.unlock();
      const bool ok = ReadOn(handle_, offset_, out_, size_);
      lock.lock();
      ok_ = ok, done_ = true;
      wake_.notify_all();
    }
  }

  libewf_handle_t* handle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false, done_ = false, quit_ = false, ok_ = false;
  std::int64_t offset_ = 0;
  std::uint8_t* out_ = nullptr;
  std::size_t size_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

class EwfMedia final : public MediaReader {
 public:
  ~EwfMedia() override {
    helper_.reset();  // before its handle
    Lib::CloseHandle(handle_);
    Lib::CloseHandle(second_);
  }
  std::int64_t MediaBytes() const override { return bytes_; }
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override {
    const std::size_t half = SplitPoint(offset, out.size());
    if (half == 0 || !OpenSecond()) return ReadOn(handle_, offset, out.data(), out.size());
    helper_->Start(offset + static_cast<std::int64_t>(half), out.data() + half, out.size() - half);
    const bool first_ok = ReadOn(handle_, offset, out.data(), half);
    return helper_->Wait() && first_ok;
  }

  // Where a read splits: the chunk boundary nearest its middle; 0 = not split.
  std::size_t SplitPoint(std::int64_t offset, std::size_t size) const {
    if (size < kSplitBytes || chunk_bytes_ <= 0 || !two_cores_) return 0;
    const std::int64_t middle = offset + static_cast<std::int64_t>(size / 2);
    const std::int64_t boundary = middle / chunk_bytes_ * chunk_bytes_;
    return boundary > offset && boundary < offset + static_cast<std::int64_t>(size)
               ? static_cast<std::size_t>(boundary - offset) : 0;
  }

  // The second handle, opened on the first large read; false (and never tried
  // again) when it cannot be opened: reads then stay on the first.
  bool OpenSecond() {
    if (second_ != nullptr) return true;
    if (second_failed_) return false;
    std::vector<char*> names;
    for (std::string& f : files_) names.push_back(f.data());
    libewf_error_t* e = nullptr;
    if (libewf_handle_initialize(&second_, &e) != 1 ||
        libewf_handle_open(second_, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ, &e) != 1) {
      Lib::Drop(e);
      if (second_ != nullptr) Ewf::Free(&second_);
      second_failed_ = true;
      return false;
    }
    helper_ = std::make_unique<Helper>(second_);
    return true;
  }

  libewf_handle_t* handle_ = nullptr;
  libewf_handle_t* second_ = nullptr;
  std::unique_ptr<Helper> helper_;
  bool second_failed_ = false;
  bool two_cores_ = std::thread::hardware_concurrency() >= 2;
  std::int64_t chunk_bytes_ = 0;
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

// A segment cut short: every segment but the last is written to the set's segment
// size, so one before the last that is shorter than the first was cut (a copy
// that stopped, a full disk). Its message; "" when none is.
std::string ShortSegment(const std::vector<std::string>& files) {
  std::error_code ec;
  if (files.size() < 2) return "";
  const auto full = std::filesystem::file_size(files.front(), ec);
  if (ec) return "";
  for (std::size_t i = 1; i + 1 < files.size(); ++i) {
    const auto size = std::filesystem::file_size(files[i], ec);
    if (!ec && size < full)
      return "segment " + files[i] + " is cut short (" + std::to_string(size) + " bytes; the segments before it hold " +
             std::to_string(full) + ")";
  }
  return "";
}

}  // namespace

Result<std::unique_ptr<MediaReader>> OpenEwfMedia(const std::string& path) {
  libewf_error_t* e = nullptr;
  char** names = nullptr;
  int count = 0;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &e) != 1 || count <= 0) {
    return Error{path + ": cannot find the segment files of the E01 set: " + Lib::Take(e)};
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
    const std::string reason = Lib::Take(e);
    if (const std::string cut = ShortSegment(media->files_); !cut.empty()) {
      return Error{path + ": the E01 set is damaged: " + cut + " (" + reason + ")"};
    }
    if (!next.empty() && !std::filesystem::exists(next)) {
      return Error{path + ": the E01 set is incomplete: segment " + next + " is missing (" + reason + ")"};
    }
    return Error{path + ": cannot open the E01 set (corrupt or unsupported): " + reason};
  }
  // The library opens a set cut short after a missing segment without complaint:
  // the media would end early and the rest read as errors. A set whose segments do
  // not close it is refused.
  if (libewf_handle_segment_files_corrupted(media->handle_, &e) != 0) {
    const std::string next = NextSegmentName(media->files_.back());
    const std::string cut = ShortSegment(media->files_);
    return Error{path + ": the E01 set is incomplete or damaged" +
            (!cut.empty() ? ": " + cut : next.empty() ? std::string() : ": segment " + next + " is missing") +
            (e ? " (" + Lib::Take(e) + ")" : "")};
  }
  size64_t size = 0;
  if (libewf_handle_get_media_size(media->handle_, &size, &e) != 1) {
    return Error{path + ": the E01 set has no media size: " + Lib::Take(e)};
  }
  media->bytes_ = static_cast<std::int64_t>(size);
  std::uint32_t sectors_per_chunk = 0, bytes_per_sector = 0;
  if (libewf_handle_get_sectors_per_chunk(media->handle_, &sectors_per_chunk, nullptr) == 1 &&
      libewf_handle_get_bytes_per_sector(media->handle_, &bytes_per_sector, nullptr) == 1) {
    media->chunk_bytes_ = static_cast<std::int64_t>(sectors_per_chunk) * bytes_per_sector;
  }
  return std::unique_ptr<MediaReader>(std::move(media));
}

}  // namespace mdfs
