/*
 * Builds a data file from 8192-byte pages and repairs torn page tails. PageOutput collects
 * appended pages in pending_ and writes them as one block at offset flushed_pages_ * 8192 once the
 * buffer reaches 4 MiB. Calls that overwrite or read a page flush first, so that page numbers and
 * file offsets agree. OverwriteLast edits the buffer while the last page is still pending. The
 * first failed write sets failed_ for good, and Commit then refuses to rename. CopyPageRecords
 * feeds PageOutput from record files in blocks, and RepairTornTail completes the last page's tail
 * one cluster at a time from a lead-in block.
 */
#include "assemble/page_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/convert.h"
#include "core/output_file.h"
#include "assemble/page_structure.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {
// This is a multiple of 8192, so the buffer reaches it exactly; the reserve in Create adds one
// page so the append that reaches it never reallocates.
constexpr std::size_t kFlushBytes = 4u << 20;
// With 8196-byte records, one block read is 2,098,176 bytes.
constexpr std::int64_t kReadBlockRecords = 256;
}  // namespace

bool PageOutput::Create(const std::string& path) {
  Close();
  path_ = path;
  file_path_ = IncompletePath(path);
  file_ = BinaryFile::Create(file_path_);
  pages_ = flushed_pages_ = 0;
  failed_ = false;
  write_error_.clear();
  pending_.clear();
  pending_.reserve(kFlushBytes + kPageSize);
  return file_.is_open();
}

bool PageOutput::Append(ByteSpan page) {
  if (failed_ || !file_.is_open()) return false;
  // A short input is padded with zeros, so page k always sits at byte k * 8192 and pending_ always
  // holds whole pages.
  const std::size_t n = std::min(page.size(), kPageSize);
  pending_.insert(pending_.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(n));
  pending_.resize(pending_.size() + (kPageSize - n), 0);
  ++pages_;
  // The buffer is flushed only when full; a failed flush makes this append return false.
  return pending_.size() < kFlushBytes || Flush();
}

bool PageOutput::AppendZeros(std::int64_t count) {
  static const std::vector<std::uint8_t> kZero(kPageSize, 0);
  for (std::int64_t i = 0; i < count; ++i) {
    if (!Append(kZero)) return false;
  }
  // A count of zero or below appends nothing and returns true unless an earlier write failed.
  return !failed_;
}

bool PageOutput::OverwriteLast(ByteSpan page) {
  if (failed_ || pages_ == 0) return !failed_;
  const std::size_t n = std::min(page.size(), kPageSize);
  // The last page is still buffered, so it is the final 8192 bytes of pending_. Only the first n
  // bytes are replaced.
  if (pages_ > flushed_pages_) {
    std::copy(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(n), pending_.end() - static_cast<std::ptrdiff_t>(kPageSize));
    return true;
  }
  if (!file_.WriteAt((pages_ - 1) * static_cast<std::int64_t>(kPageSize), page.first(n))) WriteFailed();
  return !failed_;
}

bool PageOutput::OverwritePage(std::int64_t k, ByteSpan page) {
  // Flushing first matters: a write into a page still pending would be overwritten when the buffer
  // is flushed later.
  if (k < 0 || k >= pages_ || page.size() < kPageSize || !Flush()) return false;
  if (!file_.WriteAt(k * static_cast<std::int64_t>(kPageSize), page.first(kPageSize))) WriteFailed();
  return !failed_;
}

bool PageOutput::Flush() {
  if (failed_ || !file_.is_open()) return false;
  if (!pending_.empty()) {
    // The pending block starts where the flushed pages end, for example at byte 4194304 after 512
    // pages.
    if (!file_.WriteAt(flushed_pages_ * static_cast<std::int64_t>(kPageSize), pending_)) {
      WriteFailed();
      return false;
    }
    pending_.clear();
    flushed_pages_ = pages_;
  }
  return true;
}

std::size_t PageOutput::ReadPage(std::int64_t k, MutableByteSpan out) {
  if (!Flush()) return 0;
  return file_.ReadAt(k * static_cast<std::int64_t>(kPageSize), out.first(std::min(out.size(), kPageSize)));
}

void PageOutput::Close() {
  if (file_.is_open()) Flush();
  file_.Close();
}

Status CreateOutputBesideSet(PageOutput& out, const std::string& path, const FragmentSet& set, const PageSource& source) {
  // Replacing an existing file is the operator's decision, taken before (the save
  // dialog asks; the command line wants --force): only inputs are refused here.
  if (const std::string why = CheckOutputTarget(path, InputsOfSet(set, source), true); !why.empty())
    return Error{"无法创建文件: " + why};
  // The temporary name is checked as well, so neither name can land on an input of the set.
  if (const std::string why = CheckOutputTarget(IncompletePath(path), InputsOfSet(set, source), true); !why.empty())
    return Error{"无法创建文件: " + why};
  if (!out.Create(path)) return Error{"无法创建文件: " + out.written_path() + ": " + std::strerror(errno)};
  return Status::Ok();
}

void PageOutput::WriteFailed() {
  // Only the reason for the first failure is kept. When errno is 0, the failure is recorded as
  // "short write".
  if (!failed_) write_error_ = errno != 0 ? std::strerror(errno) : "short write";
  failed_ = true;
}

Status PageOutput::Commit() {
  Close();
  // A file that lost a write is never renamed to its final name.
  if (failed_) return Error{path_ + ": " + (write_error_.empty() ? std::string("writing failed") : write_error_)};
  return CommitOutput(file_path_, path_);
}

CopyResult CopyPageRecords(const BinaryFile& src, std::int64_t first, std::int64_t count, int record_size,
                           PageOutput& out, std::vector<std::uint8_t>& last_record,
                           const std::function<bool(ByteSpan)>& keep, std::size_t need) {
  CopyResult res;
  if (count <= 0 || record_size <= 0) return res;
  const auto rs = static_cast<std::size_t>(record_size);
  // A need of 0, or one larger than the record, means the whole record.
  if (need == 0 || need > rs) need = rs;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min(count, kReadBlockRecords)) * rs);
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t want = std::min(kReadBlockRecords, count - done);
    const std::int64_t r0 = first + done;
    std::size_t got = 0;
    // A negative record index reads nothing, so the loop stops with failed_record = r0.
    if (r0 >= 0) got = src.ReadAt(r0 * record_size, MutableByteSpan(buf).first(static_cast<std::size_t>(want) * rs));
    auto whole = static_cast<std::int64_t>(got / rs);
    // A trailing partial record counts when at least `need` bytes arrived. For example, with rs
    // 8196 and need 8192, 8192 bytes are enough and the last 4 bytes are zeroed.
    if (whole < want && got - static_cast<std::size_t>(whole) * rs >= need) {
      // The file ends inside this record, but the bytes asked for are there.
      std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.begin() + static_cast<std::ptrdiff_t>((whole + 1) * record_size), 0);
      ++whole;
    }
    for (std::int64_t j = 0; j < std::min(whole, want); ++j) {
      const ByteSpan rec = ByteSpan(buf).subspan(static_cast<std::size_t>(j) * rs, rs);
      if (!keep || keep(rec)) {
        if (!out.Append(rec.first(std::min(rs, kPageSize)))) {
          res.ok = false;
          res.write_failed = true;
          return res;
        }
      }
      // last_record is set even for a record that keep() rejected.
      last_record.assign(rec.begin(), rec.end());
      ++res.records_read;
    }
    // The records before the short one are already appended and counted in records_read.
    if (whole < want) {
      res.ok = false;
      res.failed_record = r0 + whole;
      return res;
    }
    done += want;
  }
  return res;
}

namespace {

// Attempt b of the repair: page bytes from 8192 - b * cluster onwards from the
// lead-in block; the bytes behind the previous attempt's start are already there.
void ApplyAttempt(MutableByteSpan page, ByteSpan lead_in, std::int64_t from, std::int64_t replaced_from) {
  // Only bytes in [from, replaced_from) are copied, because earlier attempts already copied the
  // bytes after them. Page bytes below 512 have no lead-in byte (q < 0) and stay as they are.
  for (std::int64_t p = from; p < replaced_from; ++p) {
    const std::int64_t q = p - static_cast<std::int64_t>(kSectorSize);
    if (q >= 0 && q < static_cast<std::int64_t>(lead_in.size())) page[static_cast<std::size_t>(p)] = lead_in[static_cast<std::size_t>(q)];
  }
}

}  // namespace

bool TailRepair::JoinedLoosely() const {
  // Attempt 0 joins nothing. For example, with 4096-byte clusters, attempt 1 gives a head and a
  // tail of 4096 bytes each, which is not loose. With 512-byte clusters, attempt 3 leaves a
  // 6656-byte head, which is loose.
  if (!taken() || attempt <= 0) return false;
  const std::size_t head_bytes = TailFrom(attempt);
  const auto cluster = static_cast<std::size_t>(cluster_bytes);
  return head_bytes > cluster || kPageSize - head_bytes > cluster;
}

std::size_t TailRepair::TailFrom(int attempt_number) const {
  const std::int64_t from = static_cast<std::int64_t>(kPageSize) - static_cast<std::int64_t>(attempt_number) * cluster_bytes;
  // An attempt that reaches past the page start is clamped to 0; for example, 4096-byte clusters
  // at attempt 3 give -4096, which becomes 0.
  return static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(kPageSize)));
}

TailRepair RepairTornTail(MutableByteSpan page, ByteSpan lead_in, int cluster_sectors) {
  TailRepair result;
  if (page.size() < kPageSize) return result;
  const int s = cluster_sectors <= 0 ? 1 : cluster_sectors;
  // For example, 8 sectors per cluster give 2 attempts (b = 0 and 1), and 3 sectors give
  // round(5.33) = 5.
  const std::int64_t attempts = RoundHalfEven(16.0 / s);
  const std::int64_t cluster = static_cast<std::int64_t>(s) * static_cast<std::int64_t>(kSectorSize);
  result.cluster_bytes = static_cast<int>(cluster);
  // A checksum decides alone; torn bits and pages without protection also need
  // a layout that holds, and every distinct candidate that passes is counted.
  const bool checksum = (page[header::kFlagsHigh] & 0x0F) == 2;
  MutableByteSpan whole = page.first(kPageSize);
  std::vector<std::vector<std::uint8_t>> distinct;  // passing pages, one per distinct content
  std::int64_t replaced_from = static_cast<std::int64_t>(kPageSize);
  for (std::int64_t b = 0; b < attempts; ++b) {
    const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(kPageSize) - b * cluster, 0);
    ApplyAttempt(whole, lead_in, from, replaced_from);
    // replaced_from records the lowest byte copied so far, so each attempt adds exactly one more
    // cluster to the page.
    replaced_from = std::min(replaced_from, from);
    if (!IsPageValid(whole)) continue;
    if (checksum) {
      result.outcome = TailRepair::Outcome::Proved;
      result.attempt = static_cast<int>(b);
      return result;
    }
    if (!PageStructureHoldsAsStored(whole)) continue;
    // A lead-in cluster equal to the bytes already there (the page lies whole on
    // the disk) gives the same page again, not a second candidate. One that
    // differs only in free space still counts: which bytes are right is left to
    // a deep repair, which knows the allocation order.
    if (std::any_of(distinct.begin(), distinct.end(),
                    [&](const std::vector<std::uint8_t>& d) { return std::equal(d.begin(), d.end(), whole.begin()); }))
      continue;
    result.passing.push_back(static_cast<int>(b));
    distinct.emplace_back(whole.begin(), whole.end());
  }
  // When no attempt counts, the page keeps the last attempt's bytes and the outcome stays Failed.
  if (result.passing.empty()) return result;
  // `whole` now holds the last attempt, so the first passing candidate is copied back into it.
  std::copy(distinct.front().begin(), distinct.front().end(), whole.begin());
  result.attempt = result.passing.front();
  result.outcome = result.passing.size() == 1 ? TailRepair::Outcome::Proved : TailRepair::Outcome::Ambiguous;
  return result;
}

void AddTailRepairShortfall(Shortfall& shortfall, std::int64_t unverified, std::int64_t ambiguous) {
  // An item is added only for a count above zero.
  if (unverified > 0) shortfall.Add(std::to_string(unverified) + "页尾部修复未通过校验");
  if (ambiguous > 0) shortfall.Add(std::to_string(ambiguous) + "页尾部修复有多个候选(ambiguous)");
}

std::string ProposedFileName(std::string_view proposed_name) {
  std::string name = Trim(proposed_name);
  // The name after the last '/' or '\\' is kept; a name with no separator is returned trimmed and
  // whole.
  const auto cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace mdfs
