// Builds small fragment sets on disk for tests: a head file, the page file with its
// runs, the fragment table with lead-in blocks, and "sysinfo".
//
//   FragmentSetBuilder b(tmp.dir());
//   b.recorded_pages = 100;
//   b.Head(2048, 40);                 // hmdf2048: pages 0..39
//   b.AddRun(40, 30, 5000);           // fragment row 1: pages 40..69 at sector 5000
//   b.Write();
//
// Pages come from MakePage (page 0 records recorded_pages, page 32 names the data
// file "C:\data\demo.mdf", every other page a data page whose bytes depend on its
// number, so a page in the wrong place shows). Tests change any page before Write().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdfs::test {

using Page = std::vector<std::uint8_t>;

// A plain data page (type 1) numbered n with bytes that depend on n.
Page NumberedPage(std::int32_t n, std::uint8_t type = 1);
// A file header page recording the data file size in pages.
Page FileHeaderPage(std::int32_t recorded_pages);
// Page 32 of a primary data file naming physical_name (".mdf" appended).
Page FileTablePage(const std::string& physical_name);
// A data page numbered n with torn-page protection (pattern 1).
Page TornProtectedPage(std::int32_t n);

struct FragmentRun {
  std::int32_t first_page = 0;
  std::int32_t at = 0;                   // start sector
  std::vector<Page> pages;
  std::vector<std::uint8_t> lead_in;     // 7680 bytes
  std::int32_t length_override = -1;     // >= 0: length field written instead of pages.size()
};

class FragmentSetBuilder {
 public:
  explicit FragmentSetBuilder(std::string dir) : dir_(std::move(dir)) {}

  std::int32_t recorded_pages = 0;
  std::int16_t cluster_sectors = 8;
  int file_id = 1;
  std::string data_name = "C:\\data\\demo";

  // The page that the original data file holds at page number n.
  Page MakePage(std::int32_t n) const;

  // hmdf<sector> with pages 0 .. count - 1.
  FragmentSetBuilder& Head(std::int32_t sector, std::int32_t count);
  // A run of the page file (the next fragment row) holding pages first .. first + length - 1.
  FragmentSetBuilder& AddRun(std::int32_t first, std::int32_t length, std::int32_t at);
  FragmentRun& run(std::size_t i) { return runs_.at(i); }
  std::vector<Page>& head() { return head_; }
  // Sets run i's lead-in block to what lies on the disk in front of it when page
  // holds its tail there: lead-in byte j = page byte 512 + j.
  void LeadInFromPage(std::size_t run_index, const Page& page);

  void Write() const;
  std::string page_file() const { return dir_ + "allmdf"; }
  std::string head_file() const { return dir_ + "hmdf" + std::to_string(head_sector_); }
  std::string table_file() const { return dir_ + "ctlinfo" + std::to_string(file_id); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::int32_t head_sector_ = 0;
  bool has_head_ = false;
  std::vector<Page> head_;
  std::vector<FragmentRun> runs_;
};

// The name of the first head file ("hmdf…") in a scanned set's folder; "" when the
// scan found none.
std::string HeadFileIn(const std::string& set_directory);

}  // namespace mdfs::test
