/*
 * Classifies pages by their bytes, records where each page of a written file came from, and writes
 * and reads the tab-separated evidence report built from both. PageEvidence holds origins as
 * contiguous runs in page order, with per-page overrides for repaired tails and replaced pages.
 * WriteEvidenceReport reads the written file back, classifies each page, adjusts its status by its
 * origin and counts it as in use or not. Reports are written under their .incomplete name first
 * and take their own name only when closed without error.
 */
#include "assemble/page_evidence.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "assemble/page_output.h"
#include "assemble/page_structure.h"
#include "core/output_file.h"
#include "core/page.h"

namespace mdfs {

namespace {

// These are indexed by PageStatus value. The report's status column and PageStatusFromName both
// use these exact texts, so their order must follow the enum.
constexpr std::array<const char*, kPageStatusCount> kNames = {
    "checksum ok", "torn bits ok", "unproved", "unverified", "ambiguous", "implausible",
    "damaged",     "zero page",    "zero-filled gap", "missing"};

bool AllZero(ByteSpan page) {
  return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
}

// The disk sector stored after a page record's 8192 bytes; -1 when the record has none.
std::int64_t SectorOfRecord(const BinaryFile* file, int record_size, std::int64_t record) {
  // A record carries a sector only when records are at least kPageRecordSize bytes long; the four
  // bytes right after the page's bytes are read with les32.
  if (file == nullptr || record_size < static_cast<int>(kPageRecordSize) || record < 0) return -1;
  std::uint8_t b[4];
  if (file->ReadAt(record * record_size + static_cast<std::int64_t>(kPageSize), MutableByteSpan(b, 4)) != 4) return -1;
  return les32(ByteSpan(b, 4), 0);
}

std::string Describe(const PageOrigin& o, const EvidenceFiles& files) {
  std::ostringstream s;
  // SectorIn and RangesAfter later look for the texts written here, so " sector " must stay
  // spelled as it is.
  switch (o.kind) {
    case PageOrigin::Kind::Head:
      s << "head record " << o.record;
      if (const auto at = SectorOfRecord(files.head_file, files.head_record_size, o.record); at >= 0)
        s << " sector " << at;
      break;
    case PageOrigin::Kind::Fragment:
      s << "row " << o.row << " record " << o.record;
      if (const auto at = SectorOfRecord(files.page_file, static_cast<int>(kPageRecordSize), o.record); at >= 0)
        s << " sector " << at;
      break;
    case PageOrigin::Kind::ZeroFill:
      s << "zero fill";
      break;
    case PageOrigin::Kind::Source:
      s << "source";
      break;
    case PageOrigin::Kind::Rebuilt:
      s << "rebuilt";
      break;
  }
  return s.str();
}

// "... sector N" of a report's source column, or -1.
std::int64_t SectorIn(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  std::size_t i = at + key.size();
  std::int64_t v = 0;
  bool any = false;
  // Digits stop being taken once the value reaches 2^40, so a long run of digits cannot overflow.
  // No digit after the key gives -1.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < (std::int64_t{1} << 40)) {
    v = v * 10 + (text[i++] - '0');
    any = true;
  }
  return any ? v : -1;
}

// Every "A-B" range after key in text ("source sectors 10-12, 40-52").
std::vector<SectorRange> RangesAfter(const std::string& text, const std::string& key) {
  std::vector<SectorRange> out;
  const auto at = text.find(key);
  if (at == std::string::npos) return out;
  std::size_t i = at + key.size();
  while (i < text.size()) {
    std::int64_t a = 0, b = 0;
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && a < (std::int64_t{1} << 40)) a = a * 10 + (text[j++] - '0');
    if (j == i || j >= text.size() || text[j] != '-') break;
    std::size_t k = ++j;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9' && b < (std::int64_t{1} << 40)) b = b * 10 + (text[k++] - '0');
    // A range that ends before it starts, or that spans more than 65 sectors, ends the parse.
    // "10-12, 40-52" yields {10, 3} and {40, 13}.
    if (k == j || b < a || b - a > 64) break;
    out.push_back({a, static_cast<int>(b - a + 1)});
    // Ranges are taken only while ", " follows; anything else ends the list with the ranges read
    // so far.
    if (k + 2 > text.size() || text.compare(k, 2, ", ") != 0) break;
    i = k + 2;
  }
  return out;
}

// Closes a report written under its ".incomplete" name and gives it its name.
Status CloseAndCommit(std::ofstream& out, const std::string& report) {
  out.flush();
  out.close();
  // The stream state is checked after close, so a failed flush or close is reported instead of the
  // short report being committed.
  if (!out) return Error{report + ": writing failed (" + std::strerror(errno) + ")"};
  return CommitOutput(IncompletePath(report), report);
}

}  // namespace

const char* PageStatusName(PageStatus status) { return kNames[static_cast<std::size_t>(status)]; }

std::optional<PageStatus> PageStatusFromName(const std::string& name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<PageStatus>(i);
  return std::nullopt;
}

PageStatus ClassifyPage(ByteSpan page) {
  // A short span cannot be a page. A longer one is judged by its first kPageSize bytes only.
  if (page.size() < kPageSize) return PageStatus::Damaged;
  page = page.first(kPageSize);
  if (AllZero(page)) return PageStatus::ZeroPage;
  // The low nibble of the flags byte picks the test. For 2, IsPageValid gives ChecksumOk; for 1,
  // it gives TornBitsOk. Any other value is judged by whether the page's structure holds.
  const int protection = page[header::kFlagsHigh] & 0x0F;
  if (protection == 2) return IsPageValid(page) ? PageStatus::ChecksumOk : PageStatus::Damaged;
  if (protection == 1) return IsPageValid(page) ? PageStatus::TornBitsOk : PageStatus::Damaged;
  return PageStructureHoldsAsStored(page) ? PageStatus::Unverified : PageStatus::Implausible;
}

PageStatus ClassifyJoinedPage(ByteSpan page, JoinedPage join) {
  const PageStatus st = ClassifyPage(page);
  if (!join.loose && !join.unpredicted) return st;
  // A page joined loosely or unpredicted keeps ChecksumOk, Damaged and the other statuses, but a
  // torn-bits pass or an unverified page becomes Unproved.
  return st == PageStatus::TornBitsOk || st == PageStatus::Unverified ? PageStatus::Unproved : st;
}

bool ReportSaysLess(PageStatus from_bytes, PageStatus reported) {
  const bool bytes_pass = from_bytes == PageStatus::TornBitsOk || from_bytes == PageStatus::Unverified;
  // Returns true when the reported status is the weaker one that an origin adds to the same bytes.
  // That is a zero-filled gap for a zero page, or ambiguous or unproved for bytes that pass torn
  // bits or are unverified.
  return (from_bytes == PageStatus::ZeroPage && reported == PageStatus::ZeroGap) ||
         (bytes_pass && (reported == PageStatus::Ambiguous || reported == PageStatus::Unproved));
}

bool PageInUse(ByteSpan bytes, std::int64_t k, PfsAllocation& pfs) {
  // A page whose version byte is 1 and whose page-number field equals k is in use whatever PFS
  // says. Otherwise PFS decides, and a PFS that says nothing counts the page as in use.
  if (bytes.size() >= kPageSize && bytes[header::kVersion] == 1 && les32(bytes, header::kPageNumber) == k) return true;
  return pfs.Allocated(k).value_or(true);
}

void AddPageShortfall(const PageCounts& counts, Shortfall& shortfall) {
  auto used = [&](PageStatus s) { return counts.in_use[static_cast<std::size_t>(s)]; };
  auto n = [&](PageStatus s) { return std::to_string(used(s)); };
  // Only in-use counts are reported. IsPageShortfall matches these texts, so both must change
  // together.
  if (used(PageStatus::Damaged) > 0) shortfall.Add(n(PageStatus::Damaged) + "页损坏(校验未通过)");
  if (used(PageStatus::Implausible) > 0) shortfall.Add(n(PageStatus::Implausible) + "页结构不成立(implausible)");
  if (used(PageStatus::Ambiguous) > 0) shortfall.Add(n(PageStatus::Ambiguous) + "页有多个候选(ambiguous)");
  if (used(PageStatus::Unproved) > 0) shortfall.Add(n(PageStatus::Unproved) + "页由分处的扇区拼成,未经证明(unproved)");
}

bool IsPageShortfall(const std::string& item) {
  return item.find("页损坏(校验未通过)") != std::string::npos ||
         item.find("页结构不成立(implausible)") != std::string::npos ||
         item.find("页有多个候选(ambiguous)") != std::string::npos || item.find("页由分处的扇区拼成") != std::string::npos;
}

void PageEvidence::Append(const Run& run) {
  if (run.count <= 0) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    const bool continues = last.kind == run.kind && last.row == run.row &&
                           (run.kind == PageOrigin::Kind::ZeroFill || last.first_record + last.count == run.first_record);
    if (continues) {
      last.count += run.count;
      pages_ += run.count;
      return;
    }
  }
  runs_.push_back(run);
  // Each run starts where the previous one ended, which keeps runs sorted by first_page for the
  // binary search in at().
  runs_.back().first_page = pages_;
  pages_ += run.count;
}

void PageEvidence::AddRecords(PageOrigin::Kind kind, int row, std::int64_t first_record, std::int64_t count) {
  Append({0, count, kind, row, first_record});
}

void PageEvidence::AddZeroFill(std::int64_t count) { Append({0, count, PageOrigin::Kind::ZeroFill, 0, 0}); }

PageOrigin PageEvidence::at(std::int64_t k) const {
  // Per-page overrides from TailOfLast and Replace win over the run that covers k.
  if (const auto own = own_.find(k); own != own_.end()) return own->second;
  PageOrigin o;
  const auto run = std::upper_bound(runs_.begin(), runs_.end(), k, [](std::int64_t page, const Run& r) {
    return page < r.first_page;
  });
  // A k before the first run, or past the end of the run before it, gets a default PageOrigin.
  if (run == runs_.begin()) return o;
  const Run& r = *std::prev(run);
  if (k >= r.first_page + r.count) return o;
  o.kind = r.kind;
  o.row = r.row;
  o.record = r.kind == PageOrigin::Kind::ZeroFill ? 0 : r.first_record + (k - r.first_page);
  return o;
}

void PageEvidence::TailOfLast(int row, std::int64_t at, const TailRepair& repair) {
  // Only the last page added so far gets the tail, so this must be called right after that
  // fragment's records are added.
  if (pages_ == 0 || !repair.taken()) return;
  if (repair.attempt <= 0) return;  // taken as read
  // Page byte p of an attempt comes from lead-in byte p - 512, the lead-in block
  // being the 15 sectors in front of the fragment: disk sector at - 16 + p / 512.
  auto sectors = [&](int attempt) {
    const auto from = static_cast<std::int64_t>(repair.TailFrom(attempt));
    // With at 1000 and a tail taken from page byte 4096, the range is 1000 - 16 + 8 = 992 to 999.
    return "row " + std::to_string(row) + " lead-in sectors " + std::to_string(at - 16 + from / 512) + "-" +
           std::to_string(at - 1);
  };
  PageOrigin o = this->at(pages_ - 1);
  o.tail = "tail from " + sectors(repair.attempt);
  o.loose_join = repair.JoinedLoosely();
  if (repair.outcome == TailRepair::Outcome::Ambiguous) {
    o.ambiguous = true;
    o.tail += "; candidates:";
    // Candidate 0 stands for the page as read; each other candidate gives its own lead-in range.
    for (int a : repair.passing) o.tail += " [" + (a == 0 ? std::string("as read") : sectors(a)) + "]";
  }
  own_[pages_ - 1] = std::move(o);
}

void PageEvidence::Replace(std::int64_t k, PageOrigin origin) {
  // Pages outside what the runs cover are ignored.
  if (k >= 0 && k < pages_) own_[k] = std::move(origin);
}

Status WriteEvidenceReport(const std::string& data_path, const std::string& written_path, const PageEvidence& evidence,
                           const EvidenceFiles& files, std::int64_t recorded_pages, PageCounts& counts) {
  counts = {};
  const std::string report = EvidenceReportPath(data_path);
  const BinaryFile data = BinaryFile::OpenRead(written_path);
  if (!data.is_open()) {
    return Error{written_path + ": " + std::strerror(errno)};
  }
  std::ofstream out(IncompletePath(report), std::ios::binary | std::ios::trunc);
  if (!out) {
    return Error{report + ": " + std::strerror(errno)};
  }
  out << "page\tstatus\tsource\ttail\n";
  // A rebuilt PFS page says what the pages found imply, which proves nothing of
  // the pages not found: it is read as no PFS page.
  PfsAllocation pfs([&](std::int64_t p, MutableByteSpan into) {
    if (p < evidence.pages() && evidence.at(p).kind == PageOrigin::Kind::Rebuilt) return false;
    return data.ReadAt(p * static_cast<std::int64_t>(kPageSize), into) == kPageSize;
  });
  // Only whole pages that are present in the file and covered by the evidence are classified. A
  // shorter file leaves the rest to the missing line below.
  const std::int64_t written = std::min(evidence.pages(), data.Size() / static_cast<std::int64_t>(kPageSize));
  // Pages are read back 256 at a time into one buffer of 256 * kPageSize bytes. A short read fails
  // the whole report.
  constexpr std::int64_t kBlock = 256;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kBlock) * kPageSize);
  for (std::int64_t k0 = 0; k0 < written; k0 += kBlock) {
    const std::int64_t n = std::min(kBlock, written - k0);
    const std::size_t want = static_cast<std::size_t>(n) * kPageSize;
    if (data.ReadAt(k0 * static_cast<std::int64_t>(kPageSize), MutableByteSpan(buf).first(want)) != want) {
      return Error{written_path + ": cannot read page " + std::to_string(k0) + " back"};
    }
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t k = k0 + j;
      const PageOrigin o = evidence.at(k);
      const ByteSpan page = ByteSpan(buf).subspan(static_cast<std::size_t>(j) * kPageSize, kPageSize);
      // Order matters: the loose join may turn torn bits into Unproved before the ambiguity check
      // makes it Ambiguous. A checksum-proved page is never marked ambiguous.
      PageStatus st = ClassifyJoinedPage(page, {o.loose_join, false});
      if (st == PageStatus::ZeroPage && o.kind == PageOrigin::Kind::ZeroFill) st = PageStatus::ZeroGap;
      if ((st == PageStatus::TornBitsOk || st == PageStatus::Unproved) && o.ambiguous) st = PageStatus::Ambiguous;
      // A rebuilt page carries the file's protection so that readers take it, but
      // its checksum or torn bits were made here: they prove nothing.
      if (o.kind == PageOrigin::Kind::Rebuilt && (st == PageStatus::ChecksumOk || st == PageStatus::TornBitsOk))
        st = PageStatus::Unverified;
      counts.Count(st, PageInUse(page, k, pfs));
      out << k << '\t' << PageStatusName(st) << '\t' << Describe(o, files) << '\t' << o.tail << '\n';
    }
  }
  // Pages the recorded size claims past the end of the file: one line for the whole
  // range, so that a damaged size field cannot make the report itself unbounded.
  if (recorded_pages > written) {
    // With 100 pages written and 120 recorded, the line reads "100-119" missing; with 101
    // recorded, it reads just "100". These pages are added without any in-use test.
    counts[PageStatus::Missing] += recorded_pages - written;
    out << written;
    if (recorded_pages - 1 > written) out << '-' << recorded_pages - 1;
    out << '\t' << PageStatusName(PageStatus::Missing) << "\t\t\n";
  }
  return CloseAndCommit(out, report);
}

std::vector<PageStatus> ReadEvidenceStatuses(const std::string& report_path) {
  std::vector<PageStatus> statuses;
  std::ifstream in(report_path, std::ios::binary);
  std::string line;
  // The header line is skipped. Reading stops at the first line with no tab or with an unknown
  // status, and a missing-range line gives one entry, not one per page.
  if (!in || !std::getline(in, line)) return statuses;
  while (std::getline(in, line)) {
    const auto a = line.find('\t');
    if (a == std::string::npos) break;
    const auto b = line.find('\t', a + 1);
    const auto st = PageStatusFromName(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
    if (!st) break;
    statuses.push_back(*st);
  }
  return statuses;
}

void ReadLineSectors(ReportLine& line) {
  // Picks sector numbers out of the source and tail texts. A field without its key gives -1 or no
  // ranges.
  line.sector = SectorIn(line.source, " sector ");
  line.source_sectors = RangesAfter(line.source, "source sectors ");
  line.lead_in_sectors = RangesAfter(line.tail, "lead-in sectors ");
}

Result<std::vector<ReportLine>> ReadEvidenceReport(const std::string& report_path) {
  const Error unreadable{"无法读取页面证据文件" + report_path};
  std::vector<ReportLine> lines;
  std::ifstream in(report_path, std::ios::binary);
  std::string line;
  // Any malformed line makes the whole report unreadable, rather than returning the lines before
  // it.
  if (!in || !std::getline(in, line) || line.rfind("page\tstatus", 0) != 0) return unreadable;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (;;) {
      const auto t = line.find('\t', from);
      f.push_back(line.substr(from, t == std::string::npos ? std::string::npos : t - from));
      if (t == std::string::npos) break;
      from = t + 1;
    }
    if (f.size() < 4) return unreadable;
    ReportLine r;
    const auto st = PageStatusFromName(f[1]);
    // A page number, or for the pages missing past the end of the file a range.
    const auto dash = f[0].find('-');
    const std::string first = f[0].substr(0, dash), last = dash == std::string::npos ? first : f[0].substr(dash + 1);
    auto number = [](const std::string& t) {
      // A limit of 12 digits keeps std::stoll within range.
      return !t.empty() && t.size() <= 12 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // Only a missing status may carry a page range.
    if (!st || !number(first) || !number(last) || (dash != std::string::npos && *st != PageStatus::Missing)) return unreadable;
    r.page = std::stoll(first);
    r.last = std::stoll(last);
    if (r.last < r.page) return unreadable;
    r.status = *st;
    r.source = f[2];
    r.tail = f[3];
    ReadLineSectors(r);
    lines.push_back(std::move(r));
  }
  return lines;
}

Status WriteEvidenceLines(const std::string& report_path, const std::vector<ReportLine>& lines, PageCounts& counts,
                          const std::function<bool(std::int64_t)>& in_use) {
  counts = {};
  std::ofstream out(IncompletePath(report_path), std::ios::binary | std::ios::trunc);
  if (!out) {
    return Error{report_path + ": " + std::strerror(errno)};
  }
  out << "page\tstatus\tsource\ttail\n";
  for (const ReportLine& r : lines) {
    if (r.last > r.page) {
      // Range lines add only to the plain counts, skipping the caller's in_use test that single
      // pages go through.
      counts.n[static_cast<std::size_t>(r.status)] += r.last - r.page + 1;
      out << r.page << '-' << r.last;
    } else {
      counts.Count(r.status, in_use(r.page));
      out << r.page;
    }
    out << '\t' << PageStatusName(r.status) << '\t' << r.source << '\t' << r.tail << '\n';
  }
  return CloseAndCommit(out, report_path);
}

std::string SummarizePageCounts(const PageCounts& counts) {
  std::string s;
  for (std::size_t i = 0; i < kPageStatusCount; ++i) {
    if (counts.n[i] == 0) continue;
    if (!s.empty()) s += ", ";
    // Only nonzero statuses appear, such as "checksum ok 120, zero-filled gap 3"; when all are
    // zero the text is "no pages".
    s += std::string(kNames[i]) + " " + std::to_string(counts.n[i]);
  }
  return s.empty() ? "no pages" : s;
}

std::string FormatPageCounts(const PageCounts& counts) {
  std::string s;
  for (std::size_t i = 0; i < kPageStatusCount; ++i) {
    std::string key = kNames[i];
    // Every status appears, even at zero, with spaces and hyphens turned into underscores, so
    // "zero-filled gap" becomes pages_zero_filled_gap.
    std::replace(key.begin(), key.end(), ' ', '_');
    std::replace(key.begin(), key.end(), '-', '_');
    s += "pages_" + key + "=" + std::to_string(counts.n[i]) + "\n";
  }
  return s;
}

}  // namespace mdfs
