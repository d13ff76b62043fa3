// Writing a data file page by page, and copying runs of page records into it.
//
// Assembly and combining append 8192-byte pages at the end of a new file and at
// times rewrite the page appended last (torn-tail repair). The file is written as
// "<name>.incomplete" and takes its final name only at Commit, once complete, so
// an interrupted run never leaves a part of a data file under a data file's name. Pages are gathered in a
// buffer and written in large blocks; page records are read in blocks too, so a
// long fragment costs a few large reads instead of one read per page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/result.h"
#include "core/shortfall.h"

namespace mdfs {

class PageOutput {
 public:
  PageOutput() = default;
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;
  ~PageOutput() { Close(); }

  // Creates (or truncates) "<path>.incomplete"; false when it cannot be created.
  bool Create(const std::string& path);
  bool is_open() const { return file_.is_open(); }
  // Each returns false once a write has failed (disk full, I/O error).
  bool Append(ByteSpan page);  // the first 8192 bytes of page
  bool AppendZeros(std::int64_t count);
  bool OverwriteLast(ByteSpan page);  // no-op when nothing was appended
  // Rewrites page k already written (flushes first); false when k was not written
  // or the write fails.
  bool OverwritePage(std::int64_t k, ByteSpan page);
  bool Flush();
  // Reads 8192 bytes at page k of what was written (flushes first); bytes read.
  std::size_t ReadPage(std::int64_t k, MutableByteSpan out);
  void Close();
  // Writes out what is pending, closes and renames the file to its final name;
  // the system's reason when a write, the flush or the rename fails.
  Status Commit();

  std::int64_t pages() const { return pages_; }
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }                // the final name
  const std::string& written_path() const { return file_path_; }  // where the bytes are until Commit
  // The system's reason of the first failed write; empty when none failed.
  const std::string& write_error() const { return write_error_; }

 private:
  void WriteFailed();
  BinaryFile file_;
  std::string path_;
  std::string file_path_;
  std::string write_error_;
  std::vector<std::uint8_t> pending_;
  std::int64_t pages_ = 0;          // pages appended, pending ones included
  std::int64_t flushed_pages_ = 0;  // pages already in the file
  bool failed_ = false;
};

// Creates out for a data file written from the set at path: refused when path is
// one of the set's inputs or lies in its folder, when it is a folder, or when the
// file cannot be created: then the error names the path and the system's reason.
Status CreateOutputBesideSet(PageOutput& out, const std::string& path, const FragmentSet& set,
                                  const PageSource& source);

struct CopyResult {
  bool ok = true;
  std::int64_t failed_record = -1;  // first record that could not be read whole
  bool write_failed = false;
  std::int64_t records_read = 0;
};

// Copies records first .. first + count - 1 of size record_size from src, appending
// the first 8192 bytes of each that keep() accepts (all when keep is empty). A
// record counts as read when at least `need` of its bytes arrive (0: the whole
// record); the last one read (any type) is left in last_record (record_size bytes,
// missing bytes zero).
CopyResult CopyPageRecords(const BinaryFile& src, std::int64_t first, std::int64_t count, int record_size,
                           PageOutput& out, std::vector<std::uint8_t>& last_record,
                           const std::function<bool(ByteSpan)>& keep = {}, std::size_t need = 0);

// The torn-tail repair of the page written just before a fragment that continues
// it: attempt b (0 .. round(16 / s) - 1) replaces the page's last b clusters with
// the bytes at the same place of the fragment's lead-in block (page byte p comes
// from lead-in byte p - 512). Attempt 0 is the page as read. A cluster size of 0
// or below (a damaged "sysinfo") is tried as one sector, which covers every
// cluster boundary.
//
// A page checksum proves an attempt: the first that passes IsPageValid is taken.
// Torn-page bits prove only two bits per sector and a page without protection
// nothing, so on such a page every attempt is tried and one counts only when it
// passes IsPageValid and the structural test (page_structure.h) too: exactly one
// such attempt is taken; several are taken as the first of them and reported
// ambiguous. When no attempt counts the page keeps the last attempt.
struct TailRepair {
  enum class Outcome { Proved, Ambiguous, Failed };
  Outcome outcome = Outcome::Failed;
  int attempt = -1;           // the attempt taken
  std::vector<int> passing;   // torn-bit pages: every attempt that counted
  int cluster_bytes = 512;    // bytes one attempt adds to the replaced tail
  bool taken() const { return outcome != Outcome::Failed; }
  // First page byte that came from the lead-in block (8192: none).
  std::size_t TailFrom(int attempt_number) const;
  // The tail taken joins pieces where a cluster boundary may hide a sector of
  // another page: the head piece or the tail is longer than one cluster.
  bool JoinedLoosely() const;
};
TailRepair RepairTornTail(MutableByteSpan page, ByteSpan lead_in, int cluster_sectors);

// What a file lacks after its torn tails were repaired: pages no attempt completed
// and pages more than one attempt completed (nothing when both are 0).
void AddTailRepairShortfall(Shortfall& shortfall, std::int64_t unverified, std::int64_t ambiguous);

// The name proposed in the save dialog: proposed_name trimmed, after its last '\' or '/'.
std::string ProposedFileName(std::string_view proposed_name);

}  // namespace mdfs
