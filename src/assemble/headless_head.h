// A data file found without its first page: the head the set has no file for.
//
// On a disk in use after a deletion the first clusters of a deleted file are the
// likeliest to be written over, so a scan often finds every page of a database but
// its file header (page 0), and with it no head file. Its pages are all in the page
// file, each knowing its own page number, so the file can still be written in page
// order. The set's files say nothing of such a head; it is derived whenever a set
// opens: a set with fragments and no head file offers one headless head, named
// "nohead<file id>" in the set's folder (no file of that name exists).
//
//   what it knows                  from
//   pages found, page range        the fragment table
//   database name, version         the boot page (9) when a fragment holds it
//   size in pages                  the highest page found, up to a whole extent
//   clashes                        one page number found with two different pages:
//                                  pages of two databases, kept apart when their
//                                  pages tell them apart (headless_databases.h):
//                                  one head each, "nohead<file id>" for the one
//                                  with the most pages, "nohead<file id>_2" next
//
// Assembling it, page 0 is rebuilt as a file header that records the size and the
// file id (the only fields a reader of the file takes from it); every other page
// comes from the fragments by its page number, gaps zero-filled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "core/bytes.h"
#include "core/result.h"
#include "core/shortfall.h"

namespace mdfs {

struct FragmentSet;
struct HeadFileFacts;
struct SelectOutcome;
class FragmentTable;
class BinaryFile;
class Operator;
class PageSource;

inline constexpr std::string_view kHeadlessHeadPrefix = "nohead";

struct HeadlessHead {
  std::string path;                 // <set folder>nohead<file id>: the head list's item
  std::uint16_t file_id = 1;
  std::int64_t pages_found = 0;     // page records of all fragments
  std::int64_t first_page = 0;      // lowest page number found
  std::int64_t end_page = 0;        // one past the highest page number found
  std::int64_t size_pages = 0;      // end_page rounded up to a whole extent (8 pages)
  bool boot_page_found = false;
  std::string database_name;        // from the boot page; empty when none
  int version_number = 0;           // from the boot page; 0 when none
  // Page numbers found twice with different pages: two databases' pages.
  std::int64_t clashing_pages = 0;
  // The databases the set's pages were told apart into (1: one database, or pages
  // that clash and cannot be told apart, told_apart false).
  int databases = 1;
  bool told_apart = true;
  // This database's fragment rows, ascending, when the set holds more than one;
  // empty: every row.
  std::vector<int> rows;
  // Fragments that no evidence assigns to one database: taken by none.
  std::int64_t untold_fragments = 0;
  std::int64_t untold_pages = 0;
};

// The head list's name of a headless head (database 0 the first: "nohead<id>",
// database k "nohead<id>_<k + 1>"); true for such a name (any folder).
std::string HeadlessHeadPath(std::string_view set_dir, int file_id, int database = 0);
bool IsHeadlessHeadPath(std::string_view path);
// The file id a headless head's name carries; 0 when it is no such name.
int FileIdOfHeadlessHeadPath(std::string_view path);

// The headless heads of an open set, one per database its pages hold: none when the
// set has a head file or no fragment.
std::vector<HeadlessHead> FindHeadlessHeads(const FragmentSet& set);
// The same from the fragments and the page file alone.
std::vector<HeadlessHead> DescribeHeadless(const FragmentTable& fragments, int last_row, const BinaryFile& page_file,
                                           std::string_view set_dir, int file_id);

// The set's headless head of that name (its file name compared); null when none.
const HeadlessHead* FindHeadlessHeadNamed(const FragmentSet& set, std::string_view path);
// The chosen headless head; null when the chosen head is a head file (or none).
const HeadlessHead* ChosenHeadless(const FragmentSet& set);

// The fragment rows an assembly from the chosen head may take: those of its file
// (of_file, null for every row) and, for a headless head of one of several
// databases, only that database's rows.
std::function<bool(int)> RowsOfChosenHead(const FragmentSet& set, std::function<bool(int)> of_file);

// What a file written from a headless head lacks: page 0 rebuilt, the zero-filled
// runs, clashes that were not told apart, fragments taken by no database.
void AddHeadlessShortfall(Shortfall& shortfall, const HeadlessHead& head,
                          const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs);

// Step 3 for a headless head (ChooseHeadFile hands it on): no head file is opened;
// the recorded size is the headless head's size, the proposed name its database's.
SelectOutcome ChooseHeadlessHead(FragmentSet& set, PageSource& source, const std::string& path,
                                 std::string& proposed_name, bool& catalog_loading, Operator& op);
// DescribeHeadFile of a headless head's name: the set in the name's folder opened
// (default page file, the file id of the name) and its headless head described;
// the data file name is the caption. Not readable when the folder holds no such head.
HeadFileFacts DescribeHeadlessHeadFile(const std::string& path);

// True when the set's chosen head is its headless head.
bool HeadlessChosen(const FragmentSet& set);

// The head list's caption of a headless head: "没有文件头:由N页重建".
std::string HeadlessCaption(const HeadlessHead& head);
// The line that says pages of two databases clash: kept apart, or not told apart
// (the written file may mix them).
std::string ClashLine(const HeadlessHead& head);
// The line that names the fragments no database takes; empty when none.
std::string UntoldLine(const HeadlessHead& head);
// The name the written file is proposed under: the boot page's database name +
// ".mdf", else "datafile<file id>.mdf".
std::string HeadlessDataFileName(const HeadlessHead& head);

// A file header page (page 0) for a file of size_pages pages of file file_id: one
// record whose size field is followed by the unlimited-growth marker, as the size
// readers of page 0 expect. No checksum: nothing proves it but its origin.
std::vector<std::uint8_t> RebuildFileHeaderPage(std::uint16_t file_id, std::int32_t size_pages);

// The zero-filled page ranges as "a-b, c" (at most 8, then "..."), for the report.
std::string PageRangesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

}  // namespace mdfs
