// QCOW and QCOW2 images through libqcow. Clusters the image does not hold read as
// zeros, or from the backing file it names, which is looked for beside it.
// Encrypted images are refused: there is no key to give.
//
// A QCOW2/3 image that needs nothing but itself (no backing file, no encryption, no
// incompatible feature) is read straight from the file: each disk cluster is found
// through the image's own tables, runs of clusters stored one after another are read
// with one call into the caller's buffer, and clusters the image does not hold are
// zero-filled. The library's cluster-by-cluster copies made a scan of such an image
// markedly slower than one of the raw disk. Compressed clusters, and any cluster
// whose table entry looks damaged, are still read through the library.
#include <libqcow.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "scan/container_library.h"
#include "scan/qcow_cluster_map.h"
#include "scan/qcow_extent_check.h"

namespace mdfs {
namespace {

constexpr int kMaxBackingDepth = 16;

struct Qcow {
  using Handle = libqcow_file_t;
  using Error = libqcow_error_t;
  static int Initialize(Handle** h, Error** e) { return libqcow_file_initialize(h, e); }
  static int Open(Handle* h, const char* path, Error** e) { return libqcow_file_open(h, path, LIBQCOW_OPEN_READ, e); }
  static void Close(Handle* h) { libqcow_file_close(h, nullptr); }
  static void Free(Handle** h) { libqcow_file_free(h, nullptr); }
  static ssize_t Read(Handle* h, std::uint8_t* out, std::size_t size, std::int64_t offset, Error** e) {
    return libqcow_file_read_buffer_at_offset(h, out, size, static_cast<off64_t>(offset), e);
  }
  static void Sprint(Error* e, char* text, std::size_t size) { libqcow_error_sprint(e, text, size); }
  static void FreeError(Error** e) { libqcow_error_free(e); }
};
using Lib = ContainerLibrary<Qcow>;

// A QCOW image read straight from its file where it can be (see above), else
// through the library like the other chained disks.
class QcowMedia final : public ChainedMedia<Qcow> {
 public:
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override {
    if (!direct_) return ReadThroughLibrary(offset, out);
    const int bits = map_.layout().cluster_bits;
    const std::uint64_t cluster = 1ULL << bits;
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t pos = static_cast<std::uint64_t>(offset) + done;
      const std::uint64_t index = pos >> bits;
      const std::uint64_t within = pos & (cluster - 1);
      std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, cluster - within));
      const QcowClusterMap::Cluster c = map_.Find(index);
      const MutableByteSpan part = out.subspan(done, len);
      if (c.kind == QcowClusterMap::Kind::Zero) {
        std::memset(part.data(), 0, part.size());
      } else if (c.kind == QcowClusterMap::Kind::Compressed) {
        if (!Inflate(c, cluster, within, part)) return false;
      } else if (c.kind == QcowClusterMap::Kind::Unusual) {
        // A table entry that cannot be trusted is not handed to the library (which
        // reads past its buffers on some): the read fails, and is counted as such.
        return false;
      } else {
        // Following clusters stored right after this one join the same read.
        std::uint64_t next_host = c.host + cluster;
        for (std::uint64_t k = index + 1; done + len < out.size(); ++k, next_host += cluster) {
          const QcowClusterMap::Cluster n = map_.Find(k);
          if (n.kind != QcowClusterMap::Kind::Data || n.host != next_host) break;
          len += static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done - len, cluster));
        }
        const MutableByteSpan run = out.subspan(done, len);
        if (file_.ReadAt(static_cast<std::int64_t>(c.host + within), run) != run.size() &&
            !ReadThroughLibrary(static_cast<std::int64_t>(pos), run)) {
          return false;
        }
      }
      done += len;
    }
    return true;
  }

  // An L1 entry without an L2 table stands for a span of clusters that all read as
  // zeros: such spans hold no data, whatever size the header states.
  DataRun NextDataRun(std::int64_t offset) override {
    const QcowLayout& l = map_.layout();
    if (!direct_ || offset < 0 || l.l2_entries == 0 || !std::has_single_bit(l.l2_entries)) return {offset, bytes_};
    const int span_bits = l.cluster_bits + std::countr_zero(l.l2_entries);
    auto start_of = [&](std::uint64_t i) { return std::min<std::int64_t>(static_cast<std::int64_t>(i << span_bits), bytes_); };
    std::uint64_t i = static_cast<std::uint64_t>(offset) >> span_bits;
    while (i < l.l1_entries && map_.L2Offset(i) == 0) ++i;
    if (i >= l.l1_entries) return {bytes_, bytes_};
    std::uint64_t j = i + 1;
    while (j < l.l1_entries && map_.L2Offset(j) != 0) ++j;
    return {std::max(offset, start_of(i)), start_of(j)};
  }

  // A compressed cluster, inflated here rather than by the library (which copies
  // past its buffer when a damaged cluster inflates short): the cluster must
  // inflate to exactly its size, else the read fails.
  bool Inflate(const QcowClusterMap::Cluster& c, std::uint64_t cluster, std::uint64_t within, MutableByteSpan part) {
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.compressed_bytes));
    if (file_.ReadAt(static_cast<std::int64_t>(c.host), packed) != packed.size()) return false;
    inflated_.resize(static_cast<std::size_t>(cluster));
    z_stream z{};
    if (inflateInit2(&z, -12) != Z_OK) return false;
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = inflated_.data();
    z.avail_out = static_cast<uInt>(inflated_.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0;
    inflateEnd(&z);
    if (!whole) return false;
    std::memcpy(part.data(), inflated_.data() + within, part.size());
    return true;
  }

  bool ReadThroughLibrary(std::int64_t offset, MutableByteSpan out) { return ChainedMedia::ReadAt(offset, out); }

  BinaryFile file_;       // the opened image, for direct reads
  QcowClusterMap map_;    // its tables (reads file_)
  bool direct_ = false;   // clusters are read through map_ and file_
  std::vector<std::uint8_t> inflated_;  // the compressed cluster inflated last
};

Status OpenOne(QcowMedia& media, const std::string& path) {
  // Checked before the library reads a cluster: it overruns its buffer on one
  // that the file's end cuts.
  if (std::string past_end = QcowExtentPastEnd(path); !past_end.empty()) return Error{past_end};
  if (Status appended = media.Append(path, "corrupt or unsupported QCOW header"); !appended) return appended;
  libqcow_file_t* f = media.chain_.back();
  libqcow_error_t* e = nullptr;
  uint32_t method = 0;
  if (libqcow_file_get_encryption_method(f, &method, &e) != 1) {
    return Error{path + ": corrupt QCOW header: " + Lib::Take(e)};
  }
  if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
    return Error{path + ": the QCOW image is encrypted"};
  }
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<MediaReader>> OpenQcowMedia(const std::string& path) {
  auto media = std::make_unique<QcowMedia>();
  if (Status opened = OpenOne(*media, path); !opened) return opened.error();
  libqcow_error_t* e = nullptr;
  for (int depth = 0;; ++depth) {
    libqcow_file_t* child = media->chain_.back();
    const std::string child_path = media->files_.back();
    size_t size = 0;
    const int has = libqcow_file_get_utf8_backing_filename_size(child, &size, &e);
    Lib::Drop(e);
    if (has != 1 || size <= 1) break;
    if (depth >= kMaxBackingDepth || size > 65536) {
      return Error{child_path + ": backing chain too long or backing name too long"};
    }
    auto get_name = [child](std::uint8_t* name, std::size_t n, libqcow_error_t** err) {
      return libqcow_file_get_utf8_backing_filename(child, name, n, err);
    };
    const Result<std::string> parent = ParentBeside<Qcow>(child_path, size, get_name, "backing", "file");
    if (!parent) return parent.error();
    if (Status opened = OpenOne(*media, *parent); !opened) return opened.error();
    // libqcow reads a child cluster that its backing file does not reach again and
    // again without end: such a chain (an overlay grown after it was made) is
    // refused rather than scanned forever.
    size64_t child_bytes = 0, parent_bytes = 0;
    if (libqcow_file_get_media_size(child, &child_bytes, &e) != 1 ||
        libqcow_file_get_media_size(media->chain_.back(), &parent_bytes, &e) != 1) {
      return Error{child_path + ": corrupt QCOW header (no media size): " + Lib::Take(e)};
    }
    if (parent_bytes < child_bytes) {
      return Error{child_path + ": the backing file " + *parent + " is smaller than the image (" +
              std::to_string(parent_bytes) + " < " + std::to_string(child_bytes) + " bytes): not supported"};
    }
    if (libqcow_file_set_parent_file(child, media->chain_.back(), &e) != 1) {
      return Error{child_path + ": cannot use the backing file " + *parent + ": " + Lib::Take(e)};
    }
  }
  size64_t bytes = 0;
  if (libqcow_file_get_media_size(media->chain_.front(), &bytes, &e) != 1) {
    return Error{path + ": corrupt QCOW header (no media size): " + Lib::Take(e)};
  }
  media->bytes_ = static_cast<std::int64_t>(bytes);
  if (media->chain_.size() == 1) {
    media->file_ = BinaryFile::OpenRead(path);
    media->direct_ = media->map_.Open(media->file_) && media->map_.layout().self_contained &&
                     media->map_.layout().media_bytes == bytes;
  }
  return std::unique_ptr<MediaReader>(std::move(media));
}

}  // namespace mdfs
