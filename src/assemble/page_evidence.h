// The evidence behind every page of a written data file.
//
// Beside each data file the program writes, FILE.pages.tsv has one line per page:
// its number, what its bytes prove, where its pieces came from (head-file record,
// fragment row and record, and the disk sector each was found at; the lead-in
// sectors that completed a torn tail; the source sectors a deep repair took), so
// the operator can see which pages are proved and which are taken on trust.
//
// What a page proves is read from its bytes: a matching page checksum, agreeing
// torn-page bits (with a layout that holds, see page_structure.h), or, on a page
// without protection, only a plausible layout ("unverified"). The record of how
// the page was written adds what bytes cannot tell: zero pages written for a gap,
// torn tails that more than one candidate completed ("ambiguous"), pages short of
// the recorded size ("missing"), and what torn bits cannot prove on a page joined
// from pieces found apart (see ClassifyJoinedPage).
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "assemble/pfs_allocation.h"
#include "core/bytes.h"
#include "core/result.h"
#include "core/shortfall.h"

namespace mdfs {

struct TailRepair;

enum class PageStatus {
  ChecksumOk,
  TornBitsOk,
  Unproved,     // joined from pieces found apart that nothing proves belong together; the layout holds
  Unverified,   // no protection; the layout holds
  Ambiguous,    // torn bits pass, but more than one candidate completed it
  Implausible,  // no protection, and the layout does not hold
  Damaged,      // checksum or torn bits fail
  ZeroPage,     // all zero, as found
  ZeroGap,      // all zero, written where no page was found
  Missing,      // short of the recorded size: not written
};
inline constexpr std::size_t kPageStatusCount = 10;

const char* PageStatusName(PageStatus status);
std::optional<PageStatus> PageStatusFromName(const std::string& name);

struct PageCounts {
  std::array<std::int64_t, kPageStatusCount> n{};
  // Of those, the pages a reader of the file may meet: they carry their own page
  // header, or the file's PFS page marks them allocated (or cannot tell). Old bytes
  // in a never-used page are no loss.
  std::array<std::int64_t, kPageStatusCount> in_use{};
  void Count(PageStatus s, bool used) {
    ++n[static_cast<std::size_t>(s)];
    if (used) ++in_use[static_cast<std::size_t>(s)];
  }
  std::int64_t& operator[](PageStatus s) { return n[static_cast<std::size_t>(s)]; }
  std::int64_t operator[](PageStatus s) const { return n[static_cast<std::size_t>(s)]; }
};

// What the bytes of one 8192-byte page prove (never ZeroGap, Ambiguous or Missing).
PageStatus ClassifyPage(ByteSpan page);

// The same for a page joined from pieces found apart on the disk: a torn tail
// completed from a lead-in block, or sectors a deep repair took. Torn bits are two
// bits a sector and every page of a file written at one time carries the same
// pattern, so a sector of another page of the file passes them, and the layout
// test reads no value, bitmap or free byte. A join at cluster ends in the place
// the file system would have put the next cluster keeps what the bytes prove;
// a piece that spans a cluster boundary (a sector of another page may sit inside
// it) or a tail found anywhere else on the disk makes the page "unproved".
struct JoinedPage {
  bool loose = false;          // a piece may hide a sector of another page
  bool unpredicted = false;    // the tail was found away from where allocation order puts it
};
PageStatus ClassifyJoinedPage(ByteSpan page, JoinedPage join);

// True when the report's status says less than the page's bytes do; `check`
// keeps the report's word then (ambiguous, joined and unproved pages).
bool ReportSaysLess(PageStatus from_bytes, PageStatus reported);

// The pages a report counts that keep a written file from being whole, as
// shortfall items: damaged, implausible, ambiguous, unproved.
void AddPageShortfall(const PageCounts& counts, Shortfall& shortfall);
// True for an item AddPageShortfall writes (replaced after a deep repair).
bool IsPageShortfall(const std::string& item);

struct PageOrigin {
  // Rebuilt: a page the disk no longer held, made from what the other pages imply.
  enum class Kind : std::uint8_t { Head, Fragment, ZeroFill, Source, Rebuilt };
  Kind kind = Kind::ZeroFill;
  int row = 0;                  // fragment row (Fragment)
  std::int64_t record = 0;      // record index in the head file or page file; source sector (Source)
  std::string tail;             // where a repaired tail came from, empty when none
  bool ambiguous = false;
  // The page's pieces were joined where a cluster boundary may hide a sector of
  // another page: a piece longer than one cluster, read as if contiguous.
  bool loose_join = false;
};

// The origin of every page written, held as runs: a run of records copied from one
// file or fragment, or a run of zero pages, is one entry however many pages it
// covers, so a zero fill of millions of pages costs a few bytes. Pages whose origin
// differs from their run's (a completed tail, a deep repair) are kept on their own.
class PageEvidence {
 public:
  void AddRecords(PageOrigin::Kind kind, int row, std::int64_t first_record, std::int64_t count);
  void AddZeroFill(std::int64_t count);
  // The page written last had its tail completed from the lead-in block of the
  // fragment at row `row` starting at disk sector `at`.
  void TailOfLast(int row, std::int64_t at, const TailRepair& repair);
  // Page k was completed by a deep repair: its description of the pieces taken.
  void Replace(std::int64_t k, PageOrigin origin);

  std::int64_t pages() const { return pages_; }
  // The origin of page k (0 <= k < pages()).
  PageOrigin at(std::int64_t k) const;

 private:
  struct Run {
    std::int64_t first_page = 0;
    std::int64_t count = 0;
    PageOrigin::Kind kind = PageOrigin::Kind::ZeroFill;
    int row = 0;
    std::int64_t first_record = 0;
  };
  void Append(const Run& run);

  std::vector<Run> runs_;  // ascending and adjacent: run i + 1 starts where run i ends
  std::map<std::int64_t, PageOrigin> own_;  // pages whose origin is not their run's
  std::int64_t pages_ = 0;
};

inline std::string EvidenceReportPath(const std::string& data_path) { return data_path + ".pages.tsv"; }

// Where the records named in the evidence were read from, to name their sectors.
struct EvidenceFiles {
  const BinaryFile* head_file = nullptr;
  int head_record_size = 8196;
  const BinaryFile* page_file = nullptr;
};

// Reads the written file back (its bytes at written_path, which may still be its
// ".incomplete" name) and writes the report of data_path; pages from the end of
// the file up to recorded_pages are listed as missing. The report takes its name
// only once complete. Fails with the file and the system's reason when the report
// cannot be written or the data file read.
Status WriteEvidenceReport(const std::string& data_path, const std::string& written_path, const PageEvidence& evidence,
                           const EvidenceFiles& files, std::int64_t recorded_pages, PageCounts& counts);

// A run of sectors of the source the set was scanned from.
struct SectorRange {
  std::int64_t first = 0;
  int count = 0;
  bool operator==(const SectorRange&) const = default;
};

// One line of a report, read back. The source and tail columns are kept as written
// (a rewritten report repeats them); the sectors they name are read with the line.
struct ReportLine {
  std::int64_t page = 0;
  std::int64_t last = 0;  // the last page the line stands for (a range of missing pages: "264-391")
  PageStatus status = PageStatus::Missing;
  std::string source;
  std::string tail;
  std::int64_t sector = -1;                   // "... sector N": where the page's record lay; -1 when none
  std::vector<SectorRange> source_sectors;    // "source sectors A-B, C-D": a page put together by deep repair
  std::vector<SectorRange> lead_in_sectors;   // "lead-in sectors A-B": where its torn tail was completed from
};
// The sectors a line's source and tail columns name, as ReadEvidenceReport reads them.
void ReadLineSectors(ReportLine& line);
// Every line of a report; fails when it cannot be read or a line is not one of ours.
Result<std::vector<ReportLine>> ReadEvidenceReport(const std::string& report_path);
// Rewrites a report whole: under a temporary name, then renamed over the old one.
// in_use tells for a page whether a reader may meet it (see PageCounts).
Status WriteEvidenceLines(const std::string& report_path, const std::vector<ReportLine>& lines, PageCounts& counts,
                          const std::function<bool(std::int64_t)>& in_use);

// Whether a reader may meet page k of a file (see PageCounts): bytes are the page.
bool PageInUse(ByteSpan bytes, std::int64_t k, PfsAllocation& pfs);

// The statuses a report lists, by page (empty when there is no readable report).
std::vector<PageStatus> ReadEvidenceStatuses(const std::string& report_path);

// The counts that are not zero, on one line ("checksum ok 12, zero page 3").
std::string SummarizePageCounts(const PageCounts& counts);

// The counts in the order and wording that reports and `check` print them.
std::string FormatPageCounts(const PageCounts& counts);

}  // namespace mdfs
