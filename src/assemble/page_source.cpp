/*
 * Opens and reads the files behind a PageSource: the main file with doubt flags taken from its
 * evidence report, a mapping of global page numbers to a file slot and record, and record reads
 * that go through a fragment set's page map when one is attached. OpenMain resets the set map and
 * the doubt flags, so anything attached before it is dropped. The free functions wrap opens with a
 * message that carries the system's reason.
 */
#include "assemble/page_source.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <vector>

#include "assemble/page_evidence.h"
#include "assemble/set_page_map.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

bool PageSource::OpenMain(const std::string& path) {
  main_file.Close();
  set_pages.reset();
  doubted.clear();
  main_file = BinaryFile::OpenRead(path);
  if (!main_file.is_open()) return false;
  // A report counts for the file only when it lists every page of it.
  const std::vector<PageStatus> statuses = ReadEvidenceStatuses(EvidenceReportPath(path));
  // Example: an 81920-byte file holds 10 pages, so a report of 10 statuses fills doubted; a report
  // of 9 or 11 leaves doubted empty and no page is doubted by report.
  if (!statuses.empty() && static_cast<std::int64_t>(statuses.size()) == main_file.Size() / static_cast<std::int64_t>(kPageSize)) {
    doubted.resize(statuses.size());
    for (std::size_t k = 0; k < statuses.size(); ++k)
      doubted[k] = statuses[k] == PageStatus::Unproved || statuses[k] == PageStatus::Ambiguous;
  }
  return true;
}

bool PageSource::PageInDoubt(std::int64_t global_page, ByteSpan page) const {
  // A page failing its checksum or torn-bit check is in doubt whatever the report says; the report
  // flags count only with no extra files, when global page n is page n of the main file.
  if (!IsPageValid(page.first(std::min(page.size(), kPageSize)))) return true;
  if (set_pages) return set_pages->Doubted(global_page);
  return extra_files.empty() && global_page >= 0 &&
         static_cast<std::size_t>(global_page) < doubted.size() && doubted[static_cast<std::size_t>(global_page)];
}

void PageSource::ClearExtraFiles() {
  extra_files.clear();
  file_start_pages.clear();
  set_pages.reset();
}

bool PageSource::PagesInFileOrder() const {
  // 8196-byte head records or several member files break the one-to-one numbering.
  return set_pages != nullptr || (record_size == 8192 && extra_files.empty());
}

std::int64_t PageSource::MainRecordCount() const {
  if (set_pages) return set_pages->page_count();
  const std::int64_t size = main_file.Size();
  if (size <= 0 || record_size <= 0) return 0;
  return RecordCount(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(record_size));
}

PageLocation PageSource::MapGlobalPage(std::int64_t n) const {
  if (file_start_pages.empty()) return {0, n};
  // Example: file_start_pages {100, 250}; page 120 stops upper_bound at index 1, giving slot 1
  // (extra file 0) record 20; page 250 gives slot 2 record 0; page 50 stays in slot 0.
  auto it = std::upper_bound(file_start_pages.begin(), file_start_pages.end(), n);
  const auto k = static_cast<int>(it - file_start_pages.begin());
  if (k == 0) return {0, n};
  // Past the last start page the page maps into the last extra file (and fails to read there).
  return {k, n - file_start_pages[static_cast<std::size_t>(k - 1)]};
}

const BinaryFile* PageSource::FileOfSlot(int slot) const {
  if (slot == 0) return &main_file;
  if (slot - 1 < static_cast<int>(extra_files.size())) return &extra_files[static_cast<std::size_t>(slot - 1)];
  return nullptr;
}

bool PageSource::ReadGlobalPage(std::int64_t global_page, MutableByteSpan buffer) const {
  if (set_pages) {
    if (!set_pages->ReadPage(global_page, buffer)) return false;
    const std::size_t fill = std::min(buffer.size(), static_cast<std::size_t>(std::max(record_size, 0)));
    // The set map fills only the 8192 page bytes, so the rest of a longer buffer up to record_size
    // is zeroed and keeps no bytes of an earlier read.
    if (fill > kPageSize) std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(kPageSize), buffer.begin() + static_cast<std::ptrdiff_t>(fill), 0);
    return true;
  }
  if (record_size <= 0 || buffer.size() < static_cast<std::size_t>(record_size)) return false;
  const PageLocation loc = MapGlobalPage(global_page);
  const BinaryFile* file = FileOfSlot(loc.slot);
  if (!file || loc.page < 0) return false;
  const auto want = static_cast<std::size_t>(record_size);
  return file->ReadAt(loc.page * record_size, buffer.first(want)) == want;
}

std::string OpenFailedMessage(std::string_view message, const std::string& path) {
  // errno is taken before any string is built, since building can change it; a zero errno adds no
  // reason.
  const int reason = errno;
  return std::string(message) + ": " + path + (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string());
}

Status OpenDataFile(PageSource& source, const std::string& path) {
  if (source.OpenMain(path)) return Status::Ok();
  return Error{OpenFailedMessage("文件打开失败", path)};
}

Status ReadLeadInBlock(const std::string& path, std::int64_t k, MutableByteSpan destination) {
  BinaryFile table = BinaryFile::OpenRead(path);
  if (!table.is_open()) return Error{OpenFailedMessage("文件打开失败", path)};
  std::vector<std::uint8_t> rec(kFragmentRecordSize);
  // A negative k or a short read leaves destination untouched and still reports success.
  if (k >= 0 && table.ReadAt(k * static_cast<std::int64_t>(kFragmentRecordSize), rec) == kFragmentRecordSize) {
    const std::size_t n = std::min(destination.size(), kLeadInSize);
    std::copy(rec.begin() + kLeadInOffset, rec.begin() + kLeadInOffset + static_cast<std::ptrdiff_t>(n), destination.begin());
  }
  return Status::Ok();
}

}  // namespace mdfs
