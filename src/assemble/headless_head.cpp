/*
 * Derives heads for a fragment set that has no head file. Readable fragment rows are split by
 * database through SeparateDatabases, and each non-empty database becomes a HeadlessHead with its
 * page range, extent-rounded size and boot-page facts. Heads get paths whose file name encodes
 * file id and database number. They are found by file name or by full path. Choosing one resets
 * the page source and hands over to HeadChosen.
 */
#include "assemble/headless_head.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "assemble/fragment_set.h"
#include "assemble/headless_databases.h"
#include "assemble/fragment_table.h"
#include "assemble/page_structure.h"
#include "core/binary_file.h"
#include "core/operator.h"
#include "core/result.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

constexpr std::int64_t kExtentPages = 8;
constexpr std::size_t kBootVersionOffset = 100;  // int16 database version on the boot page

// The head of one database: its fragments' page range and size, and what its boot
// page says when one of them holds it.
HeadlessHead DescribeDatabase(const FragmentTable& fragments, const std::vector<int>& rows, const BinaryFile& page_file) {
  std::vector<Fragment> found;
  for (int r : rows) found.push_back(fragments.At(r));
  // Sorted by first page, so front() gives the lowest first page and the boot search tries the
  // lowest-starting fragments first.
  std::stable_sort(found.begin(), found.end(),
                   [](const Fragment& x, const Fragment& y) { return x.first_page < y.first_page; });
  HeadlessHead head;
  head.first_page = found.empty() ? 0 : found.front().first_page;
  for (const Fragment& f : found) {
    head.pages_found += f.length;
    head.end_page = std::max(head.end_page, f.EndPage());
  }
  // Rounds the end page up to a whole extent: an end page of 13 gives (13 + 7) / 8 * 8 = 16, and
  // 16 stays 16.
  head.size_pages = (head.end_page + kExtentPages - 1) / kExtentPages * kExtentPages;
  std::vector<std::uint8_t> page(kPageSize);
  for (const Fragment& f : found) {
    if (kBootPage < f.first_page || kBootPage >= f.EndPage()) continue;
    if (!ReadRecordPage(page_file, f.FirstRecord() + (kBootPage - f.first_page), kPageRecordSize, page)) continue;
    RestoreTornBits(page);
    const PageHeader h = ReadPageHeader(page);
    // A page here that is no boot page, or names another page, is skipped so another fragment may
    // still supply it.
    if (h.type != page_type::kBoot || h.page_number != kBootPage) continue;
    head.boot_page_found = true;
    head.database_name = DatabaseNameOnBootPage(page);
    head.version_number = le16(page, kBootVersionOffset);
    break;
  }
  return head;
}

}  // namespace

std::string HeadlessHeadPath(std::string_view set_dir, int file_id, int database) {
  // Database 0 gets no suffix; database k > 0 gets "_" and k + 1, so with file id 1 the second
  // database's path ends in "1_2".
  std::string path = std::string(set_dir) + std::string(kHeadlessHeadPrefix) + std::to_string(file_id);
  if (database > 0) path += "_" + std::to_string(database + 1);
  return path;
}

int FileIdOfHeadlessHeadPath(std::string_view path) {
  const std::string name = std::filesystem::path(std::string(path)).filename().string();
  // Zero for any name that does not start with the prefix or has nothing after it.
  if (name.size() <= kHeadlessHeadPrefix.size() || name.rfind(kHeadlessHeadPrefix, 0) != 0) return 0;
  const std::string rest = name.substr(kHeadlessHeadPrefix.size());
  const std::size_t underscore = rest.find('_');
  const std::string id = rest.substr(0, underscore);
  // Without an underscore the database part defaults to digits, so only the id is tested: "3_2" or
  // "3" after the prefix gives 3, "3_x" gives 0.
  const std::string database = underscore == std::string::npos ? std::string("2") : rest.substr(underscore + 1);
  auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(id) || !digits(database)) return 0;
  const int file_id = std::stoi(id);
  // Five digits can exceed a file id's range, so ids outside 1 .. 32767 give 0, which
  // IsHeadlessHeadPath reads as no headless head.
  return file_id >= 1 && file_id <= 32767 ? file_id : 0;
}

bool IsHeadlessHeadPath(std::string_view path) { return FileIdOfHeadlessHeadPath(path) != 0; }

std::vector<HeadlessHead> DescribeHeadless(const FragmentTable& fragments, int last_row, const BinaryFile& page_file,
                                           std::string_view set_dir, int file_id) {
  // Rows are collected in ascending order; each database list of the split keeps that order, which
  // RowsOfChosenHead's binary search depends on.
  std::vector<int> rows;
  for (int r = 1; r <= last_row; ++r) {
    if (!fragments.Holds(r)) continue;
    const Fragment& f = fragments.At(r);
    // A record whose numbers cannot describe a run of the page file says nothing.
    if (f.length <= 0 || f.first_page < 0 || f.FirstRecord() < 0) continue;
    rows.push_back(r);
  }
  if (rows.empty()) return {};
  const DatabaseSeparation split = SeparateDatabases(fragments, rows, page_file);
  std::int64_t untold_pages = 0;
  for (int r : split.untold_rows) untold_pages += fragments.At(r).length;
  std::vector<HeadlessHead> heads;
  for (std::size_t k = 0; k < split.databases.size(); ++k) {
    HeadlessHead head = DescribeDatabase(fragments, split.databases[k], page_file);
    // An empty side of the split gives no head; paths are numbered by heads already made, so a
    // skipped side leaves no gap.
    if (head.pages_found == 0) continue;
    head.path = HeadlessHeadPath(set_dir, file_id, static_cast<int>(heads.size()));
    head.file_id = static_cast<std::uint16_t>(file_id);
    head.clashing_pages = split.clashing_pages;
    head.told_apart = split.told_apart;
    // Rows are kept only for a real split; with one database none are kept and RowsOfChosenHead
    // leaves the file's filter as it is.
    if (split.databases.size() > 1) head.rows = split.databases[k];
    head.untold_fragments = static_cast<std::int64_t>(split.untold_rows.size());
    head.untold_pages = untold_pages;
    heads.push_back(std::move(head));
  }
  for (HeadlessHead& head : heads) head.databases = static_cast<int>(heads.size());
  return heads;
}

std::vector<HeadlessHead> FindHeadlessHeads(const FragmentSet& set) {
  // Any listed head file that is not a headless path means the set has real head files, so no
  // headless heads are derived.
  if (!set.head_file_names.empty() && !std::all_of(set.head_file_names.begin(), set.head_file_names.end(),
                                                   [](const std::string& h) { return IsHeadlessHeadPath(h); }))
    return {};
  if (!set.page_file.is_open()) return {};
  return DescribeHeadless(set.fragments, set.LastFragmentRow(), set.page_file, set.set_directory, set.wanted_file_id);
}

const HeadlessHead* FindHeadlessHeadNamed(const FragmentSet& set, std::string_view path) {
  const std::filesystem::path name = std::filesystem::path(std::string(path)).filename();
  for (const HeadlessHead& head : set.headless)
    if (std::filesystem::path(head.path).filename() == name) return &head;
  return nullptr;
}

const HeadlessHead* ChosenHeadless(const FragmentSet& set) {
  if (set.head_file_path.empty()) return nullptr;
  for (const HeadlessHead& head : set.headless)
    if (head.path == set.head_file_path) return &head;
  return nullptr;
}

bool HeadlessChosen(const FragmentSet& set) { return ChosenHeadless(set) != nullptr; }

std::function<bool(int)> RowsOfChosenHead(const FragmentSet& set, std::function<bool(int)> of_file) {
  const HeadlessHead* head = ChosenHeadless(set);
  // Without a chosen headless head, or with no split, the file's filter is returned unchanged.
  if (head == nullptr || head->rows.empty()) return of_file;
  return [rows = head->rows, of_file = std::move(of_file)](int row) {
    return std::binary_search(rows.begin(), rows.end(), row) && (!of_file || of_file(row));
  };
}

void AddHeadlessShortfall(Shortfall& shortfall, const HeadlessHead& head,
                          const std::vector<std::pair<std::int64_t, std::int64_t>>& zero_runs) {
  // Page 0 is always reported as rebuilt; the other lines appear only when their condition holds.
  shortfall.Add(HeadlessCaption(head) + ",第0页(文件头)已重建");
  if (!zero_runs.empty()) shortfall.Add("没有找到、已补零的页: " + PageRangesText(zero_runs));
  // Clashes that were told apart need no line, since the databases' pages were kept apart.
  if (head.clashing_pages > 0 && !head.told_apart) shortfall.Add(ClashLine(head));
  if (const std::string untold = UntoldLine(head); !untold.empty()) shortfall.Add(untold);
}

namespace {

// Opening a set to describe its head list says nothing to the operator.
class SilentOperator : public Operator {
 public:
  void tell(std::string_view, std::string_view) override {}
  void memo_line(MemoId, std::string_view) override {}
  void memo_clear(MemoId) override {}
  void show_number(FieldId, std::int64_t) override {}
  void gauge(int) override {}
  void pump() override {}
};

}  // namespace

SelectOutcome ChooseHeadlessHead(FragmentSet& set, PageSource& source, const std::string& path,
                                 std::string& proposed_name, bool& catalog_loading, Operator& op) {
  SelectOutcome out;
  out.enable_assembly_and_browse = true;
  const HeadlessHead* head = FindHeadlessHeadNamed(set, path);
  // An unknown name reports an error and returns with completed false, leaving assembly and
  // browsing enabled.
  if (head == nullptr) {
    op.tell(ErrorText({"碎片集中没有这个无文件头的数据库: " + path}));
    return out;
  }
  // No head file: the page source holds nothing until the file is written.
  source.main_file.Close();
  source.ClearExtraFiles();
  // Pages are taken as page records of kPageRecordSize, which head_file_flag = true also states.
  source.record_size = static_cast<int>(kPageRecordSize);
  set.head_file_flag = true;
  set.head_file_path = head->path;
  // The ownership map no longer holds this head's pages.
  set.tools.map_prepared = false;
  set.recorded_page_count = static_cast<std::int32_t>(head->size_pages);
  // No head file means no head pages are read; the recorded size comes from the extent-rounded
  // size_pages.
  set.head_page_count = 0;
  return HeadChosen(set, HeadlessCaption(*head), HeadlessDataFileName(*head), proposed_name, catalog_loading, op);
}

HeadFileFacts DescribeHeadlessHeadFile(const std::string& path) {
  HeadFileFacts facts;
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string dir = SetDirectoryOf(path);
  FragmentSet set;
  SilentOperator quiet;
  // Opens the set in the head's folder with the default page file and the file id from the name,
  // telling the operator nothing.
  if (!OpenFragmentSet(set, dir + std::string(kDefaultPageFileName), std::to_string(FileIdOfHeadlessHeadPath(name)), quiet)
           .opened)
    return facts;
  const HeadlessHead* head = FindHeadlessHeadNamed(set, name);
  if (head == nullptr) return facts;
  facts.readable = true;
  // The caption, not a file name, stands as the data file name; head_pages stays 0 because no head
  // file exists.
  facts.data_file_name = HeadlessCaption(*head);
  facts.recorded_pages = static_cast<std::int32_t>(head->size_pages);
  return facts;
}

std::string HeadlessCaption(const HeadlessHead& head) {
  return "没有文件头:由" + std::to_string(head.pages_found) + "页重建";
}

std::string ClashLine(const HeadlessHead& head) {
  if (head.told_apart && head.databases > 1)
    return "页号冲突:" + std::to_string(head.clashing_pages) + "个页号在碎片中有两种不同的页,按页的归属分成" +
           std::to_string(head.databases) + "个数据库,各自组装,互不混合";
  return "页号冲突:" + std::to_string(head.clashing_pages) +
         "个页号在碎片中有两种不同的页,可能是两个数据库的页,无法区分,写出的文件可能混有另一个数据库的页";
}

std::string UntoldLine(const HeadlessHead& head) {
  if (head.untold_fragments == 0) return {};
  return std::to_string(head.untold_fragments) + "个碎片(" + std::to_string(head.untold_pages) +
         "页)分不清属于哪个数据库,没有采用";
}

std::string HeadlessDataFileName(const HeadlessHead& head) {
  // The boot page of some versions holds a path where the name is read: its last
  // part, without a data file extension, names the file.
  std::string name = head.database_name;
  // Keeps only the part after the last slash or backslash.
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The extension test ignores case: a boot-page name ending "Sales.MDF" yields "Sales.mdf".
    if (ext == ".mdf" || ext == ".ndf") name.resize(name.size() - 4);
  }
  if (!name.empty()) return name + ".mdf";
  // With no usable name the file id names the file: file id 3 gives "datafile3.mdf".
  return "datafile" + std::to_string(head.file_id) + ".mdf";
}

std::vector<std::uint8_t> RebuildFileHeaderPage(std::uint16_t file_id, std::int32_t size_pages) {
  // The record: status bytes (a primary record, no null bitmap), the end of its
  // fixed part, then the size in pages and the maximum size (-1: unlimited growth).
  constexpr std::size_t kRecordSize = 12;
  std::vector<std::uint8_t> page(kPageSize, 0);
  MutableByteSpan p(page);
  p[header::kVersion] = 1;
  p[header::kType] = static_cast<std::uint8_t>(page_type::kFileHeader);
  put16(p, header::kSlotCount, 1);
  put32(p, header::kObjectId, 99);
  // Free space leaves room for the one record and its 2-byte slot entry.
  put16(p, header::kFreeCount, static_cast<std::uint16_t>(kPageSize - kPageHeaderSize - kRecordSize - 2));
  put16(p, header::kFreeData, static_cast<std::uint16_t>(kPageHeaderSize + kRecordSize));
  put32(p, header::kPageNumber, 0);
  put16(p, header::kFileId, file_id);
  put16(p, kPageHeaderSize + 2, static_cast<std::uint16_t>(kRecordSize));
  put32(p, kPageHeaderSize + 4, static_cast<std::uint32_t>(size_pages));
  put32(p, kPageHeaderSize + 8, 0xFFFFFFFFu);
  // The last two bytes of the page are the slot array's only entry, pointing at the record just
  // after the header.
  put16(p, kPageSize - 2, static_cast<std::uint16_t>(kPageHeaderSize));
  return page;
}

std::string PageRangesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  std::string text;
  std::size_t shown = 0;
  for (const auto& [first, end] : ranges) {
    if (end <= first) continue;
    // At most eight ranges are written; a ninth non-empty range ends the text with ", ...".
    if (shown == 8) return text + ", ...";
    text += (shown++ ? ", " : "") + std::to_string(first);
    // A single page is shown alone: ranges {5, 6} and {10, 13} give "5, 10-12".
    if (end - 1 > first) text += "-" + std::to_string(end - 1);
  }
  return text;
}

}  // namespace mdfs
