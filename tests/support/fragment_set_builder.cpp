/*
 * Builds test pages with PageBuilder and writes a fragment set: the cluster size file, the page
 * file with one record per page, the fragment table with one row per run, and an optional head
 * file. Head and AddRun take their pages from MakePage when called. So recorded_pages and
 * data_name must be set before those calls, and tests edit pages through run() and head() before
 * Write.
 */
#include "support/fragment_set_builder.h"

#include <filesystem>

#include "core/binary_file.h"
#include "scan/fragment_set_files.h"
#include "support/page_builder.h"

namespace mdfs::test {

Page NumberedPage(std::int32_t n, std::uint8_t type) {
  PageBuilder b;
  // The object id cycles through 1000 to 1006 with the page number.
  b.Type(type).PageNumber(n).ObjectId(1000 + (n % 7));
  std::vector<std::uint8_t> rec(600);
  for (std::size_t k = 0; k < rec.size(); ++k) rec[k] = static_cast<std::uint8_t>(n * 31 + k * 7 + 1);
  // A primary row's header (no null bitmap, no variable columns, the column count
  // at the end of the fixed part), so that the page's layout holds.
  rec[0] = 0;
  rec[1] = 0;
  // The fixed-part end, 596 for this 600-byte record, is stored little-endian.
  rec[2] = static_cast<std::uint8_t>(rec.size() - 4);
  rec[3] = static_cast<std::uint8_t>((rec.size() - 4) >> 8);
  b.AddRecord(rec);
  // Bytes in the page's second half too, so that a wrong tail shows.
  for (std::size_t k = 4096; k < 4096 + 64; ++k) b.Byte(k, static_cast<std::uint8_t>(n + k));
  return b.BuildPlain();
}

Page FileHeaderPage(std::int32_t recorded_pages) {
  PageBuilder b;
  b.Type(15).PageNumber(0).ObjectId(99);
  std::vector<std::uint8_t> row = {0x30, 0, 8, 0};
  // The recorded page count follows the 4-byte row header as a little-endian 32-bit value, then
  // four 0xFF bytes.
  for (int i = 0; i < 4; ++i) row.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(recorded_pages) >> (8 * i)));
  for (int i = 0; i < 4; ++i) row.push_back(0xFF);
  b.AddRecord(row);
  return b.BuildPlain();
}

Page FileTablePage(const std::string& physical_name) {
  PageBuilder b;
  b.Type(1).PageNumber(32).ObjectId(99);
  std::vector<std::uint8_t> row = {0x30, 0, 8, 0};
  for (const auto& part : {Wide("demo"), Wide("  "), Wide(physical_name), Wide(".mdf")}) row.insert(row.end(), part.begin(), part.end());
  // The row ends as a primary row whose layout holds: one column, no null bitmap,
  // no variable columns, everything before in its fixed part.
  row[0] = 0;
  row.insert(row.end(), {1, 0});
  // The fixed part ends where the appended two-byte column count begins, that is at size minus 2.
  row[2] = static_cast<std::uint8_t>(row.size() - 2);
  row[3] = static_cast<std::uint8_t>((row.size() - 2) >> 8);
  b.AddRecord(row);
  return b.BuildPlain();
}

Page TornProtectedPage(std::int32_t n) {
  PageBuilder b;
  b.Type(1).PageNumber(n).ObjectId(1000 + (n % 7));
  std::vector<std::uint8_t> rec(600);
  for (std::size_t k = 0; k < rec.size(); ++k) rec[k] = static_cast<std::uint8_t>(n * 13 + k);
  // A primary record's header, as on a real data page: status bytes, then where
  // its fixed-length part ends.
  rec[0] = rec[1] = 0;
  // The fixed part ends right after the 4-byte header.
  rec[2] = 4;
  rec[3] = 0;
  b.AddRecord(rec);
  for (std::size_t k = 4096; k < 4096 + 64; ++k) b.Byte(k, static_cast<std::uint8_t>(n + k));
  return b.BuildTorn(1);
}

Page FragmentSetBuilder::MakePage(std::int32_t n) const {
  // Only pages 0 and 32 differ from plain numbered pages.
  if (n == 0) return FileHeaderPage(recorded_pages);
  if (n == 32) return FileTablePage(data_name);
  return NumberedPage(n);
}

FragmentSetBuilder& FragmentSetBuilder::Head(std::int32_t sector, std::int32_t count) {
  head_sector_ = sector;
  has_head_ = true;
  // A second Head call replaces the earlier pages and sector.
  head_.clear();
  for (std::int32_t i = 0; i < count; ++i) head_.push_back(MakePage(i));
  return *this;
}

FragmentSetBuilder& FragmentSetBuilder::AddRun(std::int32_t first, std::int32_t length, std::int32_t at) {
  FragmentRun r;
  r.first_page = first;
  r.at = at;
  for (std::int32_t i = 0; i < length; ++i) r.pages.push_back(MakePage(first + i));
  // Stays zero until LeadInFromPage or a test overwrites it.
  r.lead_in.assign(kLeadInSize, 0);
  runs_.push_back(std::move(r));
  return *this;
}

void FragmentSetBuilder::LeadInFromPage(std::size_t run_index, const Page& page) {
  auto& lead = runs_.at(run_index).lead_in;
  lead.assign(kLeadInSize, 0);
  // A page shorter than 512 + kLeadInSize leaves the remaining lead-in bytes zero.
  for (std::size_t j = 0; j < kLeadInSize && 512 + j < page.size(); ++j) lead[j] = page[512 + j];
}

void FragmentSetBuilder::Write() const {
  WriteClusterSizeFile(ClusterSizePath(dir_), cluster_sectors);
  BinaryFile pages = BinaryFile::Create(page_file());
  BinaryFile table = BinaryFile::Create(table_file());
  std::int32_t filepos = 0;
  for (const FragmentRun& r : runs_) {
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
      // Each page lies 16 sectors after the one before it.
      AppendPageRecord(pages, r.pages[i], r.at + static_cast<std::int32_t>(i) * 16);
    }
    // filepos is the running page total including this run, so runs of 30 and 10 pages get 30 and
    // 40.
    filepos += static_cast<std::int32_t>(r.pages.size());
    FragmentRecord rec;
    rec.filepos = filepos;
    rec.length = r.length_override >= 0 ? r.length_override : static_cast<std::int32_t>(r.pages.size());
    rec.pageid = r.first_page;
    rec.at = r.at;
    // At most kLeadInSize bytes are copied, so a longer lead-in set by a test is cut off.
    std::copy(r.lead_in.begin(), r.lead_in.begin() + static_cast<std::ptrdiff_t>(std::min(r.lead_in.size(), kLeadInSize)), rec.lead_in.begin());
    AppendFragmentRecord(table, rec);
  }
  if (has_head_) {
    BinaryFile head = BinaryFile::Create(head_file());
    for (std::size_t i = 0; i < head_.size(); ++i) AppendPageRecord(head, head_[i], head_sector_ + static_cast<std::int32_t>(i) * 16);
  }
}

std::string HeadFileIn(const std::string& set_directory) {
  for (const auto& e : std::filesystem::directory_iterator(set_directory))
    if (e.path().filename().string().rfind("hmdf", 0) == 0) return e.path().filename().string();
  return {};
}

}  // namespace mdfs::test
