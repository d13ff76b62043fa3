// An open fragment set: what steps 2 and 3 of the workflow leave for assembly,
// the fragment tools and browsing.
//
//   step 2  OpenFragmentSet     page file open, cluster size read, head files listed,
//                               fragment table loaded, sorted fragment table built
//   step 3  ChooseHeadFile     the chosen head file becomes the page source's main
//                               data file; its recorded size and file name are reported
//
// The fragment table holds one row per fragment record (row n = record n - 1);
// later operations read fragments by row and by position in the sorted fragment
// table, which describe the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assemble/chosen_list.h"
#include "assemble/fragment_table.h"
#include "assemble/headless_head.h"
#include "assemble/page_ownership.h"
#include "assemble/page_source.h"
#include "core/binary_file.h"
#include "core/operator.h"
#include "core/output_file.h"
#include "core/result.h"

namespace mdfs {

struct SortedFragment {
  std::int32_t fragment_index = 0;  // row - 1
  std::int32_t first_page = 0;
  std::int64_t end_page = 0;        // first page + length, exclusive
};

inline constexpr std::size_t kSortedFragmentLimit = 2000001;
inline constexpr std::size_t kHeadFileLimit = 50;

// The fragment tools' state: chosen-fragment list, ownership map, in-use flags.
inline constexpr std::size_t kFragmentFlagLimit = 1000001;
struct FragmentTools {
  ChosenList list;                    // the chosen-fragment list
  PageOwnershipMap map;
  std::vector<std::int32_t> in_use;   // fragment-in-use flags, grown on demand
  bool map_prepared = false;          // the chosen head file's pages are in the map

  std::int32_t InUse(std::int64_t fragment_index) const;
  // False when the index has no flag slot (outside 0 .. kFragmentFlagLimit - 1).
  bool MarkInUse(std::int64_t fragment_index);
};

struct FragmentSet {
  std::string set_directory;               // page file's folder with its final '/'
  std::int16_t cluster_sectors = 0;        // ClusterSectors from "sysinfo"
  std::vector<std::string> head_file_names;  // HeadFileNames
  std::int16_t wanted_file_id = 1;         // WantedFileId
  FragmentTable fragments;
  std::int32_t fragment_count = 0;
  std::vector<SortedFragment> sorted_fragments;
  BinaryFile page_file;
  std::int32_t recorded_page_count = 0;    // from page 0 of the chosen head file
  std::int32_t head_page_count = 0;        // page records in the chosen head file
  bool head_file_flag = false;             // main data file holds 8196-byte page records
  // The chosen head file: every assembly starts from it, also after an earlier
  // assembly made its output the page source.
  std::string head_file_path;
  // A set with fragments and no head file: the heads derived from its fragments,
  // one per database they hold, listed last among the head files (headless_head.h).
  std::vector<HeadlessHead> headless;
  bool auto_open_after_scan = false;       // AutoOpenAfterScan
  std::vector<std::string> head_file_items;  // the head-file box's items
  FragmentTools tools;

  std::string FragmentTablePath() const;
  // Rows that describe a fragment: 1 .. fragment count, within the table.
  int LastFragmentRow() const;
};

struct OpenSetOutcome {
  bool opened = false;        // the whole step ran
  bool show_grid = false;     // the fragment table made visible
};

// Opening a saved fragment set (step 2) from its page file; file_id_text is the wanted
// file id's text (a text that is not a number throws ConvertError).
OpenSetOutcome OpenFragmentSet(FragmentSet& set, const std::string& page_file_path, std::string_view file_id_text,
                               Operator& op);
// A step 2 the operator starts always asks for the page file; only the set a scan
// just wrote opens without asking.
inline void AlwaysAskForPageFile(FragmentSet& set) { set.auto_open_after_scan = false; }

// File names (without folder) matching pattern ("folder/prefix*"), in the order the
// file system lists them, at most 50.
std::vector<std::string> CollectHeadFiles(const std::string& pattern);
void LoadFragmentTable(FragmentSet& set, const std::string& path, Operator& op);
void BuildSortedFragmentTable(FragmentSet& set, Operator& op);

struct SelectOutcome {
  bool enable_assembly_and_browse = true;  // stay enabled even when the step fails
  bool completed = false;            // name and size reported
  bool focus_assembly = false;
  std::string data_file_name;
};

// A head file of another set would join its pages to this set's fragments: only a
// head file lying in the open set's folder is taken. Ok when it is one of them (or
// no set is open, where nothing can be mixed); the refusal otherwise.
Status HeadOfAnotherSet(const FragmentSet& set, const std::string& head_file_path);

// Step 3: the head file at head_file_path becomes the data file to assemble
// (refused when it is the head of another set). Pages 9 and 32 that a short head
// file lacks are read where the assembly takes them from (set_page_map.h).
SelectOutcome ChooseHeadFile(FragmentSet& set, PageSource& source, const std::string& head_file_path,
                              std::string& proposed_name, bool& catalog_loading, Operator& op);

// The end of step 3 for any head, once it is chosen and its recorded size known:
// the data file name and size reported (after caption, when one is given), the name
// proposed, the catalogue to be loaded after assembly and the chosen-fragment list
// started from the head item.
SelectOutcome HeadChosen(FragmentSet& set, const std::string& caption, const std::string& name, std::string& proposed_name,
                         bool& catalog_loading, Operator& op);

// What a head file names without choosing it: the data file name from page 32 and
// the recorded size from page 0 (each empty/0 when missing), and its page records.
struct HeadFileFacts {
  std::string data_file_name;
  std::int32_t recorded_pages = 0;
  std::int64_t head_pages = 0;
  bool readable = false;
};
HeadFileFacts DescribeHeadFile(const std::string& path);

// What a data file is written from: the page file, the fragment table (its
// lead-in blocks), the files of the page source, and the set's folder, none of
// whose files may be replaced (a later assembly reads them: "sysinfo", "bitmap").
RunInputs InputsOfSet(const FragmentSet& set, const PageSource& source);

// The chosen-fragment list rebuilt from the head page count, the fragment table and the in-use flags.
void FillChosenList(FragmentSet& set);

}  // namespace mdfs
