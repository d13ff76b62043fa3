// The page source: a set of open files seen as one sequence of global page numbers.
//
//   global page:  0 ........ m-1 | m ........ m+c0-1 | m+c0 ........
//   file:         main data file | extra file 0      | extra file 1 ...
//
// The main data file is a head file (8196-byte page records), an assembled or
// existing data file (8192-byte pages); one record size holds for all members.
// file_start_pages[k] is the global number of extra file k's first record; the list
// is ascending.
//
// Browsing from a fragment set keeps the head file as main file and the page file
// as the single extra file (the fragment tools read them), and reads pages through
// set_pages: global page n is then page n of the data file the set assembles into
// (set_page_map.h), so the set browses exactly as that file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/operator.h"
#include "core/result.h"

namespace mdfs {

class SetPageMap;

struct PageLocation {
  int slot = 0;               // 0 the main data file, k >= 1 extra file k - 1
  std::int64_t page = 0;      // record index inside that file
};

class PageSource {
 public:
  BinaryFile main_file;
  int record_size = 8192;
  std::vector<BinaryFile> extra_files;
  std::vector<std::int64_t> file_start_pages;
  // A fragment set read as the file it assembles into; dropped with the main file
  // or the extra files.
  std::shared_ptr<const SetPageMap> set_pages;
  // Pages of a data file this program wrote that its evidence report does not
  // prove (unproved, ambiguous): read like any other, but their rows are named.
  std::vector<bool> doubted;

  // Closes the main data file and opens path read-only in its place.
  bool OpenMain(const std::string& path);
  void ClearExtraFiles();

  // Records of the main data file, rounded (halves to even); with set_pages, the
  // pages of the file the set assembles into.
  std::int64_t MainRecordCount() const;
  // Global page n is page n of one data file: a data file read as it is, or a set
  // read through set_pages. Otherwise pages are records of several files and one
  // page number may come twice.
  bool PagesInFileOrder() const;

  PageLocation MapGlobalPage(std::int64_t global_page) const;
  // Reads record_size bytes of the global page into buffer (at least record_size
  // bytes; with set_pages the 8192 bytes of the page, the rest of a longer buffer
  // up to record_size zero); true only when all of them arrived.
  bool ReadGlobalPage(std::int64_t global_page, MutableByteSpan buffer) const;

  const BinaryFile* FileOfSlot(int slot) const;

  // True when what a reader takes from the global page (8192 bytes as read) may be
  // wrong: its checksum or torn bits fail, the evidence report beside the file does
  // not prove it, or (a set) its torn tail is completed as the report would not prove.
  bool PageInDoubt(std::int64_t global_page, ByteSpan page) const;
};

// The operator's message for an open that just failed: message, the file and the
// system's reason.
std::string OpenFailedMessage(std::string_view message, const std::string& path);

// Closes the current main data file and opens path read-only in its place; fails
// ("文件打开失败") when it cannot be opened.
Status OpenDataFile(PageSource& source, const std::string& path);

// Copies the lead-in block (the 7680 bytes of the 15 sectors in front of the
// fragment) of fragment index k of the fragment table at path into destination.
// Fails ("文件打开失败") when the table cannot be opened; succeeds otherwise, also
// when the record lies past the end of the table (destination is then left as it was).
Status ReadLeadInBlock(const std::string& path, std::int64_t k, MutableByteSpan destination);

}  // namespace mdfs
